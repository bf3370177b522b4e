/*
 * Checks a printf-like formatter whose values carry their own type, and a fatal error that jumps
 * to g_tarv_trap when one is set and throws std::runtime_error when it is null. The formatter runs
 * over a table of formats, values and expected texts. The fatal tests share the trap pointer, so
 * code that sets it saves the old value first and puts it back after the jump.
 */
#include "base/tarv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using A = tarv_fmt::arg;

struct fmt_case {
  const char* format;
  std::vector<A> args;
  const char* expect;
};

TEST(tarv_fmt, conversions) {
  // The value's type decides the width, not the format: -1 as an int prints eight f's with %x,
  // while the int64_t prints sixteen digits. Missing values count as 0 or 0.0. An unknown letter
  // is printed and still uses up a value, so "%y%d" with 1 and 2 gives "y2".
  const fmt_case cases[] = {
      {"%05.1f", {A(3.14159)}, "003.1"},
      {"%08x", {A(255u)}, "000000ff"},
      {"%lu %zu", {A(7u), A(8u)}, "7 8"},
      {"%x", {A(-1)}, "ffffffff"},
      {"%d", {A(-1)}, "-1"},
      {"%x", {A(int64_t(-5000000000LL))}, "fffffffed5fa0e00"},
      {"%s", {A(42)}, "42"},
      {"%s", {A("text")}, "text"},
      {"%-6s|", {A("ab")}, "ab    |"},
      {"%5s|", {A(42)}, "42|"},  // width dropped for a number
      {"abc%", {A(7)}, "abc7"},
      {"100%%", {}, "100%"},
      {"%y%d", {A(1), A(2)}, "y2"},
      {"%d %s %f", {}, "0 0 0.000000"},
      {"%d", {A(2.9)}, "2"},
      {"%u", {A(3.7)}, "3"},
      {"%f", {A(3)}, "3.000000"},
      {"%f", {A(3u)}, "3.000000"},
      {"%c%c", {A(int('o')), A(int('k'))}, "ok"},
      {"%p", {A(0x1234u)}, "1234"},
      {"%llX", {A(0xabcdu)}, "ABCD"},
      {"%+d", {A(5)}, "+5"},
      {"%#o", {A(8u)}, "010"},
      {"%*d", {A(12)}, "12"},     // no width argument is ever read
      {"%.*f", {A(1.5)}, "2"},    // '*' dropped: "%.f"
      {"%hhd", {A(300)}, "300"},  // length letters are skipped
      {"%d", {A(int64_t(INT64_MIN))}, "-9223372036854775808"},
      {"%d", {A(NAN)}, "0"},
  };
  for (const auto& c : cases) {
    std::string got = tarv_fmt::format(c.format, c.args.data(), c.args.size());
    EXPECT_EQ(got, c.expect) << "format " << c.format;
  }
}

TEST(tarv_fmt, long_conversion_is_cut_at_255) {
  std::string s = tarv_format("%300d", 1);
  EXPECT_EQ(s.size(), 255u);
}

TEST(tarv_fmt, variadic_helper_and_null_text) {
  EXPECT_EQ(tarv_format("%s=%d", "a", 3), "a=3");
  // The cast makes the null a text argument, which prints as nothing.
  EXPECT_EQ(tarv_format("%s", static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(tarv_format("plain"), "plain");
}

// A CPU-like run: saves the trap, installs its own, restores it.
bool run_with_trap(void (*body)()) {
  std::jmp_buf trap;
  // Set before setjmp and not changed after it, so its value is still defined when longjmp comes
  // back here.
  std::jmp_buf* saved = g_tarv_trap;
  bool stopped = false;
  if (setjmp(trap) == 0) {
    g_tarv_trap = &trap;
    body();
  } else {
    stopped = true;
  }
  g_tarv_trap = saved;
  return stopped;
}

TEST(tarv_fatal, throws_without_trap) {
  // With a trap left over from another test, tarv_fatal would jump instead of throwing.
  ASSERT_EQ(g_tarv_trap, nullptr);
  try {
    tarv_fatal("bad thing");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "bad thing");
  }
}

TEST(tarv_fatal, message_newline) {
  testing::internal::CaptureStderr();
  EXPECT_THROW(tarv_fatal("one\n"), std::runtime_error);
  EXPECT_THROW(tarv_fatal("two"), std::runtime_error);
  EXPECT_THROW(tarv_fatal(""), std::runtime_error);
  // A newline is added only where the message lacks one, so "one\n" and "two" both end in a single
  // one.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "fatal: one\nfatal: two\nfatal: \n");
}

TEST(tarv_fatal, traps_nest_and_restore) {
  testing::internal::CaptureStderr();
  // Static because a lambda that converts to a plain function pointer can't capture. It is reset
  // below since it keeps its value if the test is repeated.
  static int reached;
  reached = 0;
  bool outer = run_with_trap([] {
    // an inner CPU stops; the outer run goes on under its own trap
    bool inner = run_with_trap([] { tarv_fatal("inner"); });
    // Reached only if the inner jump landed in the inner run and the outer trap was put back.
    reached = inner ? 1 : -1;
    tarv_fatal("outer");
  });
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(outer);
  EXPECT_EQ(reached, 1);
  EXPECT_EQ(g_tarv_trap, nullptr);
  EXPECT_THROW(tarv_fatal("after"), std::runtime_error);
}

TEST(tarv_fatal, traps_are_per_thread) {
  testing::internal::CaptureStderr();
  std::jmp_buf trap;
  std::jmp_buf* saved = g_tarv_trap;
  bool main_trapped = false;
  // volatile: set after the setjmp and read after the longjmp
  volatile bool thread_threw = false;
  if (setjmp(trap) == 0) {
    g_tarv_trap = &trap;
    std::thread t([&] {
      // this thread has no trap although the main thread has one
      try {
        tarv_fatal("other thread");
      } catch (const std::runtime_error&) {
        thread_threw = true;
      }
    });
    // The join puts the other thread's write to thread_threw before the checks at the end.
    t.join();
    tarv_fatal("main thread");
  } else {
    main_trapped = true;
  }
  g_tarv_trap = saved;
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(thread_threw);
  EXPECT_TRUE(main_trapped);
}

}  // namespace
