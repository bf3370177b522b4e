/*
 * Turns a ROM zip and its text description into ten filled memory regions. The description is
 * found first, then read_table checks it against the fixed layout tables and yields a list of
 * rows. The second load walks those rows, picks a zip member for each, unpacks it and has place
 * spread its bytes over the region. A row that fails is recorded and the walk goes on, so one
 * message can name several unusable files. A bad description, by contrast, ends the work at its
 * first fault, before the zip is opened.
 */
#include "tesk2/romset.h"

#include <sys/stat.h>

#include "base/files.h"
#include "base/zip.h"

namespace romset {

namespace {

// Size is in bytes. Fill is what a byte holds until a file is laid over it, and so what stays in
// gaps and under files that failed.
struct region_info {
  const char* name;
  uint32_t size;
  uint8_t fill;
};

// The index is the region number, which a description may write instead of the name, so reordering
// the rows would change the meaning of existing descriptions.
constexpr region_info regions_table[region_count] = {
    {"maincpu", 0x200000, 0},   {"main_data", 0x2400000, 0},      {"copro_data", 0x800000, 0},
    {"polygons", 0x2000000, 0}, {"textures", 0x1000000, 0xFF},    {"audiocpu", 0x80000, 0},
    {"samples", 0x800000, 0},   {"copro_vqn_tables", 0x40000, 0}, {"other_data", 0x80000, 0},
    {"video_unk", 0x200000, 0},
};

// Rows per region and their mode, in table order.
constexpr int rows_per_region[region_count] = {4, 8, 0, 6, 4, 1, 4, 2, 4, 3};
// Indexed by region like the table of sizes. Regions 5 and 6 take byte-swapped files, region 9
// takes single byte lanes and the rest take halfword pairs.
constexpr uint32_t mode_of_region[region_count] = {0, 0, 0, 0, 0, 1, 1, 0, 0, 2};

const char* header_text = "This isn't a complete Zorvak 2 (Version 2.1) set, TARV's \"zk2\". Not usable:";

// stat follows symbolic links, so a link to a regular file counts, while a folder of that name
// does not.
bool file_exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Gives "roms" for "roms/zk2.zip", "." for a bare file name, and "/" for a file in the root, where
// cutting at the slash would leave nothing.
std::string folder_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Names are tried before numbers. A number of ten or more is refused after it was parsed into out,
// so out has a meaning only when the result is true.
bool parse_region(const std::string& t, uint32_t& out) {
  for (uint32_t r = 0; r < region_count; ++r)
    if (t == regions_table[r].name) {
      out = r;
      return true;
    }
  return set_description::parse_u32(t, out) && out < region_count;
}

// The optional prefix is taken off and put back, so both spellings are held to exactly eight
// digits, and digits such as 12345678 reach parse_u32 marked as hex and not as a decimal number.
bool parse_crc(const std::string& t, uint32_t& out) {
  std::string digits = t;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
  if (digits.size() != 8) return false;
  return set_description::parse_u32("0x" + digits, out);
}

// Lays the unpacked bytes into a region by the row's mode.
void place(std::vector<uint8_t>& region, uint64_t f, uint32_t mode, const std::vector<uint8_t>& s) {
  const uint64_t size = region.size();
  const uint64_t len = s.size();
  switch (mode) {
    case 0:
      // Fills one half of each 32-bit word. With f = 2, source bytes 0 and 1 go to 2 and 3, bytes
      // 2 and 3 to 6 and 7; the pair's other file, at offset 0, fills 0, 1, 4 and 5. An odd last
      // byte is dropped.
      for (uint64_t u = 0; 2 * u + 1 < len; ++u) {
        // Tests the second byte of the halfword, so one that would straddle the region's end isn't
        // written at all. Data beyond the end is dropped without a change to the file's status.
        if (f + 4 * u + 1 >= size) break;
        region[f + 4 * u] = s[2 * u];
        region[f + 4 * u + 1] = s[2 * u + 1];
      }
      break;
    case 1:
      // Swaps each pair while keeping the data contiguous: bytes 12 34 land as 34 12.
      for (uint64_t u = 0; 2 * u + 1 < len; ++u) {
        if (f + 2 * u + 1 >= size) break;
        region[f + 2 * u] = s[2 * u + 1];
        region[f + 2 * u + 1] = s[2 * u];
      }
      break;
    case 2:
      // Spreads the file over every fourth byte: at offset 1 it fills bytes 1, 5, 9 and so on.
      for (uint64_t i = 0; i < len; ++i) {
        if (f + 4 * i >= size) break;
        region[f + 4 * i] = s[i];
      }
      break;
    default: break;
  }
}

}  // namespace

const char* region_name(int r) { return r >= 0 && r < region_count ? regions_table[r].name : "?"; }
uint32_t region_size(int r) { return r >= 0 && r < region_count ? regions_table[r].size : 0; }
uint8_t region_fill(int r) { return r >= 0 && r < region_count ? regions_table[r].fill : 0; }

// Stops at the first fault. By then out can already hold the id bytes and some rows, so it is
// complete only when the result is true.
bool read_table(const set_description& d, table& out, std::string& error) {
  out = table{};
  // Sets the error and returns false, so a check can report and leave in one statement. Faults
  // that have no line to point at use the description's path instead.
  auto at = [&](int line, const std::string& why) {
    error = d.where(line) + ": " + why;
    return false;
  };
  const set_description::value* set = d.find("set");
  if (!set) {
    error = d.path() + ": no \"set = zk2\" line";
    return false;
  }
  if (set->text != "zk2")
    return at(set->line, "this describes the set \"" + set_description::shown(set->text) + "\", not \"zk2\"");

  const set_description::value* ids = d.find("id_table");
  if (!ids) {
    error = d.path() + ": no \"id_table\" line (16 bytes in hex)";
    return false;
  }
  std::vector<uint8_t> id_bytes;
  // The length has to be settled here because the copy below reads sixteen elements without a
  // test.
  if (!set_description::parse_hex(ids->text, id_bytes) || id_bytes.size() != 16)
    return at(ids->line, "id_table needs exactly 16 bytes in hex");
  for (int i = 0; i < 16; ++i) out.id_table[i] = id_bytes[i];

  const set_description::table* roms = d.find_table("roms");
  if (!roms) {
    error = d.path() + ": no [roms] table";
    return false;
  }
  if (roms->rows.size() != size_t(table_rows))
    return at(roms->line, "[roms] has " + std::to_string(roms->rows.size()) + " rows, the set has " +
                              std::to_string(table_rows) + " files");

  // Expected region of each row, in order.
  std::vector<uint32_t> expected;
  // Builds 36 entries: four of region 0, eight of region 1, none of region 2, and so on. The row
  // count was checked against table_rows, which equals this sum, so expected[i] below stays in
  // range.
  for (uint32_t r = 0; r < region_count; ++r)
    for (int k = 0; k < rows_per_region[r]; ++k) expected.push_back(r);

  int in_region = 0;
  for (size_t i = 0; i < roms->rows.size(); ++i) {
    const auto& row = roms->rows[i];
    if (row.fields.size() != 5)
      return at(row.line, "a row needs 5 fields: name crc32 region offset mode (found " +
                              std::to_string(row.fields.size()) + ")");
    rom_row r;
    r.name = row.fields[0];
    if (r.name.empty() || r.name.size() > 255 || r.name.find('/') != std::string::npos)
      return at(row.line, "bad file name \"" + set_description::shown(r.name) + "\"");
    if (!parse_crc(row.fields[1], r.crc32))
      return at(row.line, "the CRC-32 \"" + set_description::shown(row.fields[1]) + "\" isn't 8 hex digits");
    if (!parse_region(row.fields[2], r.region))
      return at(row.line, "unknown region \"" + set_description::shown(row.fields[2]) + "\"");
    if (!set_description::parse_u32(row.fields[3], r.offset))
      return at(row.line, "bad offset \"" + set_description::shown(row.fields[3]) + "\"");
    if (!set_description::parse_u32(row.fields[4], r.mode) || r.mode > 2)
      return at(row.line, "the mode must be 0, 1 or 2");
    if (r.region != expected[i])
      return at(row.line, std::string("this row should be in region ") + region_name(int(expected[i])) +
                              " (rows go by region, " + "4, 8, 0, 6, 4, 1, 4, 2, 4, 3 of them)");
    // Indexing by region is possible here because parse_region has already refused numbers outside
    // the table.
    if (r.mode != mode_of_region[r.region])
      return at(row.line, std::string("region ") + region_name(int(r.region)) + " takes mode " +
                              std::to_string(mode_of_region[r.region]));
    // Bounds the start of the file but not its end, since the length isn't known before the zip is
    // opened; place cuts what runs over.
    if (r.offset >= regions_table[r.region].size)
      return at(row.line, std::string("offset outside region ") + region_name(int(r.region)));
    // Position of this row within its region, counting from 0. The current row isn't pushed yet,
    // so back() is the previous one, and the test of i keeps it from being called on an empty
    // list.
    in_region = (i > 0 && out.rows.back().region == r.region) ? in_region + 1 : 0;
    // An odd position is the second file of a pair: if the first sits at 0x100000, this one must
    // sit at 0x100002. The first of each pair may start at another offset inside the region.
    if (r.mode == 0 && (in_region & 1) && r.offset != out.rows.back().offset + 2)
      return at(row.line, "a 16-bit pair's second file sits 2 bytes after the first");
    // The region has three rows, so three lanes are filled and bytes 3, 7, 11 and so on keep the
    // fill value.
    if (r.mode == 2 && r.offset != uint32_t(in_region))
      return at(row.line, "the byte-lane files sit at offsets 0, 1 and 2");
    out.rows.push_back(std::move(r));
  }
  // The whole description goes along so that later code can take its own keys from it, as the
  // board does for its game constants.
  out.description = d;
  return true;
}

std::string find_description(const std::string& zip_path, const std::vector<std::string>& folders) {
  std::vector<std::string> places{folder_of(zip_path)};
  places.insert(places.end(), folders.begin(), folders.end());
  for (const auto& f : places) {
    // An empty folder name would turn the path into "/zk2.set" and look in the root.
    if (f.empty()) continue;
    std::string p = f + "/" + description_file;
    if (file_exists(p)) return p;
  }
  return "";
}

result load(const std::string& zip_path, const std::vector<std::string>& folders) {
  result out;
  std::string path = find_description(zip_path, folders);
  if (path.empty()) {
    std::string where = folder_of(zip_path);
    for (const auto& f : folders) where += ", " + f;
    // Something of that name that isn't a file is said for what it is.
    std::vector<std::string> places{folder_of(zip_path)};
    places.insert(places.end(), folders.begin(), folders.end());
    if (const auto [p, kind] = first_not_a_file(places, description_file); !kind.empty()) {
      out.message = "The set description " + p + " is " + kind + ", not a file. The game needs two files side by " +
                    "side: the ROM set (zk2.zip) and its set description (" + description_file +
                    "), a text file that lists the files of the set and their CRC-32s.";
      return out;
    }
    out.message = std::string("Couldn't find the set description ") + description_file +
                  ". The game needs two files side by side: the ROM set (zk2.zip) and its set description (" +
                  description_file + "), which lists the files of the set and their CRC-32s. Put " + description_file +
                  " beside " + zip_path + " (looked in " + where + ").";
    return out;
  }
  set_description d;
  std::string error;
  table t;
  // The order matters: the table is read only from a description that parsed, and whichever step
  // fails leaves its text in the same error string.
  if (!d.read(path, error) || !read_table(d, t, error)) {
    out.message = "The set description is unusable: " + error + ".";
    return out;
  }
  result r = load(zip_path, t);
  // Anything of the map's name is for the board to read, or to say why not.
  const std::string map = folder_of(path) + "/zk2.map";
  if (file_exists(map) || !not_a_file(map).empty()) r.code_map = map;
  return r;
}

// A zip that can't be opened gives a result with no regions and no file records. Once it opens,
// all ten regions are returned at full size, even when files fail.
result load(const std::string& zip_path, const table& t) {
  result out;
  zip_archive zip;
  if (!zip.open(zip_path)) {
    out.message = "Couldn't read " + zip_path + " as a zip file.";
    return out;
  }
  out.regions.resize(region_count);
  // Filling comes before any file is placed, because place writes just the bytes a file covers.
  for (int r = 0; r < region_count; ++r) out.regions[r].assign(regions_table[r].size, regions_table[r].fill);
  out.id_table = t.id_table;
  out.description = t.description;

  std::vector<uint8_t> buffer;
  const auto& members = zip.members();
  bool failed = false;
  for (const auto& row : t.rows) {
    int status = loaded;
    const zip_member* m = nullptr;
    // A member that matches both CRC-32 and name wins. Failing that, the CRC-32 alone is enough,
    // so a renamed file still loads. Members aren't marked as used, so two rows with the same
    // contents can share one.
    for (const auto& z : members)
      if (z.crc32 == row.crc32 && z.name == row.name) {
        m = &z;
        break;
      }
    if (!m)
      for (const auto& z : members)
        if (z.crc32 == row.crc32) {
          m = &z;
          break;
        }
    if (!m) {
      // No member has the right contents at this point. One with the right name then means a
      // different version of the file, which is reported as wrong and not as missing.
      status = missing;
      for (const auto& z : members)
        if (z.name == row.name) status = wrong;
    } else if (zip.extract(*m, buffer) != zip_status::ok) {
      status = unreadable;
    } else if (row.region < uint32_t(region_count)) {
      place(out.regions[row.region], row.offset, row.mode, buffer);
    }
    if (status != loaded) {
      if (!failed) out.message = header_text;
      failed = true;
      out.message += " " + set_description::shown(row.name);
    }
    // Good and bad rows are both recorded, so files has one entry per row in table order.
    out.files.push_back(file_record{row.name, row.crc32, row.region, row.offset, status});
  }
  out.complete = !failed;
  return out;
}

}  // namespace romset
