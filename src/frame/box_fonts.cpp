/*
 * Finds out which character sets the X11 box's fonts can draw, and whether a text fits in them.
 * x11_box_charsets forks a child, in which probe opens the display, makes the font set and pairs
 * its fonts with the sets listed in the locale's XLC_LOCALE file; the result comes back as text
 * through a pipe. The locale change and the X connection thus stay out of the calling process,
 * which can kill a child that hangs. draws then checks a text against that list, using holds for
 * each character.
 */
#include "frame/box_fonts.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace box_fonts {

namespace {

// The next code point of UTF-8 text at i (a bad byte reads as itself).
char32_t next_code(const std::string& t, size_t& i) {
  const unsigned char c = static_cast<unsigned char>(t[i]);
  const size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  // A stray continuation byte or a sequence cut off by the end of the text moves on by one byte,
  // so i advances on every call and the loop in draws ends.
  if (n == 1 || i + n > t.size()) {
    ++i;
    return c;
  }
  // The mask keeps the lead byte's payload: for E2 82 AC, n is 3 and the mask 0x0F, leaving 2; the
  // two six-bit steps then give 0x82 and 0x20AC.
  char32_t cp = c & (0xFF >> (n + 1));
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
  i += n;
  return cp;
}

// The character in an iconv encoding, empty when it has none.
std::string encoded(const char* encoding, char32_t c) {
  iconv_t cd = iconv_open(encoding, "UTF-32LE");
  // An encoding iconv doesn't know gives an empty result too, so holds answers false for it.
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  // The bytes are laid out low first by hand to match UTF-32LE whatever the host's byte order.
  char in[4] = {char(c & 0xFF), char(c >> 8 & 0xFF), char(c >> 16 & 0xFF), char(c >> 24 & 0xFF)};
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = sizeof in, ol = sizeof out;
  const size_t done = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (done == size_t(-1) || il != 0) return {};
  return std::string(out, size_t(op - out));
}

// The range of both bytes of a two-byte character in the EUC encodings.
bool high(unsigned char b) { return b >= 0xA1 && b <= 0xFE; }

}  // namespace

// `charset` is a set's name with an optional side, as in "ISO8859-1:GR". Without a colon the whole
// string is the name and the side is empty.
bool holds(const std::string& charset, char32_t c) {
  const size_t colon = charset.rfind(':');
  const std::string name = charset.substr(0, colon);
  const std::string side = colon == std::string::npos ? "" : charset.substr(colon + 1);
  if (name == "ISO10646-1") return true;
  // The right side holds the half-width katakana. The left side is ASCII without 0x5C and 0x7E,
  // where JIS X 0201 has the yen sign and the overline.
  if (name.rfind("JISX0201", 0) == 0)
    return side == "GR" ? c >= 0xFF61 && c <= 0xFF9F : c >= 0x20 && c < 0x7F && c != 0x5C && c != 0x7E;
  // The two-byte sets through their EUC forms.
  const char* euc = name.rfind("JISX0208", 0) == 0  ? "EUC-JP"
                    : name.rfind("KSC5601", 0) == 0 ? "EUC-KR"
                    : name.rfind("GB2312", 0) == 0  ? "EUC-CN"
                    : name.rfind("BIG5", 0) == 0    ? "BIG5"
                                                    : nullptr;
  if (euc) {
    const std::string e = encoded(euc, c);
    // This turns away ASCII, which takes one byte, and the three-byte JIS X 0212 characters of
    // EUC-JP. Half-width katakana take two bytes there, but their 0x8E lead fails high().
    if (e.size() != 2) return false;
    const unsigned char a = static_cast<unsigned char>(e[0]), b = static_cast<unsigned char>(e[1]);
    // Only the lead byte counts for Big5, whose second byte may lie in the ASCII range.
    return std::strcmp(euc, "BIG5") == 0 ? a >= 0xA1 : high(a) && high(b);
  }
  // One-byte sets: the left half is ASCII, the right half the set's own.
  if (side == "GL") return c >= 0x20 && c < 0x7F;
  std::string iconv_name = name;
  // Font set names differ from iconv's: ISO8859-15 becomes ISO-8859-15. Names not handled here go
  // to iconv unchanged.
  if (name.rfind("ISO8859-", 0) == 0) iconv_name = "ISO-8859-" + name.substr(8);
  if (name.rfind("TIS620", 0) == 0) iconv_name = "TIS-620";
  const std::string e = encoded(iconv_name.c_str(), c);
  // A byte below 0x80 belongs to the left half, so it doesn't count for this side.
  return e.size() == 1 && static_cast<unsigned char>(e[0]) >= 0x80;
}

