// Save states: the blob's layout, round trips, incremental pages, the
// consistency check, and that no truncated or corrupted blob changes the
// board.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "tesk2/state/state_fuzz.h"

using namespace board_test;
using namespace i960_regs;

namespace {

// Offset where the variable part begins: a 24-byte header, then the memory regions, the last being
// luma RAM at 7372880 with 0x8000 bytes, which ends at 7405648.
constexpr size_t FIXED = 7405648;

// Copies through memcpy because offsets in the blob need not be aligned. The caller must keep `at
// + 4` within the vector.
uint32_t le32(const std::vector<uint8_t>& v, size_t at) {
  uint32_t x;
  std::memcpy(&x, v.data() + at, 4);
  return x;
}

using state_fuzz::busy_program;

// The board has not run yet. Once it does, its program changes work RAM, tile RAM and texture RAM
// 0 but leaves luma RAM alone, and the page tests below rely on that contrast.
std::unique_ptr<tesk2a> busy_board() {
  auto b = make_board(busy_program());
  return b;
}

// Equal blobs but for the header's generation field.
::testing::AssertionResult same_state(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const std::string d = state_fuzz::difference(a, b);
  if (!d.empty()) return ::testing::AssertionFailure() << d;
  return ::testing::AssertionSuccess();
}

TEST(StateFormat, FixedPartSectionsAndHeader) {
  auto b = busy_board();
  b->run_frame();
  EXPECT_EQ(b->fixed_state_size(), FIXED);
  EXPECT_EQ(b->paged_bytes(0), 0x10000u);
  EXPECT_EQ(b->paged_bytes(6), 0x200000u);
  EXPECT_EQ(b->paged_bytes(12), b->paged_bytes(8)) << "above 7 is the luma RAM";
  EXPECT_EQ(b->paged_base(9), b->luma_ram.data());
  std::vector<uint8_t> blob;
  std::vector<t2::StateSection> sections;
  // Read before the save, because saving writes the current generation into the header at byte 16
  // and then advances the board's own count by one.
  const int32_t gen = b->page_generation;
  b->save_state(blob, &sections);
  EXPECT_EQ(b->page_generation, gen + 1);
  EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "ZK2S");
  EXPECT_EQ(le32(blob, 4), 1u);
  EXPECT_EQ(le32(blob, 8), b->instance_id);
  EXPECT_EQ(le32(blob, 12), uint32_t(b->reset_count));
  EXPECT_EQ(le32(blob, 16), uint32_t(gen));
  EXPECT_EQ(le32(blob, 20), 0u);

  // Each offset is the one before it plus that region's size, starting after the 24-byte header:
  // work RAM lies at 24 + 0x40000 = 262168. A region that changes size therefore shifts the
  // offsets after it.
  const std::vector<std::pair<std::string, uint64_t>> regions = {
      {"ram 200000", 24},         {"work ram", 262168},       {"buffer ram", 1310744},    {"cpu control", 1441816},
      {"t2comm", 1441872},        {"backup ram", 1458256},    {"tile ram", 1474640},      {"char ram", 1540176},
      {"palette", 2064464},       {"colour tables", 2080848}, {"framebuffer a", 2130000}, {"framebuffer b", 2654288},
      {"texture ram 0", 3178576}, {"texture ram 1", 5275728}, {"luma ram", 7372880}};
  // The 15 memory regions, then eight more entries: i960, vqn, scheduler, fifos, board, eeprom,
  // uart and end.
  ASSERT_EQ(sections.size(), 15u + 8u);
  for (size_t i = 0; i < regions.size(); ++i) {
    EXPECT_EQ(sections[i].name, regions[i].first);
    EXPECT_EQ(sections[i].offset, regions[i].second) << regions[i].first;
  }
  // A name that is not found gives 0, which no section can have since the first starts at 24, so a
  // renamed section shows up as a wrong distance below.
  auto at = [&](const std::string& name) {
    for (const auto& s : sections)
      if (name == s.name) return s.offset;
    return uint64_t(0);
  };
  EXPECT_EQ(at("i960"), FIXED);
  // The same 503 is part of `rig::cores`; if this section changes size, that constant has to
  // follow or the mutations land on the wrong bytes.
  EXPECT_EQ(at("vqn") - at("i960"), 503u);
  EXPECT_EQ(at("scheduler") - at("vqn"), 19575u);
  // 33 timers, timer_seq, 4 clocks, run order, the flag, base time, 15 line queues, two u64.
  size_t lines = 0;
  // A queue takes 8 bytes even when empty, plus 4 for each entry, so this section's length depends
  // on the board's state and has to be summed here.
  for (const auto& q : b->line_queues) lines += 8 + 4 * q.size();
  // The fault tables below reuse these sums: the clocks start at 33 * 61 + 8 = 2021 and the run
  // order at 2021 + 4 * 34 = 2157, counted from the scheduler section.
  EXPECT_EQ(at("fifos") - at("scheduler"), 33u * 61 + 8 + 4 * 34 + 16 + 1 + 16 + lines + 16);
  EXPECT_EQ(at("eeprom") - at("board"), 99u);
  EXPECT_EQ(at("uart") - at("eeprom"), 181u);
  EXPECT_EQ(at("end") - at("uart"), 57u);
  // The "end" entry marks where the data stops and has no bytes of its own.
  EXPECT_EQ(at("end"), blob.size());
  EXPECT_EQ(std::string(sections.back().name), "end");
  // Work RAM as the board keeps it.
  EXPECT_EQ(le32(blob, 262168 + 0x100), le32(b->work_ram, 0x100));
}

