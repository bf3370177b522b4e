// Finding the second game's two zips and adding the ones a player chooses.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/helpers.h"
#include "pello/pello.h"
#include "tr/tr.h"
#include "wkz/host.h"
#include "wkz/romset.h"

namespace fs = std::filesystem;

namespace pello {

namespace {

constexpr const char* bios_name = "wkzbios.zip";
constexpr const char* game_name = "zkpello.zip";

bool regular_file(const std::string& path) {
  std::error_code ec;
  // With the error code a missing path or an unreadable folder gives false instead of throwing.
  return fs::is_regular_file(path, ec);  // follows links
}

std::string folder_of(const std::string& path) {
  const std::string f = fs::path(path).parent_path().string();
  // A bare file name has no parent: "zkpello.zip" gives ".".
  return f.empty() ? "." : f;
}

// The kind of a zip by the set description beside it, else the one in `also`.
int kind_of(const std::string& path, const std::string& also) {
  wkz::romset::tables t;
  std::string error;
  // Without usable tables the kind is 0. Callers take 1 as the BIOS, 2 as the game and anything
  // else as neither.
  if (!wkz::romset::load_tables(folder_of(path), {also}, t, error)) return 0;
  return wkz::romset::identify(path, wkz::game::zkpello, t);
}

// Copies `from` over `to` through "<to>.tmp"; "" or the reason.
std::string copy_whole(const std::string& from, const std::string& to) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) return "can't read " + from;
  const std::string temporary = to + ".tmp";
  const int fd = open_to_write(temporary);  // a FIFO or a folder in its place isn't waited on
  std::FILE* out = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (!out) {
    // fdopen takes over the descriptor only when it succeeds, so after a failure it has to be
    // closed here.
    if (fd >= 0) ::close(fd);
    std::fclose(in);
    return "can't write " + temporary;
  }
  std::vector<char> block(1u << 20);
  bool ok = true;
  for (;;) {
    const size_t n = std::fread(block.data(), 1, block.size(), in);
    if (n == 0) break;
    if (std::fwrite(block.data(), 1, n, out) != n) {
      ok = false;
      break;
    }
  }
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  // Buffered data may fail to reach the disk only now, for example when it is full, so the results
  // of flush and close count too. Each call stands before "&& ok" so that it runs even after an
  // earlier failure and the file is closed either way.
  ok = std::fflush(out) == 0 && ok;
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    std::remove(temporary.c_str());
    return "couldn't write " + to;
  }
  // The target is either the old file or the whole copy: never removed first.
  if (!replace_file(to, temporary)) return "couldn't write " + to;
  return {};
}

tr::line not_added(const std::string& why) { return tr::line(tr::G_ADD_NOT_PELLO, {{"why", tr::raw(why)}}); }
tr::line no_copy(const std::string& why) { return tr::line(tr::G_ADD_NO_COPY, {{"why", tr::raw(why)}}); }

}  // namespace

std::vector<std::string> rom_folders(const start& s) {
  const std::string data_roms = join(s.data_folder, "roms");
  std::vector<std::string> out = {s.roms_folder.empty() ? data_roms : s.roms_folder};
  // The frame's folder stays first, so it wins when both hold the sets. The same path isn't listed
  // twice.
  if (out[0] != data_roms) out.push_back(data_roms);
  return out;
}

std::string copy_to(const start& s) { return s.roms_folder.empty() ? join(s.data_folder, "roms") : s.roms_folder; }

std::pair<std::string, std::string> zip_not_a_file(const start& s) {
  const std::vector<std::string> folders = rom_folders(s);
  for (const char* name : {bios_name, game_name})
    if (auto found = first_not_a_file(folders, name); !found.second.empty()) return found;
  return {};
}

std::string find_files(const start& s, std::string* why) {
  const std::vector<std::string> folders = rom_folders(s);
  // Both zips must be in the same folder: one in each of the two folders doesn't count.
  for (const std::string& f : folders)
    if (regular_file(join(f, bios_name)) && regular_file(join(f, game_name))) return f;
  if (!why) return {};
  if (const auto [p, kind] = zip_not_a_file(s); !kind.empty())
    *why = p + " is " + kind + ", not a file";
  else
    *why = "no wkzbios.zip and zkpello.zip in " + folders[0];
  return {};
}

