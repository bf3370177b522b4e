// The second board's ROM sets: finding ROMs by CRC-32, laying them out, the
// set description and the loader's messages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/files.h"
#include "base/set_description.h"
#include "base/zip/zip_writer.h"
#include "support/temp_folder.h"
#include "wkz/romset.h"

namespace {

using wkz::game;
namespace rs = wkz::romset;

// The same size and seed give the same bytes on every run, so a test can compare what was loaded
// with a freshly made ROM. Bytes come from bits 16 to 23 of the state, because the low bits of
// such a generator repeat quickly.
std::vector<uint8_t> rom(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    v[i] = uint8_t(x >> 16);
  }
  return v;
}

// One buffer shared by every crc_text call: the returned text lasts only until the next call, so
// copy or append it first, and don't call crc_text twice in one expression without copying.
char hex8[16];
const char* crc_text(const std::vector<uint8_t>& d) {
  std::snprintf(hex8, sizeof hex8, "%08x", test_zip::crc(d));
  return hex8;
}

// A made-up set: two BIOS candidates, the second game's ten ROMs and the
// Zuvel game's seven, with their description.
struct made_set {
  // The seeds differ across the whole set (1, 2, 10 to 19, 30 to 35, 40), so that a CRC-32 points
  // to one ROM.
  std::vector<uint8_t> bios_a = rom(rs::bios_size, 1), bios_b = rom(rs::bios_size, 2);
  std::vector<std::vector<uint8_t>> pello, zuvel;
  made_set() {
    pello.push_back(rom(0x100000, 10));
    for (uint32_t k = 0; k < 9; ++k) pello.push_back(rom(0x400000, 11 + k));
    zuvel.push_back(rom(0x80000, 30));
    for (uint32_t k = 0; k < 5; ++k) zuvel.push_back(rom(0x400000, 31 + k));
    zuvel.push_back(rom(0x200000, 40));
  }
  // Rows follow the vectors' order, and that order matters: BIOS candidates are tried from the
  // top, and a game row's position decides where its ROM goes.
  std::string description() const {
    std::string d = "set = wkz\n[bios]\nbios-a.bin " + std::string(crc_text(bios_a)) + "\n";
    d += "bios-b.bin " + std::string(crc_text(bios_b)) + "\n[zkpello]\n";
    for (size_t i = 0; i < pello.size(); ++i) d += "p" + std::to_string(i) + ".bin " + crc_text(pello[i]) + "\n";
    d += "[zkzuvel]\n";
    for (size_t i = 0; i < zuvel.size(); ++i) d += "z" + std::to_string(i) + ".bin " + crc_text(zuvel[i]) + "\n";
    return d;
  }
  std::vector<test_zip::entry> pello_entries() const {
    std::vector<test_zip::entry> e;
    for (size_t i = 0; i < pello.size(); ++i) e.push_back({"p" + std::to_string(i) + ".bin", pello[i], false});
    return e;
  }
  std::vector<test_zip::entry> zuvel_entries() const {
    std::vector<test_zip::entry> e;
    for (size_t i = 0; i < zuvel.size(); ++i) e.push_back({"z" + std::to_string(i) + ".bin", zuvel[i], false});
    return e;
  }
};

// Built on the first call and shared by the tests, since it holds about 60 MB. It is const, so a
// test damages the copies that pello_entries() or zuvel_entries() return.
const made_set& the_set() {
  static const made_set s;
  return s;
}

// Replaces a zip already at that path, which several tests rely on. A failed ASSERT_TRUE returns
// from this helper only; the calling test records the failure and goes on.
void write_zip(const std::string& path, const std::vector<test_zip::entry>& entries) {
  const auto bytes = test_zip::build(entries);
  ASSERT_TRUE(write_file_atomic(path, bytes.data(), bytes.size()));
}

struct folder_with_set {
  temp_folder dir;
  // Only the second BIOS candidate goes into the zip, so the name load reports shows which one it
  // took. With false there is no wkzbios.zip, and the BIOS has to come from the game's own zip.
  folder_with_set(bool bios_zip = true) {
    const made_set& s = the_set();
    put_file(dir / "wkz.set", s.description());
    if (bios_zip) write_zip(dir / "wkzbios.zip", {{"bios-b.bin", s.bios_b, true}});
    write_zip(dir / "zkpello.zip", s.pello_entries());
  }
};