// Saves after one frame, plays two more to record a future, then rewinds and plays the same two
// again. State that the blob failed to carry could make the two futures differ.
TEST(StateFormat, RoundTripAndTheSameFutureAfterALoad) {
  auto b = busy_board();
  b->run_frame();
  std::vector<uint8_t> a, later, again, future1, future2;
  b->save_state(a);
  b->run_frame();
  b->run_frame();
  b->save_state(future1);
  ASSERT_TRUE(b->load_state(a.data(), a.size())) << b->load_error();
  EXPECT_EQ(b->load_error(), "");
  b->save_state(again);
  EXPECT_TRUE(same_state(a, again));
  b->run_frame();
  b->run_frame();
  b->save_state(future2);
  EXPECT_TRUE(same_state(future1, future2)) << "the loaded state runs on exactly as the first time";
  // Into a fresh board of the same build.
  auto other = busy_board();
  ASSERT_TRUE(other->load_state(a.data(), a.size())) << other->load_error();
  other->save_state(later);
  // Starts at byte 20 because the header before it holds the instance id, reset count and
  // generation, which belong to the board that saved.
  EXPECT_EQ(std::memcmp(later.data() + 20, a.data() + 20, a.size() - 20), 0);
}

// The saves reuse one vector whose bytes are altered by hand, which the board cannot notice. An
// altered byte that survives a save shows that its page was skipped; one that is put right shows
// that it was copied.
TEST(StateFormat, IncrementalSavesCopyOnlyWrittenPages) {
  auto b = busy_board();
  b->run_frame();
  std::vector<uint8_t> v;
  b->save_state(v);
  const size_t tile = 1474640, luma = 7372880;
  // Bytes in the blob that a full copy would put back.
  v[tile + 0x2000] ^= 0xFF;  // a tile RAM page nobody writes
  v[luma + 5] ^= 0xFF;
  // Taken after the tampering, so it holds the altered bytes that the next save is expected to
  // leave alone.
  const auto stale = v;
  b->save_state(v);
  EXPECT_EQ(v[tile + 0x2000], stale[tile + 0x2000]) << "not copied again";
  EXPECT_EQ(v[luma + 5], stale[luma + 5]);
  // The board does not run between the two saves, so the whole fixed part must match except bytes
  // 16 to 19, the generation, which moves with each save.
  for (size_t i = 0; i < FIXED; ++i) {
    if (i < 16 || i >= 20) {
      ASSERT_EQ(v[i], stale[i]) << i;
    }
  }
  // A write stamps its page, and the next save copies that page.
  b->write_word(0x1000000 + 0x2000, 0x1234);
  b->save_state(v);
  // The low byte of 0x1234 comes first, so it replaces the altered byte. The luma byte lies in a
  // page without a write and stays altered.
  EXPECT_EQ(v[tile + 0x2000], 0x34);
  EXPECT_EQ(v[luma + 5], stale[luma + 5]);
  // Another board's save into the vector rewrites it whole, and so does this
  // board's after a reset.
  auto other = busy_board();
  other->save_state(v);
  // Nothing wrote luma RAM, so its true value is still 0. The byte is altered again before each of
  // the next two saves, and a 0 afterwards can come only from a full copy.
  EXPECT_EQ(v[luma + 5], 0);
  v[luma + 5] = 0x77;
  b->save_state(v);
  EXPECT_EQ(v[luma + 5], 0);
  v[luma + 5] = 0x77;
  b->reset();
  b->save_state(v);
  EXPECT_EQ(v[luma + 5], 0);
  // A longer vector is cut back.
  v.resize(v.size() + 100, 0xAB);
  b->save_state(v);
  std::vector<uint8_t> fresh;
  // Saving into an empty vector gives the reference length. The board has not run in between, so
  // the variable part is equally long in both.
  b->save_state(fresh);
  EXPECT_EQ(v.size(), fresh.size());
}