// The order of `set` matters: the first set that holds a character decides, and if its font isn't
// loaded the text fails even when a later loaded set holds it too. Control characters are skipped,
// so an empty text passes with any list, while a printable character fails with an empty one.
bool draws(const std::vector<charset>& set, const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const char32_t c = next_code(text, i);
    if (c < 0x20 || c == 0x7F) continue;
    bool drawn = false;
    for (const charset& s : set)
      if (holds(s.name, c)) {
        drawn = s.loaded;
        break;
      }
    if (!drawn) return false;
  }
  return true;
}

std::vector<std::string> fontset_charsets(const std::string& xlc_locale) {
  // Words, comments left out.
  std::vector<std::string> words;
  std::istringstream lines(xlc_locale);
  for (std::string line; std::getline(lines, line);) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
  }
  std::vector<std::string> out;
  size_t i = 0;
  while (i < words.size() && words[i] != "XLC_FONTSET") ++i;
  // Without an XLC_FONTSET section i is already at the end and the list stays empty. The bound
  // leaves words[i + 1] valid throughout.
  for (; i + 1 < words.size(); ++i) {
    if (words[i] == "END" && words[i + 1] == "XLC_FONTSET") break;
    if (words[i] != "charset") continue;
    // Both forms are read: "charset NAME", and "charset { name NAME }", which adds the first name
    // before the closing brace.
    if (words[i + 1] != "{") {
      out.push_back(words[i + 1]);
      continue;
    }
    for (size_t k = i + 2; k + 1 < words.size() && words[k] != "}"; ++k)
      if (words[k] == "name") {
        out.push_back(words[k + 1]);
        break;
      }
  }
  return out;
}

namespace {

// The font names SDL's X11 box tries, in its order.
constexpr const char* k_box_fonts[] = {
    "-*-*-medium-r-normal--*-120-*-*-*-*-iso10646-1", "-*-*-medium-r-*--*-120-*-*-*-*-iso10646-1",
    "-misc-*-*-*-*--*-*-*-*-*-*-iso10646-1",          "-*-*-*-*-*--*-*-*-*-*-*-iso10646-1",
    "-*-*-medium-r-normal--*-120-*-*-*-*-iso8859-1",  "-*-*-medium-r-*--*-120-*-*-*-*-iso8859-1",
    "-misc-*-*-*-*--*-*-*-*-*-*-iso8859-1",           "-*-*-*-*-*--*-*-*-*-*-*-iso8859-1",
};

// A file that can't be opened reads as empty text, in which lookup finds nothing.
std::string file_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The second word of the first line of a locale.alias or locale.dir file
// whose first (or, for locale.dir, second) word is `key`.
std::string lookup(const std::string& table, const std::string& key, bool key_second) {
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string a, b;
    if (!(in >> a >> b)) continue;
    // The first word may carry a colon, as in "iso8859-1/XLC_LOCALE: en_US.ISO8859-1"; without it
    // the word serves as a path or a key.
    if (!a.empty() && a.back() == ':') a.pop_back();
    if (key_second ? b == key : a == key) return key_second ? a : b;
  }
  return {};
}

// The XLC_LOCALE file Xlib reads for a locale name.
std::string xlc_locale_of(const std::string& name) {
  const char* env = std::getenv("XLOCALEDIR");
  std::string dir = env && *env ? std::string(env) : std::string("/usr/share/X11/locale");
  // When XLOCALEDIR lists several directories, only the first is used.
  if (const size_t colon = dir.find(':'); colon != std::string::npos) dir.resize(colon);
  const std::string dirs = file_text(dir + "/locale.dir");
  std::string file = lookup(dirs, name, true);
  if (file.empty()) {
    // A name that locale.dir lacks is turned into its full name through locale.alias, then looked
    // up again.
    const std::string alias = lookup(file_text(dir + "/locale.alias"), name, false);
    if (!alias.empty()) file = lookup(dirs, alias, true);
  }
  return file.empty() ? std::string() : file_text(dir + "/" + file);
}

