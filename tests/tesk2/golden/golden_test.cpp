// The board's emulated results stay bit-identical: each golden workload,
// run for some hundreds of frames on the interpreter and on native code,
// leaves the save states and samples whose hashes are checked in
// (board_hashes.txt, written by tools/boardload/boardgold).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>

#include "boardload/boardload.h"

namespace {

struct expected {
  uint64_t state, sound;
};

// Checkpoints by "workload mode frame".
const std::map<std::string, expected>& golden() {
  static const std::map<std::string, expected> g = [] {
    std::map<std::string, expected> out;
    for (const auto& w : boardload::hash_file("board_hashes.txt"))
      if (w.size() >= 5)
        out[w[0] + " " + w[1] + " " + w[2]] = {std::stoull(w[3], nullptr, 16), std::stoull(w[4], nullptr, 16)};
    return out;
  }();
  return g;
}

struct param {
  boardload::golden_case c;
  bool native;
  friend void PrintTo(const param& p, std::ostream* os) {
    *os << p.c.name() << (p.native ? " on native code" : " on the interpreter");
  }
};

class BoardGolden : public ::testing::TestWithParam<param> {};

TEST_P(BoardGolden, StatesAndSamplesMatchTheRecordedHashes) {
  const param& p = GetParam();
  const auto points = boardload::run_golden(p.c, p.native);
  ASSERT_EQ(points.size(), size_t(boardload::golden_frames / boardload::golden_every));
  for (const auto& point : points) {
    const std::string key = p.c.name() + " " + std::to_string(point.frame);
    auto it = golden().find(key);
    ASSERT_NE(it, golden().end()) << key << " is not in board_hashes.txt";
    EXPECT_EQ(boardload::hex64(point.state), boardload::hex64(it->second.state)) << key << ": the save state";
    EXPECT_EQ(boardload::hex64(point.sound), boardload::hex64(it->second.sound)) << key << ": the samples";
  }
}

std::vector<param> params() {
  std::vector<param> out;
  for (const auto& c : boardload::golden_cases())
    for (bool native : {false, true}) out.push_back({c, native});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Cases, BoardGolden, ::testing::ValuesIn(params()),
                         [](const ::testing::TestParamInfo<param>& i) {
                           std::string n = i.param.c.workload + (i.param.c.link_mode ? "_link" : "_bit") +
                                           (i.param.native ? "_native" : "_interpreter");
                           return n;
                         });

// The workloads exercise what they are for, so that matching hashes mean
// something: the busy board sends sound commands that key voices, runs the
// DSP, the frame interrupt and the effects program.
TEST(BoardWorkloads, TheBusyBoardKeepsEveryPartBusy) {
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "link mode" : "bit mode");
    boardload::options o;
    o.link_mode = link;
    o.sound = true;
    auto b = boardload::make_board("busy", o);
    ASSERT_TRUE(b);
    double peak = 0;
    for (int f = 0; f < 60; ++f) {
      b->run_frame();
      for (int16_t s : b->samples) peak = std::max(peak, std::abs(double(s)));
      b->samples.clear();
    }
    EXPECT_GE(b->read_dword(boardload::frames_word), 58u) << "frame interrupts";
    EXPECT_GT(b->read_dword(boardload::passes_word), 1000u);
    EXPECT_GT(b->dsp_cycles_total, 100000u);
    EXPECT_GE(b->uart_bytes_sent, 200) << "four sound commands a frame";
    int active = 0;
    for (int n = 0; n < 32; ++n) active += b->zavo->slot(n).active ? 1 : 0;
    EXPECT_GT(active, 4) << "voices keyed on";
    EXPECT_GT(peak, 100.0) << "they are heard";
    EXPECT_LT(peak, 30000.0) << "and not clipped, so that every sample counts";
    EXPECT_GT(b->zavo->dsp().step_count, 100) << "the effects program runs";
  }
}

}  // namespace
