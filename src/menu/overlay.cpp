// Toasts, the notice card, the banner, the frame-rate label, the net panel,
// the versus screen and the language switch.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "menu/menu.h"
#include "menu/menu_backend.h"
#include "tr/tr.h"

namespace {
// Fills the overlay document with messages and readouts, and paints the versus screen's backdrop
// through the SDL renderer. The notice, banner, frame rate and net setters keep their last content
// and leave the elements alone when it has not changed. Toast, notice and versus screen compete
// for space: place_note decides from their stored state what shows, and moves messages into the
// menu page where that page takes them. toast only stores how long a message has to run, so
// toast_clock must be called regularly to start and end it. show_versus sets the text and times
// that draw_versus reads for its fade.
constexpr std::string_view k_flag_codes =
    "ad ae af ag ai al am ao aq ar as at au aw ax az ba bb bd be bf bg bh bi bj bl bm bn bo bq br bs bt bv bw by bz "
    "ca cc cd cf cg ch ci ck cl cm cn co cp cr cu cv cw cx cy cz de dg dj dk dm do dz ec ee eg eh er es et eu fi fj "
    "fk fm fo fr ga gb gd ge gf gg gh gi gl gm gn gp gq gr gs gt gu gw gy hk hm hn hr ht hu ic id ie il im in io iq "
    "ir is it je jm jo jp ke kg kh ki km kn kp kr kw ky kz la lb lc li lk lr ls lt lu lv ly ma mc md me mf mg mh mk "
    "ml mm mn mo mp mq mr ms mt mu mv mw mx my mz na nc ne nf ng ni nl no np nr nu nz om pa pc pe pf pg ph pk pl pm "
    "pn pr ps pt pw py qa re ro rs ru rw sa sb sc sd se sg sh si sj sk sl sm sn so sr ss st sv sx sy sz tc td tf tg "
    "th tj tk tl tm tn to tr tt tv tw tz ua ug um un us uy uz va vc ve vg vi vn vu wf ws xk xx ye yt za zm zw";

// A cell is `width` dp or as wide as its text, where the text is set larger
// than its dp size (small windows, a language's long labels).
std::string cell(const std::string& label, const std::string& value, int width, const std::string& cls) {
  // Label and value are escaped here, so callers pass plain text. cls goes into the attribute as
  // it is and must be a literal class list.
  std::string m = "<div class=\"c " + cls + "\" style=\"min-width: " + std::to_string(width) + "dp;\">";
  if (!label.empty()) m += "<span class=\"l\">" + menu_escape(label) + "</span>";
  m += "<span class=\"v\">" + menu_escape(value) + "</span></div>";
  return m;
}

// The buffer holds 31 characters and a terminator; snprintf cuts anything longer. The format must
// take exactly one double.
std::string fmt(const char* f, double v) {
  char b[32];
  std::snprintf(b, sizeof b, f, v);
  return b;
}
}  // namespace

// ------------------------------------------------------------------ toast

void game_menu::toast(const std::string& text, double seconds) {
  // Without an overlay document nothing is stored either, so the message is dropped, not kept for
  // later.
  Rml::ElementDocument* o = backend->overlay_doc;
  if (!o) return;
  if (auto* t = by_id(o, "toast"))
    t->SetInnerRML(text.empty() ? std::string() : "<span>" + menu_escape(text) + "</span>");
  // Forgetting the translatable line makes this a plain-text toast, which set_language leaves as
  // it is. toast_line puts its line back after this call.
  toast_text = text;
  toast_said = tr::line();
  // The time does not start here: toast_until stays 0 and toast_left holds the seconds until
  // toast_clock finds the toast free to show. An empty text gets no time at all, whatever was
  // passed in.
  toast_until = 0;
  toast_left = text.empty() ? 0 : seconds;
  place_note(true);
}

// The line is stored after toast, since toast clears toast_said. Keeping it as a line, not only as
// text, lets set_language word it again while it is up.
void game_menu::toast_line(const tr::line& line, double seconds) {
  toast(line.str(), seconds);
  if (!toast_text.empty()) toast_said = line;
}

