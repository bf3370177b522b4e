/*
 * Reads the set description, checks it against built-in ROM layouts, and assembles a game's BIOS
 * and ROM image from zips. load_tables finds the file and read_tables pairs its names and CRC-32s,
 * row by row, with the sizes and places from shape_of. load then looks the ROMs up by CRC-32 in
 * the BIOS zip and the game's zip and lays each into the image with place, while identify judges a
 * single zip by its member list alone. Failures come back as a message for the user, or as 0 from
 * identify.
 */
#include "wkz/romset.h"

#include <sys/stat.h>

#include <cstring>
#include <map>

#include "base/files.h"
#include "base/zip.h"

namespace wkz::romset {

namespace {

constexpr uint32_t MiB = 0x100000;

struct shape {
  // The mode picks how place() spreads the bytes: 0 swaps them in pairs, 1 fills every other byte,
  // 2 copies straight. A second_offset of 0 means there is no second copy.
  uint32_t size, mode, offset, second_offset;
  std::vector<uint32_t> mirrors;
  // Lets load() also take a larger file of the same name whose first size bytes have the row's
  // CRC-32.
  bool alt_is_own_crc;
};

// The built-in shape of each game's table, row by row.
std::vector<shape> shape_of(game g) {
  std::vector<shape> rows;
  switch (g) {
    case game::zkzuvel:
      // On every other byte, 512 KB span 1 MiB; the second copy at 0x100001 fills the next one, so
      // the ROM covers the same 2 MiB as the 1 MiB ROMs of the other games.
      rows.push_back({MiB / 2, 1, 1, 0x100001, {0x200000, 0x300000}, true});
      // Five ROMs end at 0x1800000, where the 2 MiB one follows.
      for (uint32_t k = 0; k < 5; ++k) rows.push_back({4 * MiB, 0, 0x400000 + k * 4 * MiB, 0, {}, false});
      rows.push_back({2 * MiB, 0, 0x1800000, 0, {}, false});
      break;
    case game::zkpello:
      rows.push_back({MiB, 1, 1, 0, {0x200000, 0x300000}, false});
      for (uint32_t k = 0; k < 9; ++k) rows.push_back({4 * MiB, 0, 0xC00000 + k * 4 * MiB, 0, {}, false});
      break;
    case game::grondel:
      rows.push_back({MiB, 1, 1, 0, {0x200000, 0x300000}, false});
      for (uint32_t k = 0; k < 4; ++k) rows.push_back({4 * MiB, 0, 0x400000 + k * 4 * MiB, 0, {}, false});
      break;
  }
  return rows;
}

// Takes exactly 8 digits, with or without 0x. The prefix is put back for parse_u32 so that a CRC
// made of decimal digits alone is still read as hex.
bool parse_crc(const std::string& t, uint32_t& out) {
  std::string digits = t;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
  if (digits.size() != 8) return false;
  return set_description::parse_u32("0x" + digits, out);
}

bool readable_file(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "a.zip" gives ".", "/a.zip" gives "/" and "/x/a.zip" gives "/x", so the result can be searched
// as a folder.
std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Lays a ROM into the image by its row.
void place(std::vector<uint8_t>& image, const rom_row& row, const std::vector<uint8_t>& data) {
  const uint64_t size = image.size();
  const uint64_t n = data.size();
  // Bytes that would land past the image's end are dropped, whatever the row says.
  auto put = [&](uint64_t at, uint8_t v) {
    if (at < size) image[at] = v;
  };
  for (uint64_t i = 0; i < n; ++i) {
    switch (row.mode) {
      // Flipping the lowest bit swaps each pair: bytes 0 and 1 land at 1 and 0.
      case 0: put(uint64_t(row.offset) + (i ^ 1), data[i]); break;
      // From offset 1 the bytes land at 1, 3, 5 and so on; the addresses between them aren't
      // touched.
      case 1: put(uint64_t(row.offset) + 2 * i, data[i]); break;
      case 2: put(uint64_t(row.offset) + i, data[i]); break;
      default: break;
    }
  }
  if (row.second_offset != 0)
    for (uint64_t i = 0; i < n; ++i) put(uint64_t(row.second_offset) + 2 * i, data[i]);
  // Mirrors are straight copies, neither swapped nor spread. Testing m first keeps size - m from
  // wrapping, and the copy is cut at the image's end.
  for (uint32_t m : row.mirrors)
    if (m < size) std::memcpy(image.data() + m, data.data(), size_t(std::min<uint64_t>(n, size - m)));
}

// Points into an archive that load() owns, so it must not outlive that archive.
struct member_ref {
  const zip_archive* zip;
  const zip_member* member;
};

}  // namespace

// The name is used both for the game's tables in the description and for its zip file.
const char* set_name(game g) {
  switch (g) {
    case game::zkzuvel: return "zkzuvel";
    case game::zkpello: return "zkpello";
    case game::grondel: return "grondel";
  }
  return "?";
}

int row_count(game g) { return int(shape_of(g).size()); }

// Clears out first and fills it as it goes, so after a failure it may hold part of the tables and
// only error is of use.
bool read_tables(const set_description& d, tables& out, std::string& error) {
  out = tables{};
  // Gives false so that a check can set the message and leave in one return statement.
  auto at = [&](int line, const std::string& why) {
    error = d.where(line) + ": " + why;
    return false;
  };
  const set_description::value* set = d.find("set");
  if (!set) {
    error = d.path() + ": no \"set = wkz\" line";
    return false;
  }
  if (set->text != "wkz")
    return at(set->line, "this describes the set \"" + set_description::shown(set->text) + "\", not \"wkz\"");

  // Appends to rows without clearing them, so a caller that uses the list again has to empty it
  // first.
  auto rows_of = [&](const set_description::table& t, size_t want_min, size_t want_max,
                     std::vector<std::pair<std::string, uint32_t>>& rows, const char* name) {
    if (t.rows.size() < want_min || t.rows.size() > want_max) {
      const std::string count = want_min == want_max ? std::to_string(want_min)
                                                     : std::to_string(want_min) + " to " + std::to_string(want_max);
      return at(t.line,
                std::string("[") + name + "] has " + std::to_string(t.rows.size()) + " rows, it needs " + count);
    }
    for (const auto& r : t.rows) {
      if (r.fields.size() != 2)
        return at(r.line, "a row needs 2 fields: name crc32 (found " + std::to_string(r.fields.size()) + ")");
      const std::string& n = r.fields[0];
      // A name is a plain file name of 1 to 255 characters, never a path.
      if (n.empty() || n.size() > 255 || n.find('/') != std::string::npos)
        return at(r.line, "bad file name \"" + set_description::shown(n) + "\"");
      uint32_t crc = 0;
      if (!parse_crc(r.fields[1], crc))
        return at(r.line, "the CRC-32 \"" + set_description::shown(r.fields[1]) + "\" isn't 8 hex digits");
      rows.emplace_back(n, crc);
    }
    return true;
  };

  const set_description::table* bios = d.find_table("bios");
  if (!bios) {
    error = d.path() + ": no [bios] table";
    return false;
  }
  std::vector<std::pair<std::string, uint32_t>> rows;
  if (!rows_of(*bios, 1, bios_candidates, rows, "bios")) return false;
  for (const auto& [n, c] : rows) out.bios.push_back({n, c});

  for (game g : {game::zkzuvel, game::zkpello, game::grondel}) {
    const set_description::table* t = d.find_table(set_name(g));
    // Only zkpello's table is required. A game left out keeps an empty row list, which load()
    // reports and identify() never counts as complete.
    if (!t) {
      if (g == game::zkpello) {
        error = d.path() + ": no [zkpello] table";
        return false;
      }
      continue;
    }
    const std::vector<shape> sh = shape_of(g);
    rows.clear();
    if (!rows_of(*t, sh.size(), sh.size(), rows, set_name(g))) return false;
    // Names are matched with shapes by position alone, so the order of rows in the description
    // decides where each ROM goes.
    for (size_t i = 0; i < sh.size(); ++i) {
      rom_row r;
      r.name = rows[i].first;
      r.crc = rows[i].second;
      r.size = sh[i].size;
      r.mode = sh[i].mode;
      r.offset = sh[i].offset;
      r.mirrors = sh[i].mirrors;
      r.second_offset = sh[i].second_offset;
      // 0 means that no other form of the ROM is accepted.
      r.alt_crc = sh[i].alt_is_own_crc ? r.crc : 0;
      out.games[int(g)].push_back(std::move(r));
    }
  }

  // The code maps: addresses in WRAM-H, even, ascending, any number a row.
  auto entries_of = [&](const std::string& name, std::vector<uint32_t>& list) {
    const set_description::table* t = d.find_table(name);
    // Code maps are optional; without a table the list stays empty.
    if (!t) return true;
    for (const auto& r : t->rows)
      for (const std::string& f : r.fields) {
        uint32_t a = 0;
        if (!set_description::parse_u32(f, a))
          return at(r.line, "the address \"" + set_description::shown(f) + "\" isn't a number");
        // One mask tests both rules: the top 12 bits must be 0x060 and bit 0 must be clear.
        // 0x060FFFFE passes; 0x06100000 and 0x06000003 don't.
        if ((a & 0xFFF00001u) != 0x06000000u)
          return at(r.line,
                    "the address \"" + set_description::shown(f) + "\" isn't an even address in 0x06000000-0x060FFFFF");
        // The list runs on across rows, so the order holds for the whole table, and a repeated
        // address is refused too.
        if (!list.empty() && a <= list.back())
          return at(r.line, "the address \"" + set_description::shown(f) + "\" isn't above the one before it");
        list.push_back(a);
      }
    return true;
  };
  for (game g : {game::zkzuvel, game::zkpello, game::grondel}) {
    const std::string set = set_name(g);
    if (!entries_of(set + "_entries", out.entries[int(g)]) ||
        !entries_of(set + "_boot_entries", out.boot_entries[int(g)]))
      return false;
  }
  return true;
}

// The set's own folder is tried first, then the others in order; empty names are skipped and the
// first regular file wins.
std::string find_description(const std::string& folder, const std::vector<std::string>& folders) {
  std::vector<std::string> places{folder};
  places.insert(places.end(), folders.begin(), folders.end());
  for (const auto& f : places) {
    if (f.empty()) continue;
    const std::string p = f + "/" + description_file;
    if (readable_file(p)) return p;
  }
  return "";
}

bool load_tables(const std::string& folder, const std::vector<std::string>& folders, tables& out, std::string& error) {
  const std::string path = find_description(folder, folders);
  if (path.empty()) {
    std::string where = folder;
    for (const auto& f : folders) where += ", " + f;
    // Something of that name that isn't a file is said for what it is.
    std::vector<std::string> places{folder};
    places.insert(places.end(), folders.begin(), folders.end());
    if (const auto [p, kind] = first_not_a_file(places, description_file); !kind.empty()) {
      error = "the set description " + p + " is " + kind + ", not a file; it lists the ROMs of the sets and " +
              "their CRC-32s: put it beside " + bios_zip;
      return false;
    }
    error = std::string("couldn't find the set description \"") + description_file + "\" (looked in " + where +
            "); it lists the ROMs of the sets and their CRC-32s: put it beside " + bios_zip;
    return false;
  }
  set_description d;
  // read_tables runs only if the file could be read; either one leaves its reason in error, which
  // is then put behind the general message.
  if (!d.read(path, error) || !read_tables(d, out, error)) {
    error = "the set description is unusable: " + error;
    return false;
  }
  return true;
}

result load(const std::string& folder, game g, const std::string& bios_name) {
  tables t;
  std::string error;
  if (!load_tables(folder, {}, t, error)) {
    result r;
    r.message = error;
    return r;
  }
  return load(folder, g, bios_name, t);
}

result load(const std::string& folder, game g, const std::string& bios_name, const tables& t) {
  result out;
  const std::string game_zip = std::string(set_name(g)) + ".zip";
  const std::vector<rom_row>& rows = t.games[int(g)];
  if (rows.empty()) {
    out.message = std::string(description_file) + " has no [" + set_name(g) + "] table";
    return out;
  }

  // Declared outside the loop because by_crc keeps pointers into both archives until the last ROM
  // is placed.
  zip_archive zips[2];
  std::map<uint32_t, member_ref> by_crc;
  const std::string names[2] = {bios_zip, game_zip};
  for (int z = 0; z < 2; ++z) {
    const std::string path = folder + "/" + names[z];
    if (!readable_file(path)) {
      if (z == 0) continue;  // a BIOS ROM in the game's zip serves as well
      out.message = "can't read " + names[z];
      return out;
    }
    if (!zips[z].open(path)) {
      out.message = names[z] + " isn't a zip";
      return out;
    }
    // Files are known by CRC-32, so their names in the zips don't matter here. When both zips hold
    // the same ROM, the game's zip, read second, replaces the entry.
    for (const zip_member& m : zips[z].members()) by_crc[m.crc32] = {&zips[z], &m};
  }

  std::vector<uint8_t> data;
  // The BIOS: the first candidate (or the one asked for) that unpacks to 512 KB.
  for (const bios_row& b : t.bios) {
    if (!bios_name.empty() && b.name != bios_name) continue;
    auto it = by_crc.find(b.crc);
    // The declared size is compared first so that nothing of another size is unpacked; a candidate
    // that fails any step gives way to the next.
    if (it == by_crc.end() || it->second.member->size != bios_size) continue;
    if (it->second.zip->extract(*it->second.member, data, bios_size) != zip_status::ok) continue;
    if (data.size() != bios_size) continue;
    out.bios.resize(bios_size);
    // The file's bytes are swapped in pairs, as place() does in mode 0.
    for (uint32_t i = 0; i < bios_size; ++i) out.bios[i] = data[i ^ 1];
    out.bios_name = b.name;
    break;
  }
  if (out.bios.empty()) {
    out.message = std::string("no WK-Z BIOS found in ") + bios_zip;
    if (!bios_name.empty()) out.message += " (" + bios_name + ")";
    return out;
  }

  // Zeros remain wherever no row puts a byte.
  out.game_rom.assign(game_rom_size, 0);
  for (const rom_row& row : rows) {
    bool found = false;
    auto it = by_crc.find(row.crc);
    // Only a member whose declared size fits the row is unpacked.
    if (it != by_crc.end() && it->second.member->size == row.size &&
        it->second.zip->extract(*it->second.member, data, row.size) == zip_status::ok && data.size() == row.size)
      found = true;
    // Second chance for a row with alt_crc: a member of the same name but larger, whose first
    // row.size bytes have the right CRC-32. For zkzuvel's first ROM that is a file over 512 KB,
    // cut to its first 512 KB.
    if (!found && row.alt_crc != 0) {
      for (const auto& [crc, ref] : by_crc) {
        const zip_member& m = *ref.member;
        if (m.name != row.name || m.size <= row.size) continue;
        if (ref.zip->extract(m, data, game_rom_size) != zip_status::ok || data.size() <= row.size) continue;
        if (zip_crc32(data.data(), row.size) != row.alt_crc) continue;
        data.resize(row.size);
        found = true;
        break;
      }
    }
    if (!found) {
      out.message = "missing or wrong: " + set_description::shown(row.name) + " in " + game_zip;
      return out;
    }
    place(out.game_rom, row, data);
  }
  out.entries = t.entries[int(g)];
  out.boot_entries = t.boot_entries[int(g)];
  // Set last: the earlier returns may leave the BIOS or part of the image filled, so callers have
  // to look at ok first.
  out.ok = true;
  return out;
}

int identify(const std::string& path, game g) {
  tables t;
  std::string error;
  if (!load_tables(folder_of(path), {}, t, error)) return 0;
  return identify(path, g, t);
}

// Gives 2 when the zip lists all of the game's ROMs, 1 when it has at least a known BIOS, and 0
// otherwise. Nothing is unpacked, so for a row with alt_crc the name alone is enough, and load()
// can still refuse a zip that got 2.
int identify(const std::string& path, game g, const tables& t) {
  zip_archive z;
  if (!z.open(path)) return 0;
  std::map<uint32_t, int> crcs;
  std::map<std::string, int> names;
  for (const zip_member& m : z.members()) {
    crcs[m.crc32] = 1;
    names[m.name] = 1;
  }
  const std::vector<rom_row>& rows = t.games[int(g)];
  // A game without a table starts as false; otherwise its empty row list would count as complete.
  bool all = !rows.empty();
  for (const rom_row& r : rows) {
    const bool found = crcs.count(r.crc) || (r.alt_crc != 0 && names.count(r.name));
    if (!found) {
      all = false;
      break;
    }
  }
  if (all) return 2;
  for (const bios_row& b : t.bios)
    if (crcs.count(b.crc)) return 1;
  return 0;
}

}  // namespace wkz::romset
