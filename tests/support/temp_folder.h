// A fresh folder under the system's temporary folder (TMPDIR, else /tmp),
// removed afterwards. One that can't be made throws, which fails the test.
#pragma once
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// The constructor makes the folder and the destructor deletes it with its contents, so paths built
// with operator/ hold only during the object's life. put_file and get_file handle whole files at
// any path.
struct temp_folder {
  std::string path;
  temp_folder() {
    const char* env = std::getenv("TMPDIR");
    std::string base = env && *env ? env : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string pattern = base + "/zk_test_XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, NUL-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
      throw std::runtime_error("no temporary folder in " + base + ": " + std::strerror(errno));
    path = name.data();
  }
  ~temp_folder() {
    // With an error_code, a failed removal doesn't throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline void put_file(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be opened reads as empty, so a caller may poll for one not yet written.
inline std::string get_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