// The libX11 calls that probe needs, found at run time. After load() returns true every pointer is
// set, so the code using them doesn't test them; after false some may be null.
struct xlib {
  void* so = nullptr;
  Display* (*open)(const char*) = nullptr;
  int (*close)(Display*) = nullptr;
  XFontSet (*create)(Display*, const char*, char***, int*, char**) = nullptr;
  void (*free_set)(Display*, XFontSet) = nullptr;
  void (*free_list)(char**) = nullptr;
  char* (*locale_of)(XFontSet) = nullptr;
  int (*fonts_of)(XFontSet, XFontStruct***, char***) = nullptr;
  Bool (*property)(XFontStruct*, Atom, unsigned long*) = nullptr;
  Atom (*intern)(Display*, const char*, Bool) = nullptr;
  char* (*atom_name)(Display*, Atom) = nullptr;
  int (*free)(void*) = nullptr;
  bool load() {
    so = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!so) return false;
    open = reinterpret_cast<decltype(open)>(dlsym(so, "XOpenDisplay"));
    close = reinterpret_cast<decltype(close)>(dlsym(so, "XCloseDisplay"));
    create = reinterpret_cast<decltype(create)>(dlsym(so, "XCreateFontSet"));
    free_set = reinterpret_cast<decltype(free_set)>(dlsym(so, "XFreeFontSet"));
    free_list = reinterpret_cast<decltype(free_list)>(dlsym(so, "XFreeStringList"));
    locale_of = reinterpret_cast<decltype(locale_of)>(dlsym(so, "XLocaleOfFontSet"));
    fonts_of = reinterpret_cast<decltype(fonts_of)>(dlsym(so, "XFontsOfFontSet"));
    property = reinterpret_cast<decltype(property)>(dlsym(so, "XGetFontProperty"));
    intern = reinterpret_cast<decltype(intern)>(dlsym(so, "XInternAtom"));
    atom_name = reinterpret_cast<decltype(atom_name)>(dlsym(so, "XGetAtomName"));
    free = reinterpret_cast<decltype(free)>(dlsym(so, "XFree"));
    return open && close && create && free_set && free_list && locale_of && fonts_of && property && intern &&
           atom_name && free;
  }
};