TEST(StateFormat, LoadingTheNewestOwnBlobCopiesNoPage) {
  auto b = busy_board();
  b->run_frame();
  std::vector<uint8_t> v;
  b->save_state(v);
  const auto counters = b->video;
  const uint64_t chars = b->char_changes;
  // The frame just run may have left these set. Clearing them first means that a flag seen after a
  // load was raised by that load.
  std::fill(b->dirty.begin(), b->dirty.end(), 0);
  b->tile_dirty = false;
  ASSERT_TRUE(b->load_state(v.data(), v.size()));
  EXPECT_EQ(std::memcmp(counters.ram_changes, b->video.ram_changes, sizeof counters.ram_changes), 0);
  EXPECT_EQ(b->char_changes, chars);
  EXPECT_FALSE(b->tile_dirty);
  // Another board's blob is compared page by page: only real changes count.
  auto other = busy_board();
  // Two frames against the first board's one give a different counter in g0, so the places the
  // program stores it to differ between the boards.
  other->run_frame();
  other->run_frame();
  std::vector<uint8_t> w;
  other->save_state(w);
  ASSERT_TRUE(b->load_state(w.data(), w.size()));
  // The change counter rises by one for the load as a whole.
  EXPECT_EQ(b->video.ram_changes[1], counters.ram_changes[1] + 1) << "texture RAM 0 differed";
  EXPECT_EQ(b->video.ram_changes[3], counters.ram_changes[3]) << "luma RAM did not";
  EXPECT_TRUE(b->tile_dirty);
  // The program stores at byte 0x10 of tile RAM, which is word 8. The flags cover 16-bit words, so
  // a page of 0x1000 bytes is words 0 to 0x7FF, and the whole page is marked although few of its
  // bytes differ.
  EXPECT_EQ(b->dirty[8], 1) << "the words of the page the program writes";
  EXPECT_EQ(b->dirty[0x7FF], 1);
  EXPECT_EQ(b->dirty[0x800], 0) << "the next page is the same in both";
}

// Each test gets its own rig, whose board is a frame past `blob`. A load that partly took effect
// would therefore show up as a difference from `now`.
struct Reject : ::testing::Test, state_fuzz::rig {
  ::testing::AssertionResult untouched() {
    // The qualifier is needed: this method hides the rig's method of the same name and would
    // otherwise call itself.
    const std::string d = rig::untouched();
    if (!d.empty()) return ::testing::AssertionFailure() << d;
    return ::testing::AssertionSuccess();
  }
  bool load(const std::vector<uint8_t>& v) { return b->load_state(v.data(), v.size()); }
};

TEST_F(Reject, HeaderFaults) {
  auto v = blob;
  // One byte less than the fixed part, the longest length that must be refused as too short.
  v.resize(FIXED - 1);
  EXPECT_FALSE(load(v));
  EXPECT_NE(b->load_error().find("shorter"), std::string::npos);
  v = blob;
  v[4] = 2;
  EXPECT_FALSE(load(v));
  EXPECT_NE(b->load_error().find("version"), std::string::npos);
  v = blob;
  v[0] = 'X';
  EXPECT_FALSE(load(v));
  EXPECT_FALSE(b->load_state(nullptr, 0));
  // A single check at the end is enough, since a change made by any of the refused loads above
  // would still be there.
  EXPECT_TRUE(untouched());
}

