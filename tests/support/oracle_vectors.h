// The vector files under tests/vectors: a small JSON reader (enough for
// these files: objects, arrays, numbers, strings), gzip reading, the list of
// files of a folder as test parameters, and the per-file report.
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace oracle {

struct json_field;

struct json {
  enum kind_t { null, number, string, array, object } kind = null;
  double num = 0;
  std::string str;
  std::vector<json> items;
  std::vector<json_field> fields;  // an object's, in order

  const json* get(const std::string& key) const;
  int64_t i(const std::string& key) const {
    const json* v = get(key);
    return v ? int64_t(v->num) : 0;
  }
};

// A std::pair can't hold the json it is part of; a struct of its own can.
struct json_field {
  std::string first;
  json second;
  json_field(std::string key, json value) : first(std::move(key)), second(std::move(value)) {}
};

inline const json* json::get(const std::string& key) const {
  for (const auto& f : fields)
    if (f.first == key) return &f.second;
  return nullptr;
}

class json_reader {
 public:
  explicit json_reader(const std::string& text) : s(text) {}
  bool parse(json& out) {
    ok = true;
    value(out);
    return ok;
  }

 private:
  const std::string& s;
  size_t p = 0;
  bool ok = true;

  void ws() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\n' || s[p] == '\r' || s[p] == '\t')) p++;
  }
  bool take(char c) {
    ws();
    if (p < s.size() && s[p] == c) {
      p++;
      return true;
    }
    return false;
  }
  void value(json& v) {
    ws();
    if (p >= s.size()) {
      ok = false;
      return;
    }
    const char c = s[p];
    if (c == '{') {
      v.kind = json::object;
      p++;
      if (take('}')) return;
      while (ok) {
        json key;
        value(key);
        if (!ok || key.kind != json::string || !take(':')) {
          ok = false;
          return;
        }
        v.fields.emplace_back(key.str, json());
        value(v.fields.back().second);
        if (take(',')) continue;
        if (!take('}')) ok = false;
        return;
      }
    } else if (c == '[') {
      v.kind = json::array;
      p++;
      if (take(']')) return;
      while (ok) {
        v.items.emplace_back();
        value(v.items.back());
        if (take(',')) continue;
        if (!take(']')) ok = false;
        return;
      }
    } else if (c == '"') {
      v.kind = json::string;
      p++;
      while (p < s.size() && s[p] != '"') {
        if (s[p] == '\\' && p + 1 < s.size()) p++;
        v.str += s[p++];
      }
      if (p >= s.size()) ok = false;
      p++;
    } else {
      v.kind = json::number;
      char* end = nullptr;
      v.num = std::strtod(s.c_str() + p, &end);
      if (end == s.c_str() + p) {
        ok = false;
        return;
      }
      p = size_t(end - s.c_str());
    }
  }
};

inline bool read_gz(const std::string& path, std::string& out) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  gzclose(f);
  return n == 0;
}

// Reads and parses one file into its list of vectors; false with a reason.
inline bool load_vectors(const std::string& path, json& all, std::string& why) {
  std::string text;
  if (!read_gz(path, text)) {
    why = "cannot read " + path;
    return false;
  }
  if (!json_reader(text).parse(all) || all.kind != json::array) {
    why = "cannot parse " + path;
    return false;
  }
  return true;
}

inline std::string folder_path(const std::string& folder) {
  const char* src = std::getenv("ZK_SOURCE_DIR");
  return std::string(src ? src : ".") + "/tests/vectors/" + folder;
}

// One test case: a vector file, or the state of a folder without files.
struct vector_file {
  enum status_t { file, missing_folder, empty_folder } status = file;
  std::string folder, path, name;
};

inline std::ostream& operator<<(std::ostream& o, const vector_file& f) { return o << f.folder << "/" << f.name; }

// Every .json.gz of the folder, sorted by name; a missing folder or one
// without any file gives one case of its own, which fails.
inline std::vector<vector_file> files_of(const char* folder) {
  const std::string dir = folder_path(folder);
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return {{vector_file::missing_folder, folder, dir, "missing"}};
  std::vector<vector_file> found;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    const std::string ext = ".json.gz";
    if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
      found.push_back({vector_file::file, folder, e.path().string(), name.substr(0, name.size() - ext.size())});
  }
  std::sort(found.begin(), found.end(), [](const vector_file& a, const vector_file& b) { return a.name < b.name; });
  if (found.empty()) found.push_back({vector_file::empty_folder, folder, dir, "empty"});
  return found;
}

// "m68000_add_sub": folder and file name in the characters a test name allows.
inline std::string case_name(const testing::TestParamInfo<vector_file>& info) {
  std::string n = info.param.folder + "_" + info.param.name;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

// The vectors of a case's file. A missing folder, a folder without files
// and an unreadable file fail the case; false for all three.
inline bool open(const vector_file& f, json& all) {
  if (f.status == vector_file::missing_folder) {
    ADD_FAILURE() << "no vector folder at " << f.path;
    return false;
  }
  if (f.status == vector_file::empty_folder) {
    ADD_FAILURE() << "the vector folder " << f.path << " holds no .json.gz file";
    return false;
  }
  std::string why;
  if (!load_vectors(f.path, all, why)) {
    ADD_FAILURE() << why;
    return false;
  }
  return true;
}

// What one file gave: vectors run, known differences (documented, with the
// count per reason), unexpected differences with the first few of them.
struct report {
  int run = 0, known = 0, differing = 0;
  std::map<std::string, int> known_by_reason;
  std::map<std::string, int> differing_by_class;
  std::vector<std::string> samples;

  void add_known(const std::string& reason) {
    known++;
    known_by_reason[reason]++;
  }
  void add_difference(const std::string& cls, const std::string& name, const std::string& what) {
    differing++;
    differing_by_class[cls]++;
    if (samples.size() < 5) samples.push_back(name + ":" + what);
  }
  // Prints the counts and the first differences; fails on any unexpected one.
  void finish(const vector_file& f) const {
    std::printf("%s/%s: %d run, %d differ, %d known differences\n", f.folder.c_str(), f.name.c_str(), run, differing,
                known);
    for (const auto& k : known_by_reason) std::printf("  known (%d): %s\n", k.second, k.first.c_str());
    std::string detail;
    for (const auto& c : differing_by_class) detail += "\n  " + c.first + ": " + std::to_string(c.second);
    for (const auto& s : samples) {
      detail += "\n  " + s;
      std::printf("  differs: %s\n", s.c_str());
    }
    EXPECT_EQ(differing, 0) << differing << " of " << run << " vectors differ:" << detail;
    EXPECT_GT(run, 0) << "no vector of " << f.path << " ran";
  }
};

}  // namespace oracle
