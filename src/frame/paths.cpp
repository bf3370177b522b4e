/*
 * Works out where the program and its assets live, turns typed paths into absolute ones, and
 * replaces the running process with a new copy of itself. The restart combines the executable's
 * path with a filtered copy of the old arguments, and it returns to the caller only on failure.
 */
#include "frame/paths.h"

#include <SDL3/SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

std::string program_folder() {
  const char* base = SDL_GetBasePath();
  std::string folder = base ? base : "";
  static const std::string bundle = ".app/Contents/Resources/";
  if (folder.size() >= bundle.size() && folder.compare(folder.size() - bundle.size(), bundle.size(), bundle) == 0) {
    // The 4 keeps ".app": "/Apps/Game.app/Contents/Resources/" becomes "/Apps/Game.app", and the
    // cut after the last slash leaves "/Apps/", the folder beside the bundle.
    std::string app = folder.substr(0, folder.size() - bundle.size() + 4);  // ends in ".app"
    size_t slash = app.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : app.substr(0, slash + 1);
  }
  return folder;
}

std::string find_assets() {
  const char* b = SDL_GetBasePath();
  std::string base = b ? b : "";
  for (const std::string& candidate : {base + "assets", base + "../../assets", std::string("assets")}) {
    if (std::FILE* f = std::fopen((candidate + "/ui/menu.rml").c_str(), "rb")) {
      std::fclose(f);
      return candidate;
    }
  }
  return "assets";
}

std::string expand_path(const std::string& typed, const std::string& base) {
  std::string s = typed;
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  // The size test keeps a lone quote from matching itself as both ends. Blanks inside the quotes
  // stay.
  if (s.size() >= 2 && (s[0] == '"' || s[0] == '\'') && s.back() == s[0]) s = s.substr(1, s.size() - 2);
  if (s.empty()) return s;
  // "~name" is not expanded. With neither variable set, "~" stays and is handled as a relative
  // path.
  if (s[0] == '~' && (s.size() == 1 || s[1] == '/' || s[1] == '\\')) {
    const char* home = std::getenv("HOME");
    if (!home || !*home) home = std::getenv("USERPROFILE");
    if (home && *home) s = std::string(home) + s.substr(1);
  }
  fs::path p(s);
  if (!p.has_root_directory()) {
    if (base.empty()) {
      std::error_code ec;
      p = fs::absolute(p, ec);
    } else {
      p = fs::path(base) / p;
    }
  }
  std::string out = p.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::vector<std::string> restart_arguments(int argc, char** argv) {
  std::vector<std::string> out;
  if (argc > 0 && argv[0]) out.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i] ? argv[i] : "";
    if (a == "--game") {
      // Steps over the value as well; a "--game" in last place simply ends the loop.
      ++i;
      continue;
    }
    if (a.compare(0, 7, "--game=") == 0) continue;
    out.push_back(a);
  }
  return out;
}

bool restart_program(int argc, char** argv) {
  std::vector<std::string> args = restart_arguments(argc, argv);
  std::string exe = executable_path();
  if (exe.empty() || args.empty()) return false;
  std::vector<char*> list;
  // These pointers reach into args, which must stay unchanged until execv.
  for (std::string& a : args) list.push_back(a.data());
  list.push_back(nullptr);
  std::fflush(stderr);
  ::execv(exe.c_str(), list.data());
  return false;
}