TEST(WkzRomset, LaysTheSetOut) {
  const made_set& s = the_set();
  folder_with_set f;
  const rs::result r = rs::load(f.dir.path, game::zkpello, "");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_TRUE(r.message.empty());
  EXPECT_EQ(r.bios_name, "bios-b.bin");  // the only candidate in the folder
  ASSERT_EQ(r.bios.size(), rs::bios_size);
  EXPECT_EQ(r.bios[0], s.bios_b[1]);
  EXPECT_EQ(r.bios[1], s.bios_b[0]);
  ASSERT_EQ(r.game_rom.size(), rs::game_rom_size);
  EXPECT_TRUE(r.eeprom_default.empty());
  // The program ROM on the odd bytes of the first 2 MB, straight at 2 and 3 MB.
  for (uint32_t i : {0u, 1u, 0xFFFFFu}) {
    // The last index gives 1 + 2 * 0xFFFFF = 0x1FFFFF, the final byte of the first 2 MB; the even
    // bytes between stay zero.
    EXPECT_EQ(r.game_rom[1 + 2 * i], s.pello[0][i]);
    EXPECT_EQ(r.game_rom[2 * i], 0);
    EXPECT_EQ(r.game_rom[0x200000 + i], s.pello[0][i]);
    EXPECT_EQ(r.game_rom[0x300000 + i], s.pello[0][i]);
  }
  // Data ROMs 4 MB apart from 12 MB, each word byte-swapped.
  EXPECT_EQ(r.game_rom[0xC00000], s.pello[1][1]);
  EXPECT_EQ(r.game_rom[0xC00001], s.pello[1][0]);
  // p9 is the ninth data ROM: 0xC00000 + 8 * 0x400000 = 0x2C00000. The swap puts its last byte,
  // 0x3FFFFF, at the even address just before the end.
  EXPECT_EQ(r.game_rom[0x2C00000 + 0x3FFFFE], s.pello[9][0x3FFFFF]);
  // Nothing is placed at 4 MB, where the gap before the data ROMs begins, so it reads as zero.
  EXPECT_EQ(r.game_rom[0x400000], 0);
}

TEST(WkzRomset, BiosInTheGameZipAndOtherNames) {
  const made_set& s = the_set();
  folder_with_set f(false);
  auto e = s.pello_entries();
  e[3].name = "renamed.bin";  // matched by CRC, not by name
  e.push_back({"bios-a.bin", s.bios_a, false});
  write_zip(f.dir / "zkpello.zip", e);
  const rs::result r = rs::load(f.dir.path, game::zkpello, "");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.bios_name, "bios-a.bin");
  EXPECT_EQ(r.bios[0], s.bios_a[1]);
}

TEST(WkzRomset, BiosChoice) {
  const made_set& s = the_set();
  folder_with_set f;
  // The first candidate is present only at the wrong size: the next one serves.
  std::vector<uint8_t> short_a(s.bios_a.begin(), s.bios_a.end() - 2);
  test_zip::entry a{"bios-a.bin", short_a, true};
  // The entry claims the full ROM's CRC-32, so a search by CRC finds it and only the size, two
  // bytes short, can rule it out.
  a.set_crc = true, a.crc = test_zip::crc(s.bios_a);
  write_zip(f.dir / "wkzbios.zip", {a, {"bios-b.bin", s.bios_b, true}});
  rs::result r = rs::load(f.dir.path, game::zkpello, "");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.bios_name, "bios-b.bin");
  // Asking for a candidate by name turns the fallback off: bios-b.bin is there and good, yet the
  // load fails and the message names the one asked for.
  r = rs::load(f.dir.path, game::zkpello, "bios-a.bin");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "no WK-Z BIOS found in wkzbios.zip (bios-a.bin)");
  // An empty zip is still a valid zip, so the complaint is about the BIOS and not about the file
  // format.
  write_zip(f.dir / "wkzbios.zip", {});
  r = rs::load(f.dir.path, game::zkpello, "");
  EXPECT_EQ(r.message, "no WK-Z BIOS found in wkzbios.zip");
}