// Runs the toast's time in three steps: pause under a notice or versus screen, start or resume
// once nothing covers it, and clear it at the end. At most one of toast_until (a running end time
// in milliseconds) and toast_left (seconds in hand) is nonzero, and each step moves the time from
// one to the other.
void game_menu::toast_clock(uint64_t now) {
  // The key is title, sub and small joined by line breaks, so two bare breaks mean that all three
  // are empty and no notice is up.
  bool notice = notice_key != "\n\n";
  bool vs = versus_until != 0;
  if ((vs || notice) && toast_until) {
    // Saves what is left: with an end at 5000 and now at 3200, 1.8 seconds stay in hand. A toast
    // already due keeps 0.01 seconds instead of 0, because the start below needs a value above 0
    // and would otherwise leave the text up with no end.
    toast_left = toast_until > now ? double(toast_until - now) / 1000.0 : 0.01;
    toast_until = 0;
  }
  bool in_page = shown && is_screen_page() && pages.back().notes_in_page;
  // With the menu open, a waiting toast starts only if the top page shows notes itself; otherwise
  // it waits for the menu to close. A toast already running is not paused by opening the menu.
  if (toast_left > 0 && !notice && !vs && (!shown || in_page)) {
    toast_until = now + uint64_t(toast_left * 1000.0);
    toast_left = 0;
  }
  // An empty text clears the toast; the 4 has no effect, as toast gives an empty text no time.
  if (toast_until && now >= toast_until) toast("", 4);
}

void game_menu::set_notice(const std::string& title, const std::string& sub, const std::string& small) {
  Rml::ElementDocument* o = backend->overlay_doc;
  if (!o) return;
  std::string key = title + "\n" + sub + "\n" + small;
  // Callers can repeat the same notice freely: rewriting the markup would build the card's
  // elements again each time.
  if (key == notice_key) return;
  notice_key = key;
  if (auto* n = by_id(o, "notice")) {
    std::string m;
    if (!title.empty()) {
      m = "<div class=\"card\"><div class=\"spin\"></div><div class=\"title\">" + menu_escape(title) + "</div>";
      if (!sub.empty()) m += "<div class=\"sub\">" + menu_escape(sub) + "</div>";
      if (!small.empty()) m += "<div class=\"small\">" + menu_escape(small) + "</div>";
      m += "</div>";
    }
    n->SetInnerRML(m);
    n->SetProperty("visibility", title.empty() ? "hidden" : "visible");
  }
  // Runs last because it has the final word on visibility: it hides the card again when the page
  // shows the notice in its own note line.
  place_note(true);
}

void game_menu::set_banner(const std::string& title, const std::string& sub, const std::string& key) {
  Rml::ElementDocument* o = backend->overlay_doc;
  if (!o) return;
  std::string k = title + "\n" + sub + "\n" + key;
  if (k == banner_key) return;
  banner_key = k;
  auto* b = by_id(o, "banner");
  if (!b) return;
  // True for one byte that is neither letter nor digit, such as "+", which gets its own class. A
  // sign of several UTF-8 bytes does not count. The cast keeps bytes above 127 in the range
  // isalnum accepts.
  bool sign = key.size() == 1 && !std::isalnum((unsigned char)key[0]);
  std::string m;
  if (!title.empty()) {
    m = "<div class=\"in\"><div class=\"title\">" + menu_escape(title);
    if (!key.empty())
      m += std::string("<span class=\"button\"><span class=\"k") + (sign ? " sign" : "") + "\">" + menu_escape(key) +
           "</span></span>";
    m += "</div>";
    if (!sub.empty()) m += "<div class=\"sub\">" + menu_escape(sub) + "</div>";
    m += "</div>";
  }
  b->SetInnerRML(m);
  b->SetProperty("visibility", title.empty() ? "hidden" : "visible");
  // Over the versus screen's foot the banner takes the bar's lower line.
  if (auto* vs = by_id(o, "vs")) vs->SetClass("banner", !title.empty() && notice_key == "\n\n");
}

