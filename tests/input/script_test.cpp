/*
 * Runs text scripts of timed input through loading and applying. Loading turns lines into events,
 * commands and shots kept by frame; applying a frame writes four port bytes in which a pressed
 * control is a cleared bit. Lines such as press, wait and at move a frame position, so expected
 * frames are sums of durations. Applying uses events up, so the order of the calls within a test
 * matters.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "input/input_script.h"

namespace {

struct applied {
  uint8_t b[4];
};

// The bytes start at zero, so an idle port reading 0xFF shows that apply wrote it.
applied at(input_script& s, uint64_t frame) {
  applied a{};
  s.apply(frame, a.b);
  return a;
}

TEST(Script, PressHoldReleaseAndApply) {
  input_script s;
  std::string err;
  // A press without a number lasts 6 frames and moves the position along, so the hold lands at 6
  // and the release at 6 + 60 = 66. Words after the number are ignored.
  ASSERT_TRUE(
      s.load_text("# a start\n"
                  "press p1punch\n"        // 0..6
                  "hold p1left  # held\n"  // at 6
                  "wait 60\r\n"            // CR LF
                  "release p1left\n"       // at 66
                  "at 100\n"
                  "press p1guard+p1punch+p1kick 2 extra words\n"  // 100..102
                  "press in1:08+sw:ff 0\n"                        // 102, same frame
                  "shot title\n"
                  "shot title_again\n"
                  "readyoff\n"
                  "wait 5\n"
                  "readyon\n"
                  "at 10\n"
                  "press coin1\n",  // 10..16, given after frame 100
                  "t.txt", err))
      << err;
  // The end is the furthest frame reached, 100 + 2 + 5 = 107, not the 16 where the last line
  // stops.
  EXPECT_EQ(s.end_frame, 107u);
  ASSERT_EQ(s.commands.size(), 2u);
  EXPECT_EQ(s.commands.find(102)->second, "readyoff");
  EXPECT_EQ(s.commands.find(107)->second, "readyon");
  EXPECT_EQ(s.shots.count(102), 2u);
  EXPECT_EQ(s.shots.lower_bound(102)->second, "title");
  EXPECT_EQ(std::next(s.shots.lower_bound(102))->second, "title_again");

  EXPECT_EQ(at(s, 0).b[1], 0xFE);
  EXPECT_EQ(at(s, 5).b[1], 0xFE);
  EXPECT_EQ(at(s, 6).b[1], 0x7F);  // punch released, left held
  EXPECT_EQ(at(s, 10).b[0], 0xFE);
  EXPECT_EQ(at(s, 16).b[0], 0xFF);
  EXPECT_EQ(at(s, 65).b[1], 0x7F);
  EXPECT_EQ(at(s, 66).b[1], 0xFF);
  applied a = at(s, 100);
  // Guard, punch and kick clear the low three bits: 0xFF - 0x07 = 0xF8.
  EXPECT_EQ(a.b[1], 0xF8);
  a = at(s, 102);  // pressed and released within the frame
  EXPECT_EQ(a.b[1], 0xFF);
  EXPECT_EQ(a.b[3], 0xFF);
  // Events are used once: an earlier frame writes the current state.
  a = at(s, 0);
  EXPECT_EQ(a.b[0], 0xFF);
  EXPECT_EQ(a.b[1], 0xFF);
}

TEST(Script, EventsKeepFileOrderWithinAFrame) {
  input_script s;
  std::string err;
  // Events are ordered by frame, and ties keep file order: the sw release falls at 3 + 2 = 5,
  // level with the hold, and stays behind it.
  ASSERT_TRUE(s.load_text("at 5\nhold in1:08\nat 3\npress sw:ff 2\n", "t", err)) << err;
  ASSERT_EQ(s.events.size(), 3u);
  // Frame 5: the hold given first, then the release of the press at 3.
  EXPECT_EQ(s.events[1].frame, 5u);
  EXPECT_TRUE(s.events[1].press);
  EXPECT_EQ(s.events[1].port, 1);
  EXPECT_EQ(s.events[2].port, 3);
  EXPECT_FALSE(s.events[2].press);
  const std::string path = std::string(::testing::TempDir()) + "script_events.txt";
  ASSERT_TRUE(s.write_events(path));
  std::ifstream f(path);
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Each line holds the frame, the port name, the mask in hex, then 1 for a press or 0 for a
  // release.
  EXPECT_EQ(all, "3 sw ff 1\n5 in1 08 1\n5 sw ff 0\n");
  std::remove(path.c_str());
  EXPECT_FALSE(s.write_events("/nonexistent-folder/x.txt"));
}

TEST(Script, ErrorLines) {
  // Messages count lines from 1, blank ones included, and quote the line with its comment cut but
  // the space before it kept. 18446744073709551616 is 2^64, one past the largest uint64_t.
  const struct {
    const char* text;
    const char* error;  // "" when it loads
  } cases[] = {
      {"# only comments\n\n   \n", ""},
      {"at 10 # then a comment\n", ""},
      {"at ten\n", "f.txt:1: can't read \"at ten\""},
      {"\nwait\n", "f.txt:2: can't read \"wait\""},
      {"press\n", "f.txt:1: can't read \"press\""},
      {"press p1jump\n", "f.txt:1: can't read \"press p1jump\""},
      {"hold in4:01\n", "f.txt:1: can't read \"hold in4:01\""},
      {"hold in1\n", "f.txt:1: can't read \"hold in1\""},
      {"hold in1:zz\n", "f.txt:1: can't read \"hold in1:zz\""},
      {"release p1up+\n", "f.txt:1: can't read \"release p1up+\""},
      {"jump 5\n", "f.txt:1: can't read \"jump 5\""},
      {"shot\n", "f.txt:1: can't read \"shot\""},
      // A count after the controls that is not a number is an error, not 0.
      {"press p1punch soon\n", "f.txt:1: can't read \"press p1punch soon\""},
      {"press p1guard + p1punch # spaced\n", "f.txt:1: can't read \"press p1guard + p1punch \""},
      {"wait 18446744073709551616\n", "f.txt:1: can't read \"wait 18446744073709551616\""},
      // Screenshot names are file names, not paths.
      {"shot ../../etc/x\n", "f.txt:1: can't read \"shot ../../etc/x\""},
      {"shot a/b\n", "f.txt:1: can't read \"shot a/b\""},
      {"shot a\\b\n", "f.txt:1: can't read \"shot a\\b\""},
      {"shot ..\n", "f.txt:1: can't read \"shot ..\""},
      {"shot fight-1_end\n", ""},
      {"Press p1punch\n", "f.txt:1: can't read \"Press p1punch\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    input_script s;
    std::string err;
    EXPECT_EQ(s.load_text(c.text, "f.txt", err), *c.error == 0);
    EXPECT_EQ(err, c.error);
  }
  input_script empty;
  std::string err;
  ASSERT_TRUE(empty.load_text("# nothing\n", "f", err));
  applied a = at(empty, 0);
  for (uint8_t v : a.b) EXPECT_EQ(v, 0xFF);
}

TEST(Script, LoadsAFile) {
  const std::string path = std::string(::testing::TempDir()) + "script_test.zk2s";
  {
    // Binary mode keeps the CR LF as written, and the inner block closes the stream so the bytes
    // are flushed before load reads them.
    std::ofstream f(path, std::ios::binary);
    f << "at 2\r\npress start1+p2right 3\r\n";
  }
  input_script s;
  std::string err;
  ASSERT_TRUE(s.load(path, err)) << err;
  EXPECT_EQ(s.end_frame, 5u);
  EXPECT_EQ(at(s, 2).b[0], 0xEF);
  // The press holds through frame 4 and ends at 2 + 3 = 5.
  EXPECT_EQ(at(s, 4).b[2], 0xBF);
  EXPECT_EQ(at(s, 5).b[2], 0xFF);
  std::remove(path.c_str());
  EXPECT_FALSE(s.load(path, err));
  EXPECT_EQ(err, "can't read " + path);
}

}  // namespace