// What a font really encodes, from its own properties ("ISO10646-1"), not
// from the name it was asked by (an alias may name another encoding); empty
// when it doesn't say.
std::string font_charset(const xlib& x, Display* d, XFontStruct* font) {
  const auto said = [&](const char* name) {
    unsigned long value = 0;
    // The property's value is an atom, not text, so its name is fetched from the server and has to
    // be released with XFree.
    if (!font || !x.property(font, x.intern(d, name, False), &value) || value == 0) return std::string();
    char* text = x.atom_name(d, Atom(value));
    std::string out = text ? std::string(text).substr(0, 64) : std::string();
    if (text) x.free(text);
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string registry = said("CHARSET_REGISTRY"), encoding = said("CHARSET_ENCODING");
  // One half alone can't identify an encoding; the empty result makes draws_set refuse the font.
  return registry.empty() || encoding.empty() ? std::string() : registry + "-" + encoding;
}

// Whether a font that encodes `real` draws the set `base` (its name without
// the side), whose bytes Xlib hands it as they are.
bool draws_set(const std::string& base, const std::string& real) {
  // Only case is evened out, as font_charset gives upper case: "iso8859-1" matches "ISO8859-1",
  // but a Unicode font offered for a JIS X 0208 set doesn't match.
  std::string upper = base;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  return !real.empty() && real == upper;
}

// In the child: the font set as the box makes it, as lines "name\t0|1".
std::string probe() {
  // This has to come before the font set is made, since XCreateFontSet works from the current
  // locale.
  std::setlocale(LC_ALL, "");  // the box's own locale
  xlib x;
  if (!x.load()) return {};
  Display* d = x.open(nullptr);
  if (!d) return {};
  XFontSet fs = nullptr;
  std::vector<std::string> missing;
  for (const char* name : k_box_fonts) {
    char** list = nullptr;
    int n = 0;
    char* def = nullptr;
    fs = x.create(d, name, &list, &n, &def);
    // Only the last attempt's missing sets count, so each try starts the list afresh; the names
    // are copied before Xlib's list is freed.
    missing.clear();
    for (int k = 0; k < n && list; ++k) missing.push_back(list[k]);
    if (list) x.free_list(list);
    if (fs) break;
  }
  std::string out;
  if (fs) {
    const char* locale = x.locale_of(fs);
    const std::vector<std::string> sets = fontset_charsets(xlc_locale_of(locale ? locale : ""));
    // The missing sets come in the locale's order, named without their side;
    // the fonts of the others in the same order.
    std::vector<bool> gone(sets.size());
    size_t m = 0, found = 0;
    for (size_t i = 0; i < sets.size(); ++i) {
      // Walks both lists in step. With the sets ISO8859-1:GL and JISX0208.1983-0:GL and only
      // JISX0208.1983-0 missing, the first is found and the second gone, so found is 1 and the
      // first font belongs to the first set.
      gone[i] = m < missing.size() && missing[m] == sets[i].substr(0, sets[i].rfind(':'));
      (gone[i] ? m : found) += 1;
    }
    XFontStruct** fonts = nullptr;
    char** names = nullptr;
    const int n = x.fonts_of(fs, &fonts, &names);
    // A set counts as drawn only when its font encodes it; fonts that don't
    // pair with the sets leave every set undrawn.
    size_t f = 0;
    for (size_t i = 0; i < sets.size(); ++i) {
      bool drawn = false;
      // The count has to match exactly, which also keeps f inside the fonts array, as f moves on
      // once for each set that isn't gone.
      if (!gone[i] && n >= 0 && size_t(n) == found && fonts) {
        drawn = draws_set(sets[i].substr(0, sets[i].rfind(':')), font_charset(x, d, fonts[f]));
        ++f;
      }
      out += sets[i] + (drawn ? "\t1\n" : "\t0\n");
    }
    // The font list and the locale name belong to the font set, so it is freed only after their
    // last use.
    x.free_set(d, fs);
  }
  x.close(d);
  return out;
}

}  // namespace

std::vector<charset> x11_box_charsets() {
  // No display, a failed pipe or fork, a timeout and a failed probe all end in the same empty
  // list.
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return {};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return {};
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal isn't sent for a parent that died before prctl ran; a changed parent id
    // shows that case.
    if (::getppid() != parent) ::_exit(1);
    // Nothing is written until probe has finished, so a child that crashes in it leaves the pipe
    // empty. Leaving through _exit skips the exit handlers and stdio buffers copied from the
    // parent.
    const std::string out = probe();
    for (size_t at = 0; at < out.size();) {
      const ssize_t n = ::write(fds[1], out.data() + at, out.size() - at);
      if (n <= 0) break;
      at += size_t(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  // A display that doesn't answer doesn't hold the box up for long.
  std::string said;
  // One deadline covers the whole exchange: the time left is worked out anew before each poll, so
  // output in small pieces can't extend it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) {
      ::kill(pid, SIGKILL);
      // A partial list would make later sets look absent, so it is thrown away.
      said.clear();
      break;
    }
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    // The end of the pipe shows only because the parent closed its own write end; otherwise each
    // run would last until the deadline.
    if (n <= 0) break;
    // Output beyond the limit is still read but dropped, so the child doesn't block on a full
    // pipe.
    if (said.size() < 65536) said.append(buf, size_t(n));
  }
  ::close(fds[0]);
  // Collects the child whether it exited or was killed, so no zombie stays; a signal that
  // interrupts the wait just repeats it.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  std::vector<charset> out;
  std::istringstream lines(said);
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    out.push_back({line.substr(0, tab), line.substr(tab + 1) == "1"});
  }
  return out;
}

}  // namespace box_fonts