TEST(WkzRomset, WrongAndMissingRoms) {
  const made_set& s = the_set();
  folder_with_set f;
  // Each change damages one entry, and the message must name the row from the description, even
  // when that entry is gone from the zip. The absurd size (nearly 4 GB) and offset (nearly 2 GB)
  // must end in the same message.
  struct damage {
    const char* what;
    std::function<void(std::vector<test_zip::entry>&)> change;
    std::string message;
  } cases[] = {
      {"missing", [](auto& e) { e.erase(e.begin() + 4); }, "missing or wrong: p4.bin in zkpello.zip"},
      {"data that doesn't match its CRC",
       [](auto& e) {
         // Keeping the good CRC in the entry while one bit of the data flips means the lookup
         // succeeds, so only a check of the data itself can catch it.
         e[2].set_crc = true;
         e[2].crc = test_zip::crc(the_set().pello[2]);
         e[2].data[100] ^= 1;
       },
       "missing or wrong: p2.bin in zkpello.zip"},
      {"a huge declared size", [](auto& e) { e[7].set_size = true, e[7].size = 0xFFFFFFF0u; },
       "missing or wrong: p7.bin in zkpello.zip"},
      {"a stored member reaching past the end", [](auto& e) { e[9].set_offset = true, e[9].offset = 0x7FFFFFF0u; },
       "missing or wrong: p9.bin in zkpello.zip"},
  };
  for (const auto& c : cases) {
    // A fresh copy each round keeps one case's damage out of the next.
    auto e = s.pello_entries();
    c.change(e);
    write_zip(f.dir / "zkpello.zip", e);
    const rs::result r = rs::load(f.dir.path, game::zkpello, "");
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.message, c.message) << c.what;
  }
  std::remove((f.dir / "zkpello.zip").c_str());
  EXPECT_EQ(rs::load(f.dir.path, game::zkpello, "").message, "can't read zkpello.zip");
  put_file(f.dir / "zkpello.zip", "not a zip at all, just some text");
  EXPECT_EQ(rs::load(f.dir.path, game::zkpello, "").message, "zkpello.zip isn't a zip");
  // Both zips are now plain text, and the message names the BIOS one: its error is reported ahead
  // of the game zip's.
  put_file(f.dir / "wkzbios.zip", "neither is this one");
  EXPECT_EQ(rs::load(f.dir.path, game::zkpello, "").message, "wkzbios.zip isn't a zip");
}

TEST(WkzRomset, DoubleSizeProgramThroughItsFirstHalf) {
  const made_set& s = the_set();
  folder_with_set f;
  auto e = s.zuvel_entries();
  // Despite the name, the second half is not a repeat: z0 is followed by 512 KB of other bytes, so
  // the CRC-32 of the whole doesn't match the row and only that of the first half does.
  std::vector<uint8_t> twice = s.zuvel[0];
  const auto tail = rom(twice.size(), 99);
  twice.insert(twice.end(), tail.begin(), tail.end());
  e[0].data = twice;
  write_zip(f.dir / "zkzuvel.zip", e);
  const rs::result r = rs::load(f.dir.path, game::zkzuvel, "");
  ASSERT_TRUE(r.ok) << r.message;
  // Placed on the odd bytes twice over, and straight at 2 and 3 MB.
  EXPECT_EQ(r.game_rom[1 + 2 * 0x7FFFF], s.zuvel[0][0x7FFFF]);
  // 512 KB on odd bytes fills 1 MB, up to 0xFFFFF, so the second copy starts at 0x100001.
  EXPECT_EQ(r.game_rom[0x100001], s.zuvel[0][0]);
  EXPECT_EQ(r.game_rom[0x200000 + 5], s.zuvel[0][5]);
  EXPECT_EQ(r.game_rom[0x280000], 0);  // cut to 512 KB
  // z6 starts at 24 MB, byte-swapped like the others. Five 4 MB ROMs laid from 12 MB would have
  // put it at 32 MB, so this game's layout differs from zkpello's.
  EXPECT_EQ(r.game_rom[0x1800001], s.zuvel[6][0]);
  // The grondel set isn't described: a message, not a crash.
  EXPECT_EQ(rs::load(f.dir.path, game::grondel, "").message, "wkz.set has no [grondel] table");
}

TEST(WkzRomset, Identify) {
  const made_set& s = the_set();
  folder_with_set f;
  // The results are 1 for a zip with only a BIOS, 2 for one with the game's ROMs, with or without
  // a BIOS, and 0 for anything else, including another game's ROMs and files that can't be read as
  // a zip.
  EXPECT_EQ(rs::identify(f.dir / "wkzbios.zip", game::zkpello), 1);
  EXPECT_EQ(rs::identify(f.dir / "zkpello.zip", game::zkpello), 2);
  auto e = s.pello_entries();
  e.push_back({"bios-a.bin", s.bios_a, false});
  write_zip(f.dir / "both.zip", e);
  EXPECT_EQ(rs::identify(f.dir / "both.zip", game::zkpello), 2);
  EXPECT_EQ(rs::identify(f.dir / "zkpello.zip", game::zkzuvel), 0);
  write_zip(f.dir / "empty.zip", {});
  EXPECT_EQ(rs::identify(f.dir / "empty.zip", game::zkpello), 0);
  // The extra zips now in the folder don't disturb a normal load.
  EXPECT_EQ(rs::load(f.dir.path, game::zkpello, "").ok, true);
  put_file(f.dir / "text.zip", "hello");
  EXPECT_EQ(rs::identify(f.dir / "text.zip", game::zkpello), 0);
  EXPECT_EQ(rs::identify(f.dir / "nothing.zip", game::zkpello), 0);
}

