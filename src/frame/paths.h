// The program's folders, typed paths, and starting the program again.
#pragma once
#include <string>
#include <vector>

// The folder that holds the program, with its trailing "/" (empty when the
// system doesn't say).
std::string program_folder();
// The assets folder: the first of base + "assets", base + "../../assets" and
// "assets" that holds "ui/menu.rml"; "assets" when none does.
std::string find_assets();
// A typed path made clean and absolute: trailing blanks and one pair of
// enclosing quotes dropped, "~" expanded, relative paths joined to `base`
// (the current folder when empty), "." and ".." resolved.
std::string expand_path(const std::string& typed, const std::string& base);
// This program's executable (/proc/self/exe), empty when unknown.
std::string executable_path();
// The arguments for a restart: the old list without "--game" and its value
// and without "--game=..." arguments (the game comes from the settings).
std::vector<std::string> restart_arguments(int argc, char** argv);
// Replaces this process by a fresh copy of the program with those arguments.
// Returns false when that could not be done.
bool restart_program(int argc, char** argv);
