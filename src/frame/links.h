// Join and watch links ("re2ruzadi://zk2/join/ABC-DEF"), the running copy's
// mark "running.pid", pending links in "link.txt", and the lock that keeps a
// second copy off a data folder in use.
#pragma once
#include <string>

namespace links {

struct Link {
  std::string game;  // "zk2"
  std::string kind;  // "join" or "watch"
  std::string code;  // six characters of the code alphabet, upper case
};

// The room-code alphabet: no I, L, O, 0 or 1.
inline constexpr const char* code_alphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

// True when the text begins with "re2ruzadi:" in any case.
bool is_link(const std::string& text);
// True when the text is a whole link; fills `link` then, else leaves it.
bool parse(const std::string& text, Link& link);

// A copy of the text for the log with IP addresses masked: an IPv4 address's
// last group becomes "x", a bracketed IPv6 address keeps its first two groups
// and ends ":...]".
std::string mask_addresses(const std::string& text);

// Nothing to register on this system; an empty text.
std::string register_scheme();

// Offers the link to the copy that holds the data folder's lock: leaves it in
// "link.txt" for that copy to take. True when another copy holds the lock and
// the link was written.
bool hand_over(const std::string& data_folder, const std::string& link);

// Writes this process's id into "running.pid" (failures ignored).
void running(const std::string& data_folder);
// Removes "running.pid" when it holds this process's id.
void stopped(const std::string& data_folder);
// Takes a pending link from "link.txt": true when it held a fresh, valid link.
bool take(const std::string& data_folder, std::string& text);

std::string pid_path(const std::string& data_folder);
std::string link_path(const std::string& data_folder);
// The whole file as a text, empty when it can't be opened.
std::string read_all(const std::string& path);

// The data folder's lock: one copy of the program at a time uses a folder.
struct folder_lock {
  int fd = -1;             // held while not -1; released at exit or on exec
  bool taken = false;      // another copy holds it
  std::string holder;      // that copy's process id from "running.pid", when known
  std::string game;        // the game that copy said it runs ("zk2", "pello"), when it said
  std::string why;         // neither held nor taken: why the folder can't be used
  std::string path;        // "running.lock" in the folder
  std::string not_a_file;  // what is in its place when that isn't a file ("a folder")
};

// Creates the folder when needed and takes "running.lock" in it without
// waiting. When the folder or the lock file can't be made or written (a
// read-only folder), or something other than a file is in the lock's
// place, the result is neither held nor taken, and `why` or `not_a_file`
// says so: the program must not run on that folder.
// A forked child holds none of this process's locks: it closes them.
folder_lock lock_data_folder(const std::string& data_folder);
void unlock_data_folder(folder_lock& lock);
// Writes the game this copy runs ("zk2" or "pello") into the held lock's
// file, for a refused copy to name it.
void say_game(const folder_lock& lock, const std::string& game);

// SIGINT, SIGTERM and SIGHUP ask the program to end as its Quit does, with
// every save: the first one only raises the request (quit_signal). A
// second one ends the process at once, taking "running.pid" away.
void quit_on_signals(const std::string& data_folder);
// A function those signals call first, in the signal handler (so it does
// only what a handler may); nullptr for none.
void also_on_quit_signal(void (*hook)());
// A file that the immediate end takes away too, as an orderly end would
// (the second game's GPU start marker); "" forgets it.
void remove_at_immediate_end(const std::string& path);
// The signal that asked the program to end, 0 when none did.
int quit_signal();
// Its name for the log ("SIGTERM").
const char* signal_name(int sig);
// The line either game's loop logs as it ends on that request ("quit:
// SIGTERM: the game ends and saves\n"); empty while no signal came.
std::string quit_signal_line();

}  // namespace links