// Settles which message is visible and where. On the overlay, a toast yields to a versus screen
// and to a notice; on a page with its own note line both overlay messages are hidden and the page
// shows one of them. Without force, the call returns early while the four flags and the texts are
// as before.
void game_menu::place_note(bool force) {
  Rml::ElementDocument* o = backend->overlay_doc;
  if (!o) return;
  bool in_page = shown && is_screen_page() && pages.back().notes_in_page;
  bool notice = notice_key != "\n\n";
  bool vs = versus_until != 0;
  bool toast_shown = !vs && !notice && !in_page && !toast_text.empty();
  // Four digits for the flags, then the texts. A new condition that affects the placement must be
  // added to this key, or unforced calls will miss its change.
  std::string key;
  key += in_page ? '1' : '0';
  key += toast_shown ? '1' : '0';
  key += notice ? '1' : '0';
  key += vs ? '1' : '0';
  key += toast_text + "\n" + notice_key;
  // Setters that have just rewritten an element pass force, since the key may be equal although
  // the element's visibility was set anew.
  if (!force && key == placement_key) return;
  placement_key = key;
  if (auto* t = by_id(o, "toast")) t->SetProperty("visibility", toast_shown ? "visible" : "hidden");
  if (auto* b = by_id(o, "banner")) {
    // The two classes exclude each other: a notice sets "low", and "vs" applies only when no
    // notice is up.
    b->SetClass("low", notice);
    b->SetClass("vs", vs && !notice);
  }
  // The banner key starts with the title, so a line break in first place means an empty title and
  // no banner.
  if (auto* v = by_id(o, "vs")) v->SetClass("banner", banner_key[0] != '\n' && !notice);
  if (auto* n = by_id(o, "notice")) n->SetProperty("visibility", !notice || in_page ? "hidden" : "visible");
  if (in_page && backend->screen_doc) {
    std::string note;
    bool from_notice = false;
    // On the page the order is reversed: the toast goes before the notice, which comes back once
    // the toast has ended.
    if (!toast_text.empty()) {
      note = toast_text;
    } else if (notice) {
      // Takes title and sub back out of the joined key and drops the small line. For
      // "Waiting\nRoom 4\n" the breaks are at 7 and 14, so sub is the 6 characters from 8 and the
      // note reads "Waiting: Room 4".
      size_t a = notice_key.find('\n');
      size_t b = notice_key.find('\n', a + 1);
      std::string sub = notice_key.substr(a + 1, b - a - 1);
      note = notice_key.substr(0, a);
      if (!sub.empty()) note += ": " + sub;
      from_notice = true;
    }
    if (auto* pn = by_id(backend->screen_doc, "pagenote")) {
      pn->SetInnerRML(note.empty() ? std::string() : "<span>" + menu_escape(note) + "</span>");
      pn->SetClass("on", !note.empty());
      pn->SetClass("notice", !note.empty() && from_notice);
    }
    // Note and help text take turns: the help is hidden while a note is up.
    if (auto* ph = by_id(backend->screen_doc, "pagehelp")) ph->SetProperty("display", note.empty() ? "block" : "none");
  }
}

void game_menu::set_fps(const std::string& text) {
  Rml::ElementDocument* o = backend->overlay_doc;
  // Returning on equal text spares the document a new layout for a label that is set often with
  // the same value.
  if (!o || text == fps_text) return;
  fps_text = text;
  if (auto* f = by_id(o, "fps")) f->SetInnerRML(menu_escape(text));
}

// ------------------------------------------------------------------ net panel

// Names are cut by characters (UTF-8 sequences), never inside one.
std::string game_menu::shorten_name(const std::string& n) {
  // Ten characters pass whole; from eleven on, the first nine and an ellipsis are kept. The cut is
  // noted at the start of the tenth character but used only when an eleventh turns up, so
  // "ABCDEFGHIJ" stays and "ABCDEFGHIJK" becomes "ABCDEFGHI…".
  size_t chars = 0, cut = 0;
  for (size_t i = 0; i < n.size(); ++i) {
    // In UTF-8 the bytes after the first of a sequence have the top bits 10, so skipping them
    // counts each character once and leaves cut on a first byte.
    if ((static_cast<unsigned char>(n[i]) & 0xC0) == 0x80) continue;  // a continuation byte
    if (++chars == 10) cut = i;
    if (chars > 10) return n.substr(0, cut) + "\xE2\x80\xA6";
  }
  return n;
}

