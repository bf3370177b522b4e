// (GoogleTest before Xlib, whose macros take its names)
#include <gtest/gtest.h>

#include "support/ci.h"
#include "support/xvfb.h"

namespace {

// A window that closes between the list of windows and the look at it (a
// message box going with its program) is left out of the list: the X error
// it brings ends neither the look nor the test program.
TEST(Xvfb, AWindowThatClosesUnderTheLookIsLeftOut) {
  ZK_SKIP_WITHOUT(on_path("Xvfb"), "Xvfb");
  const xvfb x;
  ASSERT_TRUE(x.ok());
  // In a child of its own: Xlib's own handler would end the program.
  const int code = in_child([&] {
    Display* d = xvfb::open_display(x.display);
    if (!d) return 2;
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 64, 64, 0, 0, 0);
    XStoreName(d, w, "Zorvak 2");
    XMapWindow(d, w);
    XSync(d, False);
    std::string name;
    if (!xvfb::shown_name(d, w, name) || name != "Zorvak 2" || !x.shows("Zorvak 2")) return 3;
    XDestroyWindow(d, w);
    XSync(d, False);
    if (xvfb::shown_name(d, w, name) || x.shows("Zorvak 2")) return 4;
    XCloseDisplay(d);
    return 0;
  });
  EXPECT_EQ(code, 0) << "1: the X error ended it, 2: no display, 3: the window wasn't seen, 4: the gone one was";
}

}  // namespace
