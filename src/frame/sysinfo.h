// What the log says about the machine, and the platform hooks the frame
// calls everywhere (most of them do nothing on Linux).
#pragma once
#include <string>
#include <vector>

namespace sysinfo {

// One line: processor, cores, logical processors and the system.
std::string describe();

// The facts the line is made of, gathered by describe() from /proc, /sys and uname.
struct machine_facts {
  std::string brand;              // empty when unknown
  int performance_cores = -1;     // -1 when the cores couldn't be counted
  int efficiency_cores = 0;       // 0 on machines of one kind of core
  unsigned hardware_threads = 0;  // std::thread::hardware_concurrency
  int logical_processors = 0;     // SDL_GetNumLogicalCPUCores
  std::string system;             // "Debian GNU/Linux 12 (bookworm), Linux 6.1.0"
};
std::string describe_from(const machine_facts& facts);

// The processor's name in a /proc/cpuinfo text ("model name", else "Hardware"
// or "Processor"), trimmed; empty when it has none.
std::string brand_from_cpuinfo(const std::string& cpuinfo);
// Counts physical cores below a /sys root: on a hybrid processor the
// performance and efficiency cores, else all cores (efficiency 0). False when
// the topology can't be read.
bool count_cores(const std::string& sys_root, int& performance, int& efficiency);
// The CPUs of a list such as "0-3,8,10-11".
std::vector<int> parse_cpu_list(const std::string& text);
// "PRETTY_NAME, Linux release" from an os-release text and the kernel release.
std::string system_text(const std::string& os_release, const std::string& kernel_release);

// Platform hooks with fixed results here.
void tune();
void note_frame();
std::string placement();
std::string cpu_frequencies();
std::string gpu_frequencies();
// Whether the machine offers performance-hint sessions (the perf_hints setting).
bool perf_hints_available();

}  // namespace sysinfo