// Returns the panel's markup and its class list as a pair for show_net. Players get connection
// cells and, on request, a second row of details; spectators get a watcher count and the score.
// Both end in the cell for who plays next.
std::pair<std::string, std::string> game_menu::net_markup(const net_cells& c, bool mono) {
  const std::string dot = mono ? "\xE2\x97\x8F" : "\xE2\x80\xA2";
  // Capped so that the number has at most five digits and the cell stays narrow; ping is held to
  // four digits in the same way.
  int watchers = std::min(c.watchers, 99999);
  std::string m;
  // Shared by both layouts; gives nothing when no next player is named.
  auto tail = [&] {
    std::string t;
    if (!c.next.empty())
      t += cell(tr::get(tr::ROOM2_TAG_NEXT), shorten_name(c.next), 150, c.next_me ? "next me" : "next");
    return t;
  };
  if (!c.spectating) {
    m = "<div class=\"row\"><div class=\"c name\" style=\"min-width: 118dp;\"><span class=\"v\">" +
        menu_escape(shorten_name(c.name)) + "</span><span class=\"dot\">" + dot + "</span></div>";
    // While the connection is interrupted one wide cell replaces ping, delay and rollbacks, and
    // the details row is left out too.
    if (c.interrupted) {
      m += cell("", tr::get(tr::CELL_INTERRUPTED), 222, "lost");
    } else {
      m += cell(tr::get(tr::CELL_PING), std::to_string(std::min(c.ping, 9999)), 86, "");
      m += cell(tr::get(tr::CELL_DELAY), std::to_string(c.delay), 76, "");
      m += cell(tr::get(tr::CELL_RB), std::to_string(c.rollbacks), 50, "");
    }
    m += cell("", tr::get(c.relay ? tr::CELL_RELAY : tr::CELL_DIRECT), 78, c.relay ? "via relay" : "via direct");
    if (c.watchers > 0) m += cell(tr::get(tr::CELL_WATCHING), std::to_string(watchers), 112, "eye");
    m += tail() + "</div>";
    if (c.details && !c.interrupted) {
      m += "<div class=\"row two\">";
      m += cell(tr::get(tr::CELL_JITTER), fmt("%.0f", c.jitter), 92, "");
      m += cell(tr::get(tr::CELL_RB_AVG), fmt("%.1f", c.rollback_avg), 92, "");
      // The plus flag prints the sign for positive values as well, so 0.5 reads "+0.5" and the
      // direction is clear.
      m += cell(tr::get(tr::CELL_AHEAD), fmt("%+.1f", c.ahead), 86, "");
      m += cell(tr::get(tr::CELL_FRAME), fmt("%.1f", c.frame), 92, "");
      m += "</div>";
    }
    // An interruption overrides the quality, which may still hold a good value. Otherwise 0 or
    // less is good, 1 is fair and anything higher is poor.
    const char* q = c.interrupted    ? "cells poor"
                    : c.quality <= 0 ? "cells good"
                    : c.quality == 1 ? "cells fair"
                                     : "cells poor";
    return {m, q};
  }
  std::string title = c.watchers > 0 ? tr::fill(tr::CELL_WATCHING_N, {{"n", std::to_string(watchers)}})
                                     : std::string(tr::get(tr::CELL_WATCHING));
  m = "<div class=\"row\"><div class=\"c name\" style=\"min-width: 166dp;\"><span class=\"v\">" + menu_escape(title) +
      "</span><span class=\"dot\">" + dot + "</span></div>";
  if (!c.score.empty()) m += cell("", c.score, 220, "mid");
  m += tail() + "</div>";
  // A spectator's panel knows two grades only: any quality above 0 shows as fair.
  return {m, c.quality <= 0 ? "cells good" : "cells fair"};
}

void game_menu::set_net(const net_cells& c) {
  auto mc = net_markup(c, backend->mono_font);
  show_net(mc.first, mc.second);
}

// Plain-text form of the panel: the "plain" class in place of "cells" tells the style sheet which
// layout it has. An empty text empties the panel, dot included.
void game_menu::set_net(const std::string& text, int quality) {
  std::string m = text.empty() ? std::string() : "<span class=\"dot\"></span>" + menu_escape(text);
  show_net(m, quality <= 0 ? "plain good" : quality == 1 ? "plain fair" : "plain poor");
}

void game_menu::show_net(const std::string& markup, const std::string& classes) {
  if (!backend->overlay_doc) return;
  // The classes are part of the key, so a change of quality alone still gets through.
  std::string key = markup + "\n" + classes;
  if (key == net_key) return;
  net_key = key;
  if (auto* n = by_id(backend->overlay_doc, "net")) {
    n->SetInnerRML(markup);
    // Replaces the element's whole class list, which removes the former grade; a class added
    // elsewhere would be lost here.
    n->SetClassNames(classes);
  }
}

