// An X desktop of the test's own (Xvfb, no window manager), optionally with
// a font folder of its own, and what its screen shows. It doesn't reset
// when its last client goes, as a desktop in use never does.
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/png.h"
#include "support/child_process.h"

struct xvfb {
  pid_t pid = -1;
  std::string display;  // ":N"

  // Starts the server; `fonts` is a folder with fonts.dir for its font path,
  // beside the server's built-in fonts (and without one, only those: the
  // machine's own fonts are never on it).
  explicit xvfb(const std::string& fonts = "") {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // its display number on descriptor 3; its own group, with the keymap
    // compilers it starts
    pid = start_child({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset", "-fp",
                       fonts.empty() ? std::string("built-ins") : fonts + ",built-ins"},
                      {.pass_fd = fds[1], .group = true});
    ::close(fds[1]);
    // The server writes its display number once it listens.
    std::string said;
    pollfd p{fds[0], POLLIN, 0};
    while (pid > 0 && said.find('\n') == std::string::npos && ::poll(&p, 1, 60000) > 0) {
      char c[16];
      const ssize_t n = ::read(fds[0], c, sizeof c);
      if (n <= 0) break;
      said.append(c, size_t(n));
    }
    ::close(fds[0]);
    if (said.find('\n') != std::string::npos) display = ":" + said.substr(0, said.find('\n'));
  }
  xvfb(const xvfb&) = delete;
  xvfb& operator=(const xvfb&) = delete;
  ~xvfb() { stop_child(pid, 10); }
  bool ok() const { return !display.empty(); }

  // An X error (a window that closed between two calls is a BadWindow)
  // fails the call at hand, instead of ending the test program as Xlib's
  // own handler does.
  static int x_error(Display*, XErrorEvent*) { return 0; }
  static Display* open_display(const std::string& display) {
    XSetErrorHandler(x_error);
    return XOpenDisplay(display.c_str());
  }

  // A top-level window's name when it is mapped; false when it isn't, or
  // has no name, or is gone.
  static bool shown_name(Display* d, Window w, std::string& name) {
    XWindowAttributes a;
    XTextProperty text{};
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || !XGetWMName(d, w, &text) || !text.value)
      return false;
    name.assign(reinterpret_cast<const char*>(text.value), text.nitems);
    XFree(text.value);
    return true;
  }

  // The names of the top-level windows that are mapped.
  std::vector<std::string> windows() const {
    std::vector<std::string> out;
    Display* d = open_display(display);
    if (!d) return out;
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) {
      std::string name;
      for (unsigned i = 0; i < n; ++i)
        if (shown_name(d, kids[i], name)) out.push_back(name);
      if (kids) XFree(kids);
    }
    XCloseDisplay(d);
    return out;
  }
  bool shows(const std::string& name) const {
    for (const std::string& w : windows())
      if (w == name) return true;
    return false;
  }
  // Waits (the machine is shared: generously) until a window of that name
  // is shown, or no longer shown.
  bool wait_for(const std::string& name, bool shown, double seconds = 120) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (shows(name) != shown) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  // The screen as a PNG file.
  bool shot(const std::string& path) const {
    Display* d = open_display(display);
    if (!d) return false;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, DefaultRootWindow(d), &a)) {
      XCloseDisplay(d);
      return false;
    }
    XImage* im = XGetImage(d, DefaultRootWindow(d), 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    bool written = false;
    if (im) {
      std::vector<uint32_t> px(size_t(a.width) * size_t(a.height));
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
          px[size_t(y) * size_t(a.width) + size_t(x)] = uint32_t(XGetPixel(im, x, y)) | 0xFF000000u;
      written = write_png(path, px.data(), a.width, a.height, false);
      XDestroyImage(im);
    }
    XCloseDisplay(d);
    return written;
  }
};
