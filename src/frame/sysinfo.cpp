/*
 * Builds the log's one-line description of the machine. The facts are read from /proc, /sys,
 * /etc/os-release, uname, SDL and the standard library, gathered in a machine_facts record and
 * then turned into text by a separate step that reads nothing itself. The parsers take their text
 * or root directory as arguments, so they don't depend on the real machine. A source that can't be
 * read becomes empty text or a count of -1, which selects a plainer wording instead of stopping
 * the line.
 */
#include "frame/sysinfo.h"

#include <SDL3/SDL.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>
#include <utility>

namespace sysinfo {

namespace {

// A file that can't be opened gives the same empty text as an empty one. Reading stops at about 1
// MiB.
std::string read_text(const std::string& path) {
  std::string out;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && out.size() < (1u << 20)) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\n' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\n' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// Distinct (package, core) pairs among the CPUs; -1 when none can be read.
int physical_cores(const std::string& sys_root, const std::vector<int>& cpus) {
  // Threads of one core report the same pair and fall together in the set: CPUs 0 and 1 both at
  // package 0, core 0 count as one core. The package is part of the key because core numbers can
  // repeat between packages.
  std::set<std::pair<long, long>> cores;
  for (int cpu : cpus) {
    std::string topo = sys_root + "/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    std::string core = trim(read_text(topo + "core_id"));
    // A CPU without a readable core_id is left out, while a missing package number becomes 0
    // through atol.
    if (core.empty()) continue;
    std::string package = trim(read_text(topo + "physical_package_id"));
    cores.insert({std::atol(package.c_str()), std::atol(core.c_str())});
  }
  return cores.empty() ? -1 : int(cores.size());
}

}  // namespace

std::vector<int> parse_cpu_list(const std::string& text) {
  std::vector<int> cpus;
  size_t i = 0;
  std::string t = trim(text);
  while (i < t.size()) {
    size_t comma = t.find(',', i);
    std::string item = t.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
    size_t dash = item.find('-');
    if (!item.empty()) {
      int a = std::atoi(item.c_str());
      int b = dash == std::string::npos ? a : std::atoi(item.c_str() + dash + 1);
      // "0-3,8" gives 0, 1, 2, 3, 8. A reversed range or a negative start adds nothing, and the
      // limit of 4096 entries keeps a huge range from filling memory.
      for (int c = a; c <= b && c >= 0 && cpus.size() < 4096; ++c) cpus.push_back(c);
    }
    if (comma == std::string::npos) break;
    i = comma + 1;
  }
  return cpus;
}

std::string brand_from_cpuinfo(const std::string& cpuinfo) {
  // The order is a preference: the whole text is searched for one field before the next is tried.
  for (const char* field : {"model name", "Hardware", "Processor", "cpu model"}) {
    size_t at = 0;
    while ((at = cpuinfo.find(field, at)) != std::string::npos) {
      bool line_start = at == 0 || cpuinfo[at - 1] == '\n';
      size_t colon = cpuinfo.find(':', at);
      size_t eol = cpuinfo.find('\n', at);
      if (line_start && colon != std::string::npos && (eol == std::string::npos || colon < eol)) {
        std::string name = cpuinfo.substr(at, colon - at);
        // The name up to the colon must be the whole field, so a longer name that merely begins
        // with it is passed over. Trimming removes the tabs that pad the name before the colon.
        if (trim(name) == field) {
          std::string value = trim(
              cpuinfo.substr(colon + 1, eol == std::string::npos ? std::string::npos : eol - colon - 1));
          if (!value.empty()) return value;
        }
      }
      at += 1;
    }
  }
  return std::string();
}

bool count_cores(const std::string& sys_root, int& performance, int& efficiency) {
  std::string big = read_text(sys_root + "/devices/cpu_core/cpus");
  std::string small = read_text(sys_root + "/devices/cpu_atom/cpus");
  // Both lists must have content for the processor to count as hybrid; otherwise the count covers
  // all online CPUs.
  if (!trim(big).empty() && !trim(small).empty()) {
    int p = physical_cores(sys_root, parse_cpu_list(big));
    int e = physical_cores(sys_root, parse_cpu_list(small));
    if (p > 0) {
      performance = p;
      // Efficiency cores whose topology can't be read count as 0, since the performance count
      // alone is still usable.
      efficiency = e > 0 ? e : 0;
      return true;
    }
  }
  int all = physical_cores(sys_root, parse_cpu_list(read_text(sys_root + "/devices/system/cpu/online")));
  // The outputs are written only on success, so the caller's values survive a false return.
  if (all <= 0) return false;
  performance = all;
  efficiency = 0;
  return true;
}

std::string system_text(const std::string& os_release, const std::string& kernel_release) {
  std::string pretty;
  size_t at = 0;
  while (at < os_release.size()) {
    size_t eol = os_release.find('\n', at);
    std::string line = os_release.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
    // 12 is the length of "PRETTY_NAME=". If several lines match, the last one wins.
    if (line.compare(0, 12, "PRETTY_NAME=") == 0) {
      pretty = trim(line.substr(12));
      // The size test keeps a lone quote, which is both first and last character, from making size
      // - 2 wrap around.
      if (pretty.size() >= 2 && (pretty[0] == '"' || pretty[0] == '\'') && pretty.back() == pretty[0])
        pretty = pretty.substr(1, pretty.size() - 2);
    }
    if (eol == std::string::npos) break;
    at = eol + 1;
  }
  std::string kernel = "Linux " + kernel_release;
  return pretty.empty() ? kernel : pretty + ", " + kernel;
}

std::string describe_from(const machine_facts& f) {
  std::string line = f.brand.empty() ? "an unknown CPU" : f.brand;
  line += ", ";
  // Holds only the core or thread counts; the brand and system texts are appended as strings, so
  // their length doesn't matter.
  char buf[160];
  if (f.performance_cores < 0)
    std::snprintf(buf, sizeof buf, "%u threads", f.hardware_threads);
  else if (f.efficiency_cores > 0)
    std::snprintf(buf, sizeof buf, "%d performance cores, %d efficiency cores", f.performance_cores,
                  f.efficiency_cores);
  else
    std::snprintf(buf, sizeof buf, "%d cores", f.performance_cores);
  line += buf;
  line += ", ";
  line += std::to_string(f.logical_processors) + " logical processors; ";
  line += f.system;
  return line;
}

std::string describe() {
  machine_facts f;
  f.brand = brand_from_cpuinfo(read_text("/proc/cpuinfo"));
  int p = -1, e = 0;
  // On failure the record keeps its -1, and describe_from gives the thread count instead of cores.
  if (count_cores("/sys", p, e)) {
    f.performance_cores = p;
    f.efficiency_cores = e;
  }
  f.hardware_threads = std::thread::hardware_concurrency();
  f.logical_processors = SDL_GetNumLogicalCPUCores();
  struct utsname u;
  if (::uname(&u) == 0)
    f.system = system_text(read_text("/etc/os-release"), u.release);
  else
    f.system = SDL_GetPlatform();
  return describe_from(f);
}

void tune() {}
void note_frame() {}
std::string placement() { return std::string(); }
std::string cpu_frequencies() { return std::string(); }
std::string gpu_frequencies() { return std::string(); }
bool perf_hints_available() { return false; }

}  // namespace sysinfo
