/*
 * Makes the decisions of a start and carries them out: where the data lives, where the log goes,
 * whether to ask for an update, which options override the settings and which ROM set is loaded.
 * The decisions about the data folder, the update check and the ROM folder get most of their facts
 * as arguments, apart from looks at the disk, and return a small record. The log replaces standard
 * error for the whole process, so lines written before set_up_log go to the old place. The ROM
 * search falls back to dialogs, whose answer comes through a callback that shares its state with
 * the waiting loop.
 */
#include "app/startup.h"

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/files.h"
#include "base/helpers.h"
#include "frame/build_info.h"
#include "frame/dialogs.h"
#include "frame/links.h"
#include "frame/paths.h"
#include "frame/switches.h"
#include "frame/sysinfo.h"
#include "frame/versions.h"
#include "input/pads.h"
#include "input/test_pads.h"
#include "net/zk2net/versions.h"
#include "tr/tr.h"

namespace fs = std::filesystem;

namespace {

// With the error_code form a path that can't be looked at counts as "no" instead of throwing.
bool regular_file(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool directory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The folder above: without trailing separators and the last component,
// keeping the "/" before it; empty when the path has no separator.
std::string folder_above(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  // "/opt/game/" has lost its last slash by now and gives "/opt/"; a plain "game" gives an empty
  // string, and "/" gives itself.
  size_t slash = folder.find_last_of("/\\");
  if (slash == std::string::npos) return std::string();
  return folder.substr(0, slash + 1);
}

void log_line(const std::string& line) { std::fputs(line.c_str(), stderr); }

}  // namespace

// ZK2_DATA fills the folder first, and the cases below set it only while it is empty, so it wins
// over them all. They still decide whether a ROM folder is searched for. Their order is the
// priority: a named zip, a portable marker, a "roms" folder at the base path, a zip in the current
// folder, then the preferences folder.
data_folder_choice choose_data_folder(const data_folder_facts& f) {
  data_folder_choice c;
  c.folder = f.zk2_data;
  if (!f.program_folder.empty()) {
    static const char* const names[3] = {"portable.txt", "portable", "portable.txt.txt"};
    const std::string places[2] = {f.program_folder, folder_above(f.program_folder)};
    static const char* const where[2] = {" beside the program", " in the folder above"};
    // The program's own folder is tried before the one above it, and the names in their listed
    // order; the first marker found ends both loops.
    for (int p = 0; p < 2 && c.marker.empty(); ++p) {
      if (places[p].empty()) continue;
      for (const char* n : names) {
        if (regular_file(join(places[p], n))) {
          c.marker = std::string(n) + where[p];
          break;
        }
      }
    }
  }
  if (!f.zip.empty()) {
    c.find_roms = false;
    c.zip = f.zip;
  } else if (!c.marker.empty()) {
    c.find_roms = true;
    if (c.folder.empty()) c.folder = f.program_folder;
  } else if (!f.base_path.empty() && directory(f.base_path + "roms")) {
    // The name is added without a separator, so base_path must end in one, as SDL's does.
    c.find_roms = true;
    if (c.folder.empty()) c.folder = f.base_path;
  } else if (!f.roms_given && !f.zk2_roms_set &&
             regular_file(f.current_folder.empty() ? "roms/zk2.zip" : join(f.current_folder, "roms/zk2.zip"))) {
    // The folder isn't set here: unless ZK2_DATA gave one, it is worked out from the zip's place
    // further down.
    c.zip = f.current_folder.empty() ? "roms/zk2.zip" : join(f.current_folder, "roms/zk2.zip");
    c.find_roms = false;
  } else {
    c.find_roms = true;
    if (c.folder.empty()) {
      std::string pref = f.pref_path ? f.pref_path() : std::string();
      c.folder = pref.empty() ? "." : pref;
    }
  }
  // Trailing separators go, but a lone "/" stays, and so does the one after a drive's colon: "C:\"
  // without it would mean the drive's current folder.
  while (c.folder.size() > 1 && (c.folder.back() == '/' || c.folder.back() == '\\') &&
         c.folder[c.folder.size() - 2] != ':')
    c.folder.pop_back();
  if (c.folder.empty() && !c.zip.empty()) {
    // "/games/zk2.zip" gives "/games/zk2_data", and "roms/zk2.zip" gives "roms/zk2_data"; a bare
    // "zk2.zip" has no parent and gives "zk2_data" in the current folder.
    std::string parent = fs::path(c.zip).parent_path().string();
    c.folder = parent.empty() ? "zk2_data" : join(parent, "zk2_data");
  }
  if (c.folder.empty()) c.folder = "zk2_data";
  return c;
}

// current_folder stays empty, which makes the search use the relative path "roms/zk2.zip".
data_folder_facts gather_data_folder_facts(const start_options& o) {
  data_folder_facts f;
  if (const char* d = std::getenv("ZK2_DATA")) f.zk2_data = d;
  f.program_folder = program_folder();
  if (const char* b = SDL_GetBasePath()) f.base_path = b;
  f.zip = o.zip;
  f.roms_given = !o.roms.empty();
  f.zk2_roms_set = std::getenv("ZK2_ROMS") != nullptr;
  // Kept as a function because SDL_GetPrefPath creates the folder it names: it runs only when the
  // choice comes down to it.
  f.pref_path = [] {
    std::string out;
    if (char* p = SDL_GetPrefPath(nullptr, "Zorvak 2 Doviva")) {
      out = p;
      SDL_free(p);
    }
    return out;
  };
  return f;
}

namespace {

// Standard error once it is the log file: the run's lines go through until
// the next would pass the bound; one line then says so, and the rest are
// dropped.
struct log_cap {
  // written counts what the file already held when the cap was set, as well as what went in since.
  uint64_t written = 0, bound = 0;
  bool full = false;
};

// Writes to descriptor 2 directly. Going through stderr would lead back into write_capped, as
// stderr is the capped stream by then. A short write goes on with the bytes that are left.
void write_all(const char* bytes, size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(2, bytes, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;  // a full disk: the line is lost, the run goes on
    bytes += done;
    n -= size_t(done);
  }
}

// The write hook of the capped stream. It reports all n bytes as taken even when they are dropped,
// so that stdio sees no error and the callers' prints go on as before.
ssize_t write_capped(void* cookie, const char* bytes, size_t n) {
  auto* cap = static_cast<log_cap*>(cookie);
  if (cap->full) return ssize_t(n);
  // The text that would pass the bound is dropped whole, not cut. The closing line isn't counted,
  // so the file can end slightly above the bound.
  if (cap->written + n > cap->bound) {
    cap->full = true;
    // A bound of whole megabytes is named as such: 4 << 20 gives "4 MB", while 1500000 gives
    // "1500000 bytes".
    const uint64_t mb = cap->bound >> 20;
    const std::string bound = mb && cap->bound % (uint64_t(1) << 20) == 0 ? std::to_string(mb) + " MB"
                                                                          : std::to_string(cap->bound) + " bytes";
    const std::string last = "the log has reached its bound of " + bound +
                             ": nothing more of this run is written to it\n";
    write_all(last.data(), last.size());
    return ssize_t(n);
  }
  write_all(bytes, n);
  cap->written += n;
  return ssize_t(n);
}

// Works once for the process: after a success, later calls return at once and keep the first bound
// and count. The cap is static because the stream holds a pointer to it.
void cap_the_log(uint64_t bound) {
  static log_cap cap;  // for the rest of the process
  static FILE* capped = nullptr;
  if (capped) return;
  struct stat st;
  cap.written = ::fstat(2, &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;  // a restart goes on in it
  cap.bound = bound;
  cookie_io_functions_t io{};
  io.write = write_capped;
  capped = fopencookie(&cap, "w", io);
  if (!capped) return;
  // Without a buffer each print reaches write_capped at once, so nothing waits in memory if the
  // process dies.
  std::setvbuf(capped, nullptr, _IONBF, 0);
  // From here on C code printing to stderr is counted; a write to descriptor 2 itself would go
  // past the cap.
  stderr = capped;
}

}  // namespace

// Off sends descriptor 2 to /dev/null. On leaves a terminal alone, keeps a log.txt that is already
// open, or else opens it and puts it in descriptor 2's place. The flush comes first so that text
// still buffered goes to the old target.
void set_up_log(const std::string& data_folder, bool on, uint64_t bound) {
  std::fflush(stderr);
  if (!on) {
    int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::dup2(fd, 2);
      ::close(fd);
    }
    return;
  }
  if (::isatty(2)) return;
  std::error_code ec;
  fs::create_directories(data_folder, ec);
  const std::string path = join(data_folder, "log.txt");
  // A restart into the other game runs on in this process with the log
  // already open: it goes on where the other game's lines end.
  struct stat now, file;
  // The same device and inode mean that descriptor 2 already is this log.txt, whatever path it was
  // opened by.
  if (::fstat(2, &now) == 0 && ::stat(path.c_str(), &file) == 0 && now.st_dev == file.st_dev &&
      now.st_ino == file.st_ino) {
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    cap_the_log(bound);
    return;
  }
  // The log file replaces standard error only once it is open, so a failure
  // leaves the old one in place, and says so there.
  int fd = open_to_write(path);  // a FIFO or a folder in its place isn't waited on
  if (fd < 0) {
    // The reason is taken from errno first, since not_a_file may make calls that change it.
    const std::string why = std::strerror(errno), kind = not_a_file(path);
    const std::string line = (kind.empty() ? "couldn't write " + path + " (" + why + ")"
                                           : path + " is " + kind + ", not a file") +
                             ": the log goes to standard error instead\n";
    std::fputs(line.c_str(), stderr);
    return;
  }
  ::dup2(fd, 2);
  ::close(fd);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  cap_the_log(bound);
}

std::string banner_line() {
  const std::string version = build_info::version();
  return "Zorvak 2 Doviva " + version + " (" + build_info::date() + ", online " + zk2net::online_version(version) +
         ") on " + sysinfo::describe() + "\n";
}

std::string menu_footer_line() {
  return std::string("Zorvak 2 Doviva ") + build_info::version() + " \xC2\xB7 " + build_info::date();
}

// The checks run from the strongest "no" down: the setting, a test run without an address of its
// own, a check within the last day, a version that can't be parsed. Apart from the silent test
// run, each leaves a line for the log saying why.
update_decision decide_update_check(const app_settings& s, int64_t now, bool test_run, const char* update_url,
                                    const std::string& version) {
  update_decision d;
  if (!s.update_check) {
    d.line = "updates: not checked (Game > Check for updates is Off)\n";
    return d;
  }
  if (test_run && !update_url) return d;
  // The times are in seconds. A check 86399 seconds ago still counts, one 86400 ago doesn't. A
  // stored time later than now, as after the clock was set back, is ignored, or it could block
  // checks for long.
  if (s.update_checked > 0 && s.update_checked <= now && now - s.update_checked < 86400) {
    d.line = "updates: checked less than a day ago" +
             (s.update_tag.empty() ? std::string() : " (" + s.update_tag + " was out)") + "\n";
    return d;
  }
  if (update_url) {
    d.address = update_url;
    d.test_address = true;
  } else {
    // Only the real address needs a release version; a test address is used whatever the version
    // says.
    update_check::version v;
    if (!update_check::parse_version(version, v)) {
      d.line = "updates: not checked: this build (" + version + ") isn't a release\n";
      return d;
    }
    d.address = update_check::releases_address(update_check::repository, version);
  }
  d.start = true;
  d.line = std::string("updates: asking ") + (d.test_address ? "the test's address" : "GitHub") + "\n";
  return d;
}

// Reads the file into settings of its own that end with the call, so only the language and the
// returned game name come out of it.
std::string use_settings_language(const std::string& settings_path) {
  app_settings s;
  settings::read(s, settings_path);
  tr::choice c = 0;
  tr::choice_from(s.language, c);
  tr::set(tr::resolve(c));
  return s.game;
}

// Each option has a value meaning "not given": 0 for the scale, below 0 for the shape and the
// volumes. The display values note the old setting beside the new one, so the note must be made
// before the setting is overwritten. The volumes and arcade mode keep no such note.
void apply_command_line(const start_options& o, app_settings& s) {
  if (o.scale != 0) {
    s.scale_override = {true, s.scale, o.scale};
    s.scale = o.scale;
  }
  if (o.shape >= 0) {
    s.shape_override = {true, s.picture_shape, o.shape};
    s.picture_shape = o.shape;
  }
  if (o.fullscreen == 0 || o.fullscreen == 1) {
    s.fullscreen_override = {true, s.fullscreen ? 1 : 0, o.fullscreen};
    s.fullscreen = o.fullscreen == 1;
  }
  if (o.arcade) s.arcade_mode = true;
  if (o.music >= 0) s.music_volume = o.music;
  if (o.effects >= 0) s.effects_volume = o.effects;
  if (o.volume >= 0) s.volume = o.volume;
}

rom_folder_choice find_rom_folder(const start_options& o, const char* zk2_roms, const app_settings& s,
                                  const std::string& data_folder) {
  rom_folder_choice r;
  if (!o.roms.empty()) {
    r.folder = expand_path(o.roms, "");
    r.label = "--roms";
  } else if (zk2_roms && *zk2_roms) {
    r.folder = expand_path(zk2_roms, "");
    r.label = "ZK2_ROMS";
  } else if (!s.roms_folder.empty()) {
    r.folder = expand_path(s.roms_folder, data_folder);
    r.label = "settings.ini";
  }
  return r;
}

bool copy_files_whole(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& copies,
                      std::string& why) {
  // Sized once at the start, because the file images below point into these buffers and must stay
  // valid until the write.
  std::vector<std::vector<uint8_t>> bytes(copies.size());
  std::vector<file_image> files;
  // All sources are read before anything is written, so one unreadable file leaves the folder as
  // it was.
  for (size_t i = 0; i < copies.size(); ++i) {
    const std::string& from = copies[i].first;
    const file_read r = read_regular_file(from, bytes[i], SIZE_MAX);
    if (!r.ok()) {
      why = r.status == file_read::not_a_file ? from + " is " + r.what + ", not a file"
            : r.status == file_read::failed   ? "couldn't read " + from + ": " + r.what
                                              : "couldn't read " + from + ": " + std::strerror(ENOENT);
      return false;
    }
    files.push_back({copies[i].second, bytes[i].data(), bytes[i].size()});
  }
  return write_files_whole(folder, files, why);
}

namespace {

// What the file dialog's callback hands back; kept alive by the callback
// too, so that a pick given up (a quit signal) is still safe to answer.
struct file_pick {
  // Set last by the callback; the other fields may be read only once it is true.
  std::atomic<bool> done{false};
  bool no_picker = false;
  std::vector<std::string> paths;
};

// SDL passes null when the dialog failed, or else a list ended by a null pointer, which is empty
// after a cancel. The heap-held shared_ptr is the callback's own share of the pick, so it is
// deleted here, after the last use.
void SDLCALL picked(void* user, const char* const* files, int) {
  auto* keep = static_cast<std::shared_ptr<file_pick>*>(user);
  file_pick& pick = **keep;
  if (!files)
    pick.no_picker = true;
  else
    for (const char* const* f = files; *f; ++f) pick.paths.push_back(*f);
  pick.done.store(true);
  delete keep;
}

// An error gives false, so a file not yet present at the target counts as a different one and gets
// copied.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

tr::line where_text(const std::string& folder) { return tr::line(tr::ROMS_COPIED_INTO, {{"folder", tr::raw(folder)}}); }

// The chosen zip into the copy folder as zk2.zip, with the set description
// and the code map beside it, so that the next start finds all of them:
// all of them or none.
bool copy_set(const std::string& chosen, const std::string& copy_to, std::string& why) {
  std::error_code ec;
  fs::create_directories(copy_to, ec);
  const std::string from = fs::path(chosen).parent_path().string();
  std::vector<std::pair<std::string, std::string>> copies;
  // A companion that isn't beside the zip is passed over. One that already is the target file
  // isn't copied onto itself, as when the player picks the zip in the copy folder.
  for (const char* name : set_companions) {
    const std::string source = join(from.empty() ? "." : from, name);
    if (regular_file(source) && !same_file(source, join(copy_to, name))) copies.push_back({source, name});
  }
  if (!same_file(chosen, join(copy_to, "zk2.zip"))) copies.push_back({chosen, "zk2.zip"});
  return copy_files_whole(copy_to, copies, why);
}

}  // namespace

rom_dialogs system_rom_dialogs() {
  rom_dialogs d;
  d.hidden = switches::hidden();
  d.inform = [](const tr::line& text) { return message_box(SDL_MESSAGEBOX_INFORMATION, text); };
  d.pick = [](std::string& link) {
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    auto pick = std::make_shared<file_pick>();
    // The filter and its text are static because SDL needs them until the callback has run, which
    // can be after a quit signal has ended this function.
    static std::string filter_name;
    filter_name = tr::text(tr::G_ZIP_FILTER);
    static SDL_DialogFileFilter filter;
    filter = {filter_name.c_str(), "zip"};
    SDL_ShowOpenFileDialog(picked, new std::shared_ptr<file_pick>(pick), nullptr, &filter, 1, nullptr, false);
    rom_pick r;
    // Events must be polled while waiting, as some systems' dialogs answer through the event loop.
    // Those taken here are gone: apart from a dropped link, nothing is kept for later. The short
    // sleep comes only when the queue is empty.
    while (!pick->done.load()) {
      if (links::quit_signal()) {
        r.quit = true;
        return r;
      }
      SDL_Event e;
      if (SDL_PollEvent(&e)) {
        if (e.type == SDL_EVENT_DROP_FILE && e.drop.data && links::is_link(e.drop.data))
          link = std::string(e.drop.data).substr(0, 64);
      } else {
        SDL_Delay(10);
      }
    }
    r.no_picker = pick->no_picker;
    r.paths = pick->paths;
    return r;
  };
  return d;
}

// Tries the named folder, then the data folder's "roms", then asks the player. copy_to follows
// along as the place for a picked set, and prefix collects the loader's complaint for the first
// dialog. `zip` is set only together with a true result.
bool choose_roms(const std::string& data_folder, const std::string& named, const romset_loader& load, std::string& zip,
                 std::string& link, const rom_dialogs& dialogs) {
  const std::string fallback = join(data_folder, "roms");
  const std::string search = named.empty() ? fallback : named;
  auto zip_of = [](const std::string& folder) { return join(folder, "zk2.zip"); };
  // Something of the zip's name that isn't a file is said for what it is.
  auto not_a_zip = [&](const std::string& folder) {
    const std::string kind = not_a_file(zip_of(folder));
    return kind.empty() ? kind : "the ROM set " + zip_of(folder) + " is " + kind + ", not a file";
  };
  std::string copy_to = fallback;
  std::string prefix;
  std::string message;

  if (!named.empty()) {
    if (regular_file(zip_of(named))) {
      log_line("the game from the ROM folder " + named + "\n");
      copy_to = named;
    } else {
      const std::string odd = not_a_zip(named);
      log_line("ROM folder: " +
               (odd.empty() ? "no zk2.zip in " + named + (directory(named) ? "" : " (no such folder)") : odd) +
               ": looking in " + fallback + " next\n");
      if (regular_file(zip_of(fallback))) {
        if (load(zip_of(fallback), message)) {
          log_line("the game from " + fallback + "\n");
          zip = zip_of(fallback);
          return true;
        }
        // The fallback's set is there but didn't load; the reason is kept for the dialog or the
        // hidden run's log line.
        prefix = message + "\n\n";
      }
      copy_to = named;
    }
  }
  if (regular_file(zip_of(search))) {
    if (load(zip_of(search), message)) {
      zip = zip_of(search);
      return true;
    }
    prefix = message + "\n\n";
    if (!named.empty()) {
      // The named folder holds a zip that didn't load, so a picked set goes into the data folder
      // instead and that zip isn't overwritten.
      copy_to = fallback;
      std::string second;
      if (regular_file(zip_of(fallback)) && load(zip_of(fallback), second)) {
        log_line("the ROM folder's set: " + message + "; the game from " + fallback + "\n");
        zip = zip_of(fallback);
        return true;
      }
    }
  }
  const std::string odd = not_a_zip(search);
  if (dialogs.hidden) {
    // the zip may be there with a set (or set description) that didn't load
    log_line(prefix + (regular_file(zip_of(search)) ? "the zk2.zip in " + search + " didn't load\n"
                       : odd.empty()                ? "no zk2.zip in " + search + "\n"
                                                    : odd + "\n"));
    return false;
  }
  // Makes a sentence of it: "the ROM set ..." loses its first letter and gets a "T" in its place.
  if (!odd.empty()) prefix = "T" + odd.substr(1) + ".\n\n" + prefix;

  const tr::line where = where_text(copy_to);
  const tr::line both = tr::join({tr::raw("\n\n"), tr::line(tr::ROMS_SET_BESIDE)});
  tr::line text = tr::join({tr::raw(prefix), tr::line(tr::ROMS_CHOOSE, {{"where", where}}), both});
  std::error_code ec;
  // Goes round again only when the picked file didn't load or couldn't be copied, with the reason
  // in the next box. A cancel, a quit, a missing picker or a box that can't be shown ends it with
  // false.
  for (;;) {
    if (!dialogs.inform(text)) return false;
    const rom_pick pick = dialogs.pick(link);
    if (pick.quit) {
      log_line("ROM set: none chosen (the program was asked to end)\n");
      return false;
    }
    if (pick.no_picker) {
      fs::create_directories(copy_to, ec);
      log_line("ROM set: no file picker here: zk2.zip and zk2.set go into " + copy_to + "\n");
      dialogs.inform(tr::join({tr::line(tr::ROMS_NO_PICKER, {{"folder", tr::raw(copy_to)}}), both}));
      return false;
    }
    // Some pickers answer a cancel with one empty name.
    std::vector<std::string> chosen_paths;
    for (const std::string& p : pick.paths)
      if (!p.empty()) chosen_paths.push_back(p);
    if (chosen_paths.empty()) {
      fs::create_directories(copy_to, ec);
      log_line("ROM set: none chosen: zk2.zip and zk2.set go into " + copy_to + "\n");
      dialogs.inform(tr::line(tr::ROMS_CANCELLED, {{"folder", tr::raw(copy_to)}}));
      return false;
    }
    const std::string chosen = chosen_paths[0];
    if (load(chosen, message)) {
      std::string why;
      if (copy_set(chosen, copy_to, why)) {
        log_line("ROM set: " + chosen + " copied into " + copy_to + "\n");
        // This run uses the picked file itself; the copy is there for the next start to find.
        zip = chosen;
        return true;
      }
      log_line("ROM set: couldn't copy " + chosen + " into " + copy_to + ": " + why + "\n");
      text = tr::join({tr::line(tr::ROMS_NO_COPY, {{"folder", tr::raw(copy_to)}, {"why", tr::raw(why)}}), both});
    } else {
      text = tr::join({tr::line(tr::ROMS_NOT_A_SET, {{"file", tr::raw(fs::path(chosen).filename().string())},
                                                     {"why", tr::raw(message)},
                                                     {"where", where}}),
                       both});
    }
  }
}

bool start_gamepads(const std::string& data_folder, const std::string& program_folder, const app_settings& s,
                    SDL_Joystick*& test_stick) {
  const char* vjoy = std::getenv("ZK2_TEST_VJOY");
  // Set before the subsystems start, so that the joysticks open with it: pad events then arrive
  // without the window having focus.
  if (std::getenv("ZK2_PAD_KEYS") || vjoy) SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
    show_error(tr::line(tr::FAIL_VIDEO, {{"why", tr::raw(SDL_GetError())}}));
    return false;
  }
  // Only a missing video subsystem stops the start; without gamepads it goes on with a line in the
  // log.
  if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD)) log_line(std::string("no gamepads: ") + SDL_GetError() + "\n");
  if (vjoy && !std::strchr(vjoy, 'p')) test_stick::attach(test_stick);
  // The order matters: unknown pads are dealt with last, after the files and the stored lines have
  // been handed over.
  for (const std::string& file : pads::mapping_files(data_folder, program_folder)) pads::add_mapping_file(file);
  pads::add_stored_mappings(s.pad_mapping);
  pads::map_unknown();
  return true;
}