// ------------------------------------------------------------------ versus

std::string game_menu::versus_flag(const std::string& code) {
  if (code.size() != 2) return std::string();
  // Setting bit 0x20 turns an ASCII capital into its small letter: "US" becomes "us". Letters that
  // are small already do not change.
  std::string lc{char(code[0] | 0x20), char(code[1] | 0x20)};
  // Steps by 3, two letters and one space, so the table must keep exactly one space between codes,
  // also where its lines join. A code not found gives no image, which avoids naming a sprite that
  // the table does not list.
  for (size_t i = 0; i + 1 < k_flag_codes.size(); i += 3)
    if (k_flag_codes[i] == lc[0] && k_flag_codes[i + 1] == lc[1])
      return "<img class=\"vflag\" sprite=\"flag-" + lc + "\"/>";
  return std::string();
}

// Puts up the versus screen or extends it. The same content while showing only moves the end time;
// new content replaces the text without starting the fade again.
void game_menu::show_versus(const versus& v, double seconds) {
  Rml::ElementDocument* o = backend->overlay_doc;
  Rml::Element* vs = by_id(o, "vs");
  if (!vs) return;
  // An empty fighter line leaves out its element altogether, while flag, tag and name keep theirs
  // even when empty.
  auto fighter = [](const char* side, const std::string& line) {
    return line.empty() ? std::string() : std::string("<div class=\"ft ") + side + "\">" + menu_escape(line) + "</div>";
  };
  std::string m;
  m += "<div class=\"fl left\">" + versus_flag(v.left_country) + "</div>";
  m += "<div class=\"pl left\">" + menu_escape(v.left_tag) + "</div>";
  m += "<div class=\"nm left\">" + menu_escape(v.left_name) + "</div>";
  m += fighter("left", v.left_fighter);
  m += "<div class=\"fl right\">" + versus_flag(v.right_country) + "</div>";
  m += "<div class=\"pl right\">" + menu_escape(v.right_tag) + "</div>";
  m += "<div class=\"nm right\">" + menu_escape(v.right_name) + "</div>";
  m += fighter("right", v.right_fighter);
  m += "<div class=\"badge\"><div>VS</div></div>";
  // No dot over a line that says nothing.
  m += std::string("<div class=\"bar") + (v.sub.empty() ? " one" : "") + "\"><div class=\"line" +
       (v.relay ? " relay" : "") + (v.trouble ? " trouble" : "") + "\">" +
       (v.line.empty() ? "" : "<span class=\"dot\"></span>") + menu_escape(v.line) + "</div><div class=\"sub\">" +
       menu_escape(v.sub) + "</div></div>";
  uint64_t now = menu_clock();
  bool showing = versus_until > now;
  if (!(showing && m == versus_markup)) {
    versus_markup = m;
    vs->SetInnerRML(m);
    // Lays out the new markup at once; without it the widths read below would not yet be those of
    // the new names.
    o->UpdateDocument();
    Rml::Context* ctx = backend->context;
    float dp = ctx ? ctx->GetDensityIndependentPixelRatio() : 1.0f;
    // Room for one name: half the window less 162dp. At 1280 pixels and a ratio of 1 that is 478.
    float limit = (ctx ? float(ctx->GetDimensions().x) : 1280.0f) * 0.5f - 162.0f * dp;
    for (int i = 0; i < vs->GetNumChildren(); ++i) {
      Rml::Element* c = vs->GetChild(i);
      if (!c->IsClassSet("nm")) continue;
      float w = c->GetOffsetWidth();
      // Shrinks a wide name in proportion, from a full size of 92dp: at 600 pixels wide with 478
      // free it gets about 73px. The factor never falls below 0.3, so a very long name stays
      // readable but may still run over.
      if (w > limit && w > 0) c->SetProperty("font-size", fixed6(std::max(limit / w, 0.3f) * 92.0f * dp) + "px");
    }
    vs->SetProperty("visibility", "visible");
    versus_menu_shown = false;
  }
  // A negative time counts as 0, which also keeps the conversion to unsigned valid.
  uint64_t end = now + uint64_t(std::max(0.0, seconds) * 1000.0);
  if (!showing) {
    versus_since = now;
    versus_until = end;
  } else {
    // A repeated call can only lengthen the showing, never cut it short, and versus_since stays so
    // that the fade-in does not run twice.
    versus_until = std::max(versus_until, end);
  }
}