TEST(WkzRomset, Descriptions) {
  // No zips are ever put here, so each description error has to be reported without any ROM being
  // found.
  temp_folder dir;
  rs::result r = rs::load(dir.path, game::zkpello, "");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("couldn't find the set description \"wkz.set\""), std::string::npos) << r.message;
  // A folder or a FIFO of that name is said for what it is, and never waited on.
  for (const bool fifo : {false, true}) {
    temp_folder d;
    const std::string p = d / "wkz.set";
    if (fifo)
      ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    else
      std::filesystem::create_directories(p);
    // Opening a FIFO for reading blocks until something writes to it, so a loader that opened the
    // path before checking its type would hang here.
    const std::string said = rs::load(d.path, game::zkpello, "").message;
    // rfind with position 0 tests only the start of the message, so more text may follow.
    EXPECT_EQ(said.rfind("the set description " + p + (fifo ? " is a FIFO" : " is a folder") + ", not a file", 0), 0u)
        << said;
  }
  struct bad {
    std::string text, message;
  } cases[] = {
      {"[bios]\na 00000000\n", "no \"set = wkz\" line"},
      {"set = zk2\n", "line 1: this describes the set \"zk2\", not \"wkz\""},
      {"set = wkz\n[zkpello]\n", "no [bios] table"},
      {"set = wkz\n[bios]\na 0000000g\n", "line 3: the CRC-32 \"0000000g\" isn't 8 hex digits"},
      {"set = wkz\n[bios]\na 00000000 7\n", "line 3: a row needs 2 fields: name crc32 (found 3)"},
      {"set = wkz\n[bios]\na 00000000\n", "no [zkpello] table"},
      {"set = wkz\n[bios]\na 00000000\n[zkpello]\nx 00000000\n", "line 4: [zkpello] has 1 rows, it needs 10"},
      {"set = wkz\n[bios]\n"
       "a 00000000\na 00000000\na 00000000\na 00000000\na 00000000\na 00000000\na 00000000\n",
       "[bios] has 7 rows, it needs 1 to 6"},
  };
  for (const auto& c : cases) {
    put_file(dir / "wkz.set", c.text);
    r = rs::load(dir.path, game::zkpello, "");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
  }
}

TEST(WkzRomset, CodeMaps) {
  // Either step can fail, and both leave their message in the same string.
  auto read = [](const std::string& text, rs::tables& t, std::string& error) {
    set_description d;
    return d.parse(text, "wkz.set", error) && rs::read_tables(d, t, error);
  };
  std::string pello_rows;
  for (int k = 0; k < 10; ++k) pello_rows += "r" + std::to_string(k) + " 00000000\n";
  const std::string base = "set = wkz\n[bios]\na 00000000\n[zkpello]\n" + pello_rows;
  rs::tables t;
  std::string error;
  ASSERT_TRUE(read(base + "[zkpello_entries]\n0x06000C00 0x06000C10\n0x06082A02\n"
                          "[zkpello_boot_entries]\n0x06000C00\n[grondel_entries]\n0x06001000\n",
                   t, error))
      << error;
  // A row may hold several addresses; they are joined in the order written.
  EXPECT_EQ(t.entries[int(game::zkpello)], (std::vector<uint32_t>{0x06000C00, 0x06000C10, 0x06082A02}));
  EXPECT_EQ(t.boot_entries[int(game::zkpello)], std::vector<uint32_t>{0x06000C00});
  EXPECT_EQ(t.entries[int(game::grondel)], std::vector<uint32_t>{0x06001000});
  EXPECT_TRUE(t.entries[int(game::zkzuvel)].empty());
  // t still holds the earlier addresses, so this shows that reading a description without entry
  // tables clears them.
  ASSERT_TRUE(read(base, t, error));
  EXPECT_TRUE(t.entries[int(game::zkpello)].empty());
  struct bad {
    std::string table, message;
  } cases[] = {
      {"[zkpello_entries]\n0x06000C01\n",
       "line 16: the address \"0x06000C01\" isn't an even address in 0x06000000-0x060FFFFF"},
      {"[zkpello_entries]\n0x06100000\n", "line 16: the address \"0x06100000\" isn't an even address"},
      {"[zkpello_entries]\n0x05FFFFFE\n", "isn't an even address"},
      {"[zkpello_entries]\nsix\n", "line 16: the address \"six\" isn't a number"},
      {"[zkpello_boot_entries]\n0x06000C10 0x06000C10\n",
       "line 16: the address \"0x06000C10\" isn't above the one before it"},
  };
  // The cases step just outside each rule: an odd address, the first one past the range, the last
  // even one below it, a word, and a repeat, since addresses must strictly rise.
  for (const bad& c : cases) {
    EXPECT_FALSE(read(base + c.table, t, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