tr::line add_files(const start& s, const std::vector<std::string>& chosen) {
  const std::string target = copy_to(s);
  std::string game, bios, stray;
  for (const std::string& path : chosen) {
    const int kind = kind_of(path, target);
    std::string& slot = kind == 2 ? game : kind == 1 ? bios : stray;
    // The first file of each kind wins and later ones are ignored. stray keeps the first
    // unrecognised file for the messages below.
    if (slot.empty()) slot = path;
  }
  // The missing partner is taken only under its usual name and only when it proves to be the right
  // kind. Choosing a game zip alone thus also brings the wkzbios.zip beside it, through the second
  // of these two steps.
  if (game.empty() && !bios.empty()) {
    const std::string beside = join(folder_of(bios), game_name);
    if (regular_file(beside) && kind_of(beside, target) == 2) game = beside;
  }
  if (!game.empty() && bios.empty()) {
    const std::string beside = join(folder_of(game), bios_name);
    if (regular_file(beside) && kind_of(beside, target) == 1) bios = beside;
  }
  if (game.empty() && bios.empty()) {
    if (chosen.empty()) return not_added("no zip chosen");
    // Without a set description no zip can be told apart.
    if (wkz::romset::find_description(folder_of(stray), {target}).empty())
      return not_added(std::string("no ") + wkz::romset::description_file + " beside " +
                       fs::path(stray).filename().string() + ": put the set description " +
                       wkz::romset::description_file + " beside wkzbios.zip and zkpello.zip and choose them again");
    return not_added(fs::path(stray).filename().string() +
                     " is neither Zorvak Pello (TARV's zkpello.zip) nor the WK-Z BIOS (wkzbios.zip)");
  }

  // An error here isn't reported by itself: the copies below then fail and name the file they
  // couldn't write.
  std::error_code ec;
  fs::create_directories(target, ec);
  // The zips are read by the set description beside them: the one that came
  // with the chosen files goes along when the target has none.
  const std::string here = join(target, wkz::romset::description_file);
  // A description already in the target is kept. This comes before the zips because kind_of reads
  // the target's description when it checks them there.
  if (!regular_file(here)) {
    const std::string description = wkz::romset::find_description(folder_of(game.empty() ? bios : game));
    if (!description.empty()) {
      const std::string why = copy_whole(description, here);
      if (!why.empty()) return no_copy(why);
    }
  }
  const struct {
    const std::string& from;
    const char* name;
    int kind;
  } copies[2] = {{bios, bios_name, 1}, {game, game_name, 2}};
  // The zips go one at a time, the BIOS first, so a failure on the game leaves a copied BIOS in
  // place.
  for (const auto& c : copies) {
    if (c.from.empty()) continue;
    const std::string to = join(target, c.name);
    // The target may be the chosen file itself, which must not be copied onto itself, and a zip
    // already of the right kind is left alone. Anything else under that name, such as a zip of the
    // wrong kind, is copied over.
    if (fs::exists(to, ec) && (fs::equivalent(c.from, to, ec) || kind_of(to, target) == c.kind)) continue;
    const std::string why = copy_whole(c.from, to);
    if (!why.empty()) return no_copy(why);
  }

  // The result is judged by what the target holds now, not by what was chosen, so the zips can be
  // added in two goes: the BIOS alone gets the "now add" message, and the game added later
  // completes the set.
  const std::string game_here = join(target, game_name), bios_here = join(target, bios_name);
  if (!(regular_file(game_here) && kind_of(game_here, target) == 2))
    return not_added("wkzbios.zip is in; now add zkpello.zip (Zorvak Pello, TARV's set)");
  // The board's own check decides first. A missing or unrecognised BIOS is looked for only to
  // explain a refusal, and otherwise the check's own reason is shown.
  const std::string refused = host::check_zk_pello(target);
  if (refused.empty()) return {};
  if (!(regular_file(bios_here) && kind_of(bios_here, target) == 1))
    return not_added("zkpello.zip is in; now add wkzbios.zip (the WK-Z BIOS, TARV's set)");
  return not_added(refused);
}

}  // namespace pello