TEST_F(Reject, FieldFaults) {
  struct fault {
    const char* what;
    const char* section;
    size_t offset;
    uint8_t value;
    const char* why;
  };
  // Each row puts one out-of-range byte into an otherwise good blob. In a wider field the byte is
  // a high one: 1 in the second byte of the interrupt vector makes it at least 256. The offsets
  // count from the section's start and must follow its layout.
  const fault faults[] = {
      {"bus-stall flag 2", "i960", 480, 2, "i960 bus stall"},
      {"cache position above 0x1000000", "i960", 403, 0x02, "cache position"},
      {"interrupt vector 256", "i960", 469, 1, "immediate interrupt"},
      {"input line byte 2", "i960", 477, 2, "input lines"},
      {"burst of 5 words", "i960", 493, 5, "pending burst"},
      {"vqn stall flag 2", "vqn", 86, 2, "vqn stall"},
      {"vqn mask exponent 8", "vqn", 81, 8, "mask exponent"},
      {"timer flag 2", "scheduler", 56, 2, "scheduler timers"},
      {"run order 4", "scheduler", 33 * 61 + 8 + 4 * 34, 4, "run order"},
      {"geometrizer flag 2", "board", 72, 2, "geometrizer"},
      {"eeprom state 6", "eeprom", 140, 6, "eeprom state"},
      {"eeprom address 64", "eeprom", 157, 64, "eeprom address"},
      {"uart phase 4", "uart", 0, 4, "uart control phase"},
      {"uart divisor 2", "uart", 8, 2, "uart divisor"},
      {"uart bit count 11", "uart", 13, 11, "uart transmitter"},
      {"uart divider count at the divisor", "uart", 19, 1, "uart divider"},
      {"uart clock phase 2", "uart", 23, 2, "uart clock phase"},
      {"comm control 2", "uart", 55, 2, "communication control"},
  };
  for (const auto& f : faults) {
    auto v = blob;
    const size_t at = section(f.section) + f.offset;
    // Stops the test before the write below could go past the end of the vector.
    ASSERT_LT(at, v.size());
    v[at] = f.value;
    EXPECT_FALSE(load(v)) << f.what;
    // Checks the reason as well, so that a row whose offset has drifted onto another field does
    // not pass just because something was refused.
    EXPECT_NE(b->load_error().find(f.why), std::string::npos) << f.what << ": " << b->load_error();
    EXPECT_TRUE(untouched()) << f.what;
  }
  auto v = blob;
  v.push_back(0);
  EXPECT_FALSE(load(v));
  EXPECT_NE(b->load_error().find("left over"), std::string::npos);
  EXPECT_TRUE(untouched());
}

// These values are acceptable for their own fields but contradict other parts of the state, so
// they get past the range checks and must be caught by the check of the state as a whole.
TEST_F(Reject, ConsistencyCheck) {
  const size_t sched = section("scheduler");
  struct fault {
    const char* what;
    // Counted from the scheduler section when below 100000, and otherwise from the uart section
    // after taking 100000 off: 100000 + 36 + 15 is uart byte 51.
    size_t offset;
    int value;  // -1: add one
  };
  // A timer's record is 61 bytes, so 61 * 1 is the start of timer 1, and byte 56 of a record is
  // its enabled flag.
  const fault faults[] = {
      {"frame-start timer off", 61 * 1 + 56, 0},
      {"a timer due 8 s after base time", 61 * 1 + 15, 0x40},
      {"a period below 1 us", 61 * 1 + 32, 1},  // timer 1 is one-shot: period 0 -> 1 as
      {"a clock whose time is not its cycles", 33 * 61 + 8 + 0, -1},
      {"run order not a permutation", 33 * 61 + 8 + 4 * 34 + 4, 0},
      {"a link byte time far ahead", 100000 + 36 + 15, 1},
      {"a link base step far ahead", 100000 + 28 + 7, 1},
  };
  const size_t uart = section("uart");
  for (const auto& f : faults) {
    auto v = blob;
    uint8_t& byte = v[f.offset >= 100000 ? uart + f.offset - 100000 : sched + f.offset];
    // Adding one may wrap from 255 to 0, which still changes the byte.
    byte = f.value < 0 ? uint8_t(byte + 1) : uint8_t(f.value);
    EXPECT_FALSE(load(v)) << f.what;
    EXPECT_NE(b->load_error().find("inconsistent"), std::string::npos) << f.what << ": " << b->load_error();
    EXPECT_TRUE(untouched()) << f.what;
  }
  // Asks the check directly: it passes on the board as it stands and fails once the frame-start
  // timer is off.
  EXPECT_TRUE(b->state_sane());
  b->timers[tesk2a::T_FRAME_START].enabled = false;
  EXPECT_FALSE(b->state_sane());
}