// Paints the two coloured halves, the foot and the badge disc as one batch of triangles, with the
// document's text fading along by the same factor.
void game_menu::draw_versus(int w, int h) {
  SDL_Renderer* r = backend->renderer;
  if (!r) return;
  // Fits a 1280 by 720 layout into the window by its tighter side: 1920 by 1080 gives 1.5, and
  // 1600 by 720 stays at 1.
  float s = std::min(w / 1280.0f, h / 720.0f);
  uint64_t now = menu_clock();
  double left = versus_until > now ? double(versus_until - now) : 0.0;
  double since = now > versus_since ? double(now - versus_since) : 0.0;
  // Fades over 250 ms at both ends, by whichever is nearer: 100 ms after the start gives 0.4. A
  // showing shorter than 500 ms never reaches full strength.
  float a = float(std::min(1.0, std::min(left, since) / 250.0));
  std::vector<SDL_Vertex> v;
  std::vector<int> idx;
  auto col = [&](int R, int G, int B, float al = 1.0f) {
    return SDL_FColor{R / 255.0f, G / 255.0f, B / 255.0f, a * al};
  };
  // Corners must go round the outline in order, since the two triangles share the diagonal from
  // the first to the third.
  auto quad = [&](SDL_FPoint p0, SDL_FColor c0, SDL_FPoint p1, SDL_FColor c1, SDL_FPoint p2, SDL_FColor c2,
                  SDL_FPoint p3, SDL_FColor c3) {
    int b = int(v.size());
    v.push_back({p0, c0, {0, 0}});
    v.push_back({p1, c1, {0, 0}});
    v.push_back({p2, c2, {0, 0}});
    v.push_back({p3, c3, {0, 0}});
    idx.insert(idx.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
  };
  float W = float(w), H = float(h), mid = W / 2;
  // The halves meet on a slanted edge, from 60 units right of the middle at the top to 60 left of
  // it at 560. Both quads must use the same two points, or a gap opens.
  quad({0, 0}, col(244, 210, 76), {mid + 60 * s, 0}, col(242, 178, 62), {mid - 60 * s, 560 * s}, col(240, 146, 46),
       {0, 560 * s}, col(241, 165, 53));
  quad({mid + 60 * s, 0}, col(52, 69, 160), {W, 0}, col(59, 79, 176), {W, 560 * s}, col(36, 48, 107),
       {mid - 60 * s, 560 * s}, col(26, 34, 80));
  auto navy = col(11, 16, 38), white = col(255, 255, 255);
  quad({0, 560 * s}, navy, {W, 560 * s}, navy, {W, H}, navy, {0, H}, navy);
  quad({0, 560 * s}, white, {W, 560 * s}, white, {W, 563 * s}, white, {0, 563 * s}, white);
  // the badge disc: centre, then four rings of 160
  float cx = mid, cy = 280 * s;
  int base = int(v.size());
  v.push_back({{cx, cy}, navy, {0, 0}});
  // Each edge is a blend 1.5 pixels wide around radius 65 and 70, which smooths it without
  // multisampling. The 0.75 is not scaled, so the softness is the same at any window size.
  const float radii[4] = {65 * s - 0.75f, 65 * s + 0.75f, 70 * s - 0.75f, 70 * s + 0.75f};
  // The outer ring is white with no alpha, so the rim fades out without taking on another tint.
  const SDL_FColor cols[4] = {navy, white, white, col(255, 255, 255, 0)};
  const double pi = 3.14159265358979323846;
  for (int ring = 0; ring < 4; ++ring)
    for (int j = 0; j < 160; ++j) {
      double t = j * 2 * pi / 160;
      v.push_back({{cx + radii[ring] * float(std::cos(t)), cy + radii[ring] * float(std::sin(t))}, cols[ring], {0, 0}});
    }
  // Index of point j on a ring, after the centre. The remainder joins the last segment to the
  // first point: with base at 16, at(1, 160) is 177, the same as at(1, 0).
  auto at = [&](int ring, int j) { return base + 1 + ring * 160 + (j % 160); };
  for (int j = 0; j < 160; ++j) idx.insert(idx.end(), {base, at(0, j), at(0, j + 1)});
  for (int ring = 0; ring < 3; ++ring)
    for (int j = 0; j < 160; ++j)
      idx.insert(idx.end(), {at(ring, j), at(ring + 1, j), at(ring + 1, j + 1), at(ring, j), at(ring + 1, j + 1),
                             at(ring, j + 1)});
  // Geometry without a texture uses the renderer's draw blend mode, so this must be set for the
  // vertex alpha to count.
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  SDL_RenderGeometry(r, nullptr, v.data(), int(v.size()), idx.data(), int(idx.size()));
  if (auto* e = by_id(backend->overlay_doc, "vs")) e->SetProperty("opacity", fixed6(a));
}

// ------------------------------------------------------------------ language

std::vector<std::string> menu_fallback_order(tr::lang l) {
  // Chinese, Japanese and Korean share Han code points but draw many of them differently, so the
  // language's own face goes first. Each list holds the same five families, so only the preference
  // changes, not the coverage.
  switch (l) {
    case tr::lang::ko: return {"Noto Sans KR", "Noto Sans JP", "Noto Sans SC", "Noto Sans TC", "Noto Sans Cyr"};
    case tr::lang::ja: return {"Noto Sans JP", "Noto Sans SC", "Noto Sans TC", "Noto Sans KR", "Noto Sans Cyr"};
    case tr::lang::zh_hans: return {"Noto Sans SC", "Noto Sans TC", "Noto Sans JP", "Noto Sans KR", "Noto Sans Cyr"};
    case tr::lang::zh_hant: return {"Noto Sans TC", "Noto Sans SC", "Noto Sans JP", "Noto Sans KR", "Noto Sans Cyr"};
    default: return {"Noto Sans Cyr", "Noto Sans JP", "Noto Sans KR", "Noto Sans SC", "Noto Sans TC"};
  }
}

std::string menu_hint_line() {
  auto key = [](const std::string& k) { return "<span class=\"key\">" + menu_escape(k) + "</span>"; };
  // One hint never breaks: a line too long for the window breaks between hints.
  auto hint = [](const std::string& keys, tr::text what) {
    // keys is ready markup from key() and must not be escaped again; only the translated text is.
    return "<span class=\"hint\">" + keys + " " + menu_escape(tr::get(what)) + "</span>";
  };
  std::string h;
  h += hint(key(tr::get(tr::KEYS_ARROWS)) + " / " + key(tr::get(tr::KEYS_DPAD)), tr::HINT_CHOOSE);
  h += " &nbsp;&nbsp;" + hint(key(tr::get(tr::KEYS_LEFT_RIGHT)), tr::HINT_CHANGE);
  h += " &nbsp;&nbsp;" + hint(key("Enter") + " / " + key("A"), tr::HINT_SELECT);
  h += " &nbsp;&nbsp;" + hint(key("Esc") + " / " + key("B"), tr::HINT_BACK);
  return h;
}

void game_menu::set_language() {
  if (!backend->context) return;
  // Comes before the font release and the rebuild below, so that text made from then on follows
  // the new order.
  Rml::SetFallbackFontOrder(menu_fallback_order(tr::current()));
  std::string cls = tr::css_class();
  for (Rml::ElementDocument* d : {backend->menu_doc, backend->overlay_doc, backend->screen_doc})
    if (d) d->SetClassNames(cls);
  if (auto* h = by_id(backend->menu_doc, "hint")) h->SetInnerRML(menu_hint_line());
  // A toast kept as a line says it again in the new language, its time kept.
  if (!toast_said.empty() && !toast_text.empty()) {
    // Written directly instead of through toast, which would forget the line and restart its time.
    toast_text = toast_said.str();
    if (auto* t = by_id(backend->overlay_doc, "toast")) t->SetInnerRML("<span>" + menu_escape(toast_text) + "</span>");
    place_note(true);
  }
  // Drops cached glyphs, which may have come from the faces preferred by the former language.
  Rml::ReleaseFontResources();
  // The open page holds strings already translated for its markup, so it is built again; a closed
  // menu needs nothing here.
  if (shown && !pages.empty()) build();
}