TEST_F(Reject, EveryTruncationLeavesTheBoardUntouched) {
  int accepted = 0;
  // The test comes before the decrement, so the lengths run from one byte short of the whole blob
  // down to FIXED itself. Shorter ones are sampled on the next line.
  for (size_t n = blob.size(); n-- > FIXED;) accepted += b->load_state(blob.data(), n) ? 1 : 0;
  for (size_t n : {size_t(0), size_t(24), FIXED / 2, FIXED - 1}) accepted += b->load_state(blob.data(), n) ? 1 : 0;
  EXPECT_EQ(accepted, 0);
  EXPECT_TRUE(untouched());
}

TEST_F(Reject, CorruptedFieldsNeverPartlyLoad) {
  // A fixed seed and plain remainders give the same mutations on every run, so a failing index can
  // be reproduced.
  std::mt19937 rng(12345);
  const size_t first = FIXED, span = blob.size() - FIXED;
  int refused = 0, accepted = 0;
  std::set<std::string> reasons;
  // One copy is altered and repaired in each round, which avoids copying more than 7 MB two
  // thousand times.
  std::vector<uint8_t> v = blob;
  for (int i = 0; i < 2000; ++i) {
    // Kinds 0 and 3 flip bits, 1 writes up to four bytes of 0xFF, and 2 writes a value from 2 to
    // 255, which no 0-or-1 flag can hold. Kind 3 also moves the target to the header.
    const int kind = int(rng() % 4);
    // Most of the variable part is the DSP's memories, where any value is
    // good: three in four mutations go to the other fields.
    size_t at = first + rng() % span, len = 1;
    if (rng() % 4 != 0) at = field(rng());
    if (kind == 3) at = rng() % 24;  // the header
    // Must follow the choice of `at`: a position on the last byte leaves room for a length of 1,
    // not 4.
    if (kind == 1) len = std::min<size_t>(4, v.size() - at);
    const std::vector<uint8_t> kept(v.begin() + at, v.begin() + at + len);
    // XOR with 1 to 255 cannot leave the byte as it was, so this is a real change.
    if (kind == 0 || kind == 3)
      v[at] ^= uint8_t(1 + rng() % 255);
    else if (kind == 1)
      std::fill(v.begin() + at, v.begin() + at + len, 0xFF);
    else
      v[at] = uint8_t(2 + rng() % 254);
    bool ok = false;
    // No cycle count is passed, so an accepted state is not run here. Either way the board is back
    // at `now` before the next mutation.
    ASSERT_EQ(check(v.data(), v.size(), &ok), "") << "mutation " << i << " at " << at;
    if (ok) {
      ++accepted;
    } else {
      ++refused;
      reasons.insert(b->load_error());
    }
    std::copy(kept.begin(), kept.end(), v.begin() + at);
  }
  // Both outcomes must be common; a reader that refused everything, or took everything, would
  // otherwise pass the loop.
  EXPECT_GT(refused, 300);
  EXPECT_GT(accepted, 300);
  EXPECT_GE(reasons.size(), 15u) << "faults found in many fields";
  EXPECT_TRUE(untouched());
}

// The fuzz target's inputs, drawn at random: patches of up to 8 bytes,
// several at once, into whole blobs and into cut or lengthened ones (which
// are never accepted). Accepted states run a while.
TEST_F(Reject, FuzzDescriptionsKeepTheRule) {
  std::mt19937 rng(777);
  int refused = 0, accepted = 0;
  std::set<std::string> reasons;
  std::vector<uint8_t> in;
  const auto whole = blob;
  // Keeps 17 + (span - 1) within the 15 bits of the length field, and the cut within the variable
  // part.
  const size_t span = std::min<size_t>(blob.size() - fixed(), 0x7FFF - 17);
  for (int i = 0; i < 600; ++i) {
    in.clear();
    // A third of the inputs change the length. With the high bit set, 0 to 15 adds 1 to 16 bytes,
    // while 17 and up cuts by the value less 16. The value 16 would cut nothing and leave an
    // acceptable blob, so it is skipped.
    const unsigned len = i % 6 == 0   ? 0x8000u | unsigned(rng() % state_fuzz::description::spare)
                         : i % 6 == 3 ? 0x8000u | unsigned(17 + rng() % span)
                                      : 0;
    in.push_back(uint8_t(len));
    in.push_back(uint8_t(len >> 8));
    for (int p = 1 + int(rng() % 3); p-- > 0;) {
      const size_t n = 1 + rng() % 8;
      in.push_back(uint8_t(rng()));
      for (int k = 0; k < 3; ++k) in.push_back(uint8_t(rng()));
      // Stored as n - 1 because the description reads the length as one more than the low three
      // bits.
      in.push_back(uint8_t(n - 1));
      for (size_t k = 0; k < n; ++k) in.push_back(uint8_t(rng()));
    }
    bool ok = false;
    ASSERT_EQ(state_fuzz::run_one(*this, in.data(), in.size(), &ok), "") << "input " << i;
    // The description must have put every patched byte and the length back, or later inputs would
    // start from a damaged blob.
    ASSERT_EQ(blob, whole) << "input " << i << " left its patches";
    if (len) {
      ASSERT_FALSE(ok) << "input " << i << ": a blob of another length";
    }
    if (ok) {
      ++accepted;
    } else {
      ++refused;
      reasons.insert(b->load_error());
    }
  }
  // The 200 inputs of another length are all refused, so passing 250 also takes refusals caused by
  // patches alone.
  EXPECT_GT(refused, 250);
  EXPECT_GT(accepted, 150);
  EXPECT_GE(reasons.size(), 15u);
  // An empty description is the blob itself.
  bool ok = false;
  // With a size of 0 the null pointer is not read. The accepted state runs its cycles and the
  // board is then put back to `now`, which the last check confirms.
  EXPECT_EQ(state_fuzz::run_one(*this, nullptr, 0, &ok), "");
  EXPECT_TRUE(ok);
  EXPECT_TRUE(untouched());
}

TEST(StateLoad, AStoppedI960RunsAgainAfterALoad) {
  auto b = busy_board();
  b->run_frame();
  std::vector<uint8_t> v;
  b->save_state(v);
  // Set by hand after the save, so the load has something to clear.
  b->cpu.stopped = true;
  ASSERT_TRUE(b->load_state(v.data(), v.size()));
  EXPECT_FALSE(b->cpu.stopped);
  // A refused blob leaves even that flag as it was.
  b->cpu.stopped = true;
  v.push_back(1);
  EXPECT_FALSE(b->load_state(v.data(), v.size()));
  EXPECT_TRUE(b->cpu.stopped);
}

TEST(StateLoad, HistoriesPastTheRestoredFrameAreCut) {
  auto b = busy_board();
  b->run_frame();
  std::vector<uint8_t> v;
  b->save_state(v);
  const uint64_t at = b->frame_count;
  b->run_frame();
  b->run_frame();
  // Shows that the slot was filled before the load, so finding it empty afterwards means
  // something. A ring has 16 slots, picked by the low four bits of the frame number, and ~0 marks
  // an empty one.
  EXPECT_EQ(b->ring_a[(at + 1) & 15].frame, at + 1);
  // Puts 0x1234, low byte first, where the camera position is read from. After the load camera_x
  // must agree with what work RAM then holds, not with an older value.
  b->work_ram[0x3012] = 0x34;
  b->work_ram[0x3013] = 0x12;
  ASSERT_TRUE(b->load_state(v.data(), v.size()));
  EXPECT_EQ(b->ring_a[at & 15].frame, ~0ull);
  EXPECT_EQ(b->ring_a[(at + 1) & 15].frame, ~0ull);
  EXPECT_EQ(b->ring_b[(at + 1) & 15].frame, ~0ull);
  EXPECT_EQ(b->ring_a[(at - 1) & 15].frame, at - 1);
  EXPECT_EQ(b->camera_x, int16_t(b->work_ram[0x3012] | (b->work_ram[0x3013] << 8)));
}

// A state whose clocks lie far ahead of its timers (from another machine,
// or made to hang the board): each timer due before the state's time fires
// once, and the sound chip starts from the state's time with no backlog.
TEST(StateLoad, TimersFarBehindTheClockFireOnceAndTheSoundHasNoBacklog) {
  auto b = busy_board();
  b->run_frame();
  // 10^21 units of 10^-18 s, too large for 64 bits.
  const u128 ahead = u128(1000) * 1000000000000000000ull;  // 1000 s
  for (auto& c : b->cpus) {
    c.cycles += uint64_t(ahead / c.period);
    // Recomputed from the whole number of cycles, because a clock whose time is not cycles times
    // period is refused as inconsistent.
    c.local_time = u128(c.cycles) * c.period;
  }
  // The timers' due times are left alone, which puts them about 1000 s behind the state's time.
  b->base_time += ahead;
  ASSERT_TRUE(b->timers[tesk2a::T_SOUND_UPDATE].enabled);
  ASSERT_NE(b->timers[tesk2a::T_SOUND_UPDATE].period, 0u) << "a periodic timer";
  std::vector<uint8_t> v;
  b->save_state(v);
  auto other = busy_board();
  other->run_frame();
  // Drops what the first frame produced, so the count at the end covers the loaded state.
  other->samples.clear();
  ASSERT_TRUE(other->load_state(v.data(), v.size())) << other->load_error();
  for (const auto& t : other->timers) {
    // Loading must bring overdue timers up to the state's time; replaying each missed period would
    // fire a 20 ms timer 50000 times for 1000 s.
    if (t.enabled) {
      EXPECT_GE(t.expire, other->base_time);
    }
  }
  int updates = 0;
  other->timer_tap = [&](int t) { updates += t == tesk2a::T_SOUND_UPDATE; };
  other->run_frame();
  EXPECT_LE(updates, 2) << "a 20 ms timer in a 17 ms frame";
  EXPECT_GE(updates, 1);
  // The limit works out at 8820 entries.
  EXPECT_LT(other->samples.size(), 2u * 44100 / 10) << "the frame's samples, not 1000 s of them";
}

}  // namespace

namespace {

// The local-register cache holds four frames; deeper calls spill to memory
// and the position goes on counting, so such a state must load too.
TEST(StateLoad, DeepCallChainsLoad) {
  i960_asm a(CODE);
  a.ctrl("call", "f1");
  // Each routine calls the next and none returns; f6 makes no call and falls into the loop. The
  // entry call and the five from f1 to f5 leave the depth at 6.
  for (int i = 1; i <= 6; ++i) {
    a.label("f" + std::to_string(i));
    if (i < 6) a.ctrl("call", "f" + std::to_string(i + 1));
  }
  a.label("loop");
  a.reg("addo", i960_asm::lit(1), g0, g0);
  a.ctrl("b", "loop");
  auto b = make_board(a.finish());
  b->run_frame();
  // Makes sure the chain really went deeper than the cache before the state is saved.
  ASSERT_EQ(b->cpu.frame_depth, 6);
  std::vector<uint8_t> v, w;
  b->save_state(v);
  // This board runs another program and has made no such calls, so the depth of 6 seen after the
  // load must come from the blob.
  auto other = make_board(idle_program());
  ASSERT_TRUE(other->load_state(v.data(), v.size())) << other->load_error();
  EXPECT_EQ(other->cpu.frame_depth, 6);
  other->save_state(w);
  EXPECT_EQ(std::memcmp(v.data() + 24, w.data() + 24, v.size() - 24), 0);
}

}  // namespace
