// Style sheets, declarations, selectors and the cascade.
#include <algorithm>
#include <charconv>
#include <functional>

#include "base/helpers.h"
#include "core/internal.h"
#include "font/font_engine.h"

namespace ui {

namespace {

// A keyword is stored as its position in the blank-separated list, and apply() casts many of these
// numbers straight to enums. The order of words must therefore match the enum: "italic" is 1 for
// font-style. A word inserted in the middle renumbers those after it.
struct PropInfo {
  const char* name;
  P prop;
  const char* keywords;
};
// keywords: blank-separated list; "" = none
const PropInfo g_props[] = {
    {"display", P::display, "none block inline inline-block"},
    {"position", P::position, "static relative absolute fixed"},
    {"top", P::top, ""},
    {"right", P::right, ""},
    {"bottom", P::bottom, ""},
    {"left", P::left, ""},
    {"z-index", P::z_index, ""},
    {"width", P::width, ""},
    {"height", P::height, ""},
    {"min-width", P::min_width, ""},
    {"min-height", P::min_height, ""},
    {"max-width", P::max_width, ""},
    {"max-height", P::max_height, ""},
    {"margin-top", P::margin_top, ""},
    {"margin-right", P::margin_right, ""},
    {"margin-bottom", P::margin_bottom, ""},
    {"margin-left", P::margin_left, ""},
    {"padding-top", P::padding_top, ""},
    {"padding-right", P::padding_right, ""},
    {"padding-bottom", P::padding_bottom, ""},
    {"padding-left", P::padding_left, ""},
    {"border-top-width", P::border_top_width, ""},
    {"border-right-width", P::border_right_width, ""},
    {"border-bottom-width", P::border_bottom_width, ""},
    {"border-left-width", P::border_left_width, ""},
    {"border-top-color", P::border_top_color, ""},
    {"border-right-color", P::border_right_color, ""},
    {"border-bottom-color", P::border_bottom_color, ""},
    {"border-left-color", P::border_left_color, ""},
    {"border-top-left-radius", P::radius_tl, ""},
    {"border-top-right-radius", P::radius_tr, ""},
    {"border-bottom-right-radius", P::radius_br, ""},
    {"border-bottom-left-radius", P::radius_bl, ""},
    {"box-sizing", P::box_sizing, "content-box border-box"},
    {"overflow-x", P::overflow_x, "visible hidden auto scroll"},
    {"overflow-y", P::overflow_y, "visible hidden auto scroll"},
    {"font-family", P::font_family, ""},
    {"font-size", P::font_size, ""},
    {"font-weight", P::font_weight, "normal bold"},
    {"font-style", P::font_style, "normal italic"},
    {"line-height", P::line_height, ""},
    {"letter-spacing", P::letter_spacing, ""},
    {"white-space", P::white_space, "normal nowrap pre pre-wrap"},
    {"text-align", P::text_align, "left center right"},
    {"vertical-align", P::vertical_align, "baseline middle top bottom"},
    {"color", P::color, ""},
    {"background-color", P::background_color, ""},
    {"decorator", P::decorator, ""},
    {"opacity", P::opacity, ""},
    {"visibility", P::visibility, "visible hidden"},
    {"cursor", P::cursor, ""},
    {"pointer-events", P::pointer_events, "auto none"},
};

// Returns a view into the caller's text, so the text must outlive the result. The cast to unsigned
// char is needed because std::isspace is undefined for negative values.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// blank-separated tokens, keeping parentheses and quotes together
std::vector<std::string> tokens(std::string_view s) {
  // Quotes stay in the token and blanks within parentheses don't split it: "1px rgba(0, 0, 0, 1)"
  // gives two tokens. After an unclosed quote the rest of the text is one token.
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  char quote = 0;
  for (char c : s) {
    if (quote) {
      cur += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      cur += c;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (std::isspace(static_cast<unsigned char>(c)) && depth == 0) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Reads the leading number and hands back the remainder as the unit: "12px" gives 12 and "px". The
// unit is a view into s, so s has to stay alive while the unit is used.
bool parse_number(std::string_view s, float& v, std::string_view& unit) {
  const char* b = s.data();
  const char* e = s.data() + s.size();
  // std::from_chars doesn't accept a leading plus sign, so it is skipped here.
  if (b != e && *b == '+') ++b;
  auto r = std::from_chars(b, e, v);
  // std::from_chars also reads "inf" and "nan"; the finite test keeps them out of every length and
  // colour.
  if (r.ec != std::errc() || !std::isfinite(v)) return false;
  unit = std::string_view(r.ptr, std::size_t(e - r.ptr));
  return true;
}

// length, percentage, auto, none, bare number
bool parse_length(std::string_view t, Value& v, bool pct, bool autos, bool none, bool number) {
  // The flags say which forms the calling property allows, so one parser serves margins, radii and
  // line heights alike. The lowercase copy also backs the unit view, so it has to live until the
  // end of the function.
  std::string l = lower(t);
  if (autos && l == "auto") {
    v.k = Value::Kw;
    // Special words use negative numbers because keyword positions start at 0. The value -1 means
    // auto and -2 means none or normal; to_len() tells them apart again.
    v.kw = -1;
    return true;
  }
  if (none && (l == "none" || l == "normal")) {
    v.k = Value::Kw;
    v.kw = -2;
    return true;
  }
  std::string_view unit;
  float n;
  if (!parse_number(l, n, unit)) return false;
  v.n = n;
  // A bare number counts as a multiple where the property allows one, even for 0. Elsewhere a bare
  // 0 is taken as 0 px and any other number without a unit is refused.
  if (unit == "px")
    v.k = Value::Px;
  else if (unit == "dp")
    v.k = Value::Dp;
  else if (unit == "em")
    v.k = Value::Em;
  else if (unit == "%" && pct)
    v.k = Value::Pct;
  else if (unit.empty() && number)
    v.k = Value::Num;
  else if (unit.empty() && n == 0)
    v.k = Value::Px;
  else
    return false;
  return true;
}

bool parse_colour(std::string_view t, Value& v) {
  std::string l = lower(trim(t));
  // The kind is set before the text is checked, so a failed parse may leave v changed. Callers may
  // use v only after a true result.
  v.k = Value::Colour;
  auto set = [&](int r, int g, int b, int a) {
    v.c = Rml::Colourb{Rml::byte(r), Rml::byte(g), Rml::byte(b), Rml::byte(a)};
    return true;
  };
  if (l == "currentcolor") {
    v.k = Value::CurrentColour;
    return true;
  }
  if (l == "transparent") return set(0, 0, 0, 0);
  // Names map to 0xRRGGBB, which the shifts take apart: orange, 0xffa500, becomes 255, 165, 0 with
  // full alpha.
  static const std::pair<const char*, unsigned> names[] = {
      {"black", 0x000000},  {"white", 0xffffff},  {"red", 0xff0000},  {"green", 0x008000}, {"blue", 0x0000ff},
      {"yellow", 0xffff00}, {"orange", 0xffa500}, {"gray", 0x808080}, {"grey", 0x808080}};
  for (auto& nm : names)
    if (l == nm.first) return set(int(nm.second >> 16), int((nm.second >> 8) & 255), int(nm.second & 255), 255);
  if (!l.empty() && l[0] == '#') {
    std::string h = l.substr(1);
    for (char c : h)
      if (hex_digit(c) < 0) return false;
    if (h.size() == 3 || h.size() == 4) {
      // Multiplying a digit by 17 repeats it, so the short form equals the long one: #f80 gives
      // 255, 136, 0, the same as #ff8800. A fourth digit is the alpha.
      int a = h.size() == 4 ? hex_digit(h[3]) * 17 : 255;
      return set(hex_digit(h[0]) * 17, hex_digit(h[1]) * 17, hex_digit(h[2]) * 17, a);
    }
    if (h.size() == 6 || h.size() == 8) {
      auto b = [&](int i) { return hex_digit(h[std::size_t(i)]) * 16 + hex_digit(h[std::size_t(i) + 1]); };
      return set(b(0), b(2), b(4), h.size() == 8 ? b(6) : 255);
    }
    return false;
  }
  bool rgba = l.rfind("rgba(", 0) == 0;
  if (rgba || l.rfind("rgb(", 0) == 0) {
    if (l.back() != ')') return false;
    // The lengths take off the function name, its opening parenthesis and the closing one: 5 + 1
    // characters for rgba, 4 + 1 for rgb.
    std::string inner = l.substr(rgba ? 5 : 4, l.size() - (rgba ? 6 : 5));
    std::vector<float> parts;
    std::size_t i = 0;
    // The loop also runs when i equals the size, so a trailing comma yields an empty last part.
    // That part fails as a number and the colour is refused.
    while (i <= inner.size()) {
      std::size_t j = inner.find(',', i);
      if (j == std::string::npos) j = inner.size();
      std::string_view u;
      float f;
      if (!parse_number(trim(std::string_view(inner).substr(i, j - i)), f, u) || !u.empty()) return false;
      parts.push_back(f);
      i = j + 1;
    }
    if (parts.size() != (rgba ? 4u : 3u)) return false;
    // Clamps, then rounds by adding a half before the cast: 300 becomes 255. An alpha of 0.5 is
    // scaled to 127.5 first and becomes 128.
    auto c8 = [](float f) { return int(std::clamp(f, 0.0f, 255.0f) + 0.5f); };
    return set(c8(parts[0]), c8(parts[1]), c8(parts[2]), rgba ? c8(parts[3] * 255.0f) : 255);
  }
  return false;
}

// Returns the word's position in the list, or -1 if it is missing. Whole words are compared, so
// "inline" isn't mistaken for the start of "inline-block".
int keyword(const char* list, std::string_view t) {
  std::string l = lower(trim(t));
  int idx = 0;
  std::string_view all(list);
  std::size_t i = 0;
  while (i < all.size()) {
    std::size_t j = all.find(' ', i);
    if (j == std::string_view::npos) j = all.size();
    if (all.substr(i, j - i) == l) return idx;
    ++idx;
    i = j + 1;
  }
  return -1;
}

// Knows longhand names in lower case. A null result for a shorthand is what sends
// parse_declaration() on to its expansion code.
const PropInfo* find_prop(std::string_view name) {
  for (auto& p : g_props)
    if (name == p.name) return &p;
  return nullptr;
}

// Parses one longhand value and may leave v partly written when it returns false. Properties with
// a keyword list are settled in the first branch and don't reach the switch.
bool parse_single(const PropInfo& info, std::string_view raw, Value& v) {
  std::string_view t = trim(raw);
  if (t.empty()) return false;
  if (info.keywords[0]) {
    int k = keyword(info.keywords, t);
    if (k >= 0) {
      v.k = Value::Kw;
      v.kw = k;
      return true;
    }
    // Font weight takes a number from 1 to 1000 besides its words. "bold" is stored as keyword 1
    // and "700" as a number; apply() chooses by the kind.
    if (info.prop == P::font_weight) {
      std::string_view u;
      float n;
      if (parse_number(t, n, u) && u.empty() && n >= 1 && n <= 1000) {
        v.k = Value::Num;
        v.n = n;
        return true;
      }
    }
    return false;
  }
  switch (info.prop) {
    case P::top:
    case P::right:
    case P::bottom:
    case P::left:
    case P::width:
    case P::height:
    case P::margin_top:
    case P::margin_right:
    case P::margin_bottom:
    // These properties accept percentages and auto, and negative lengths are let through.
    case P::margin_left: return parse_length(t, v, true, true, false, false);
    case P::min_width:
    case P::min_height:
    case P::padding_top:
    case P::padding_right:
    case P::padding_bottom:
    case P::padding_left: return parse_length(t, v, true, false, false, false) && !(v.k != Value::Pct && v.n < 0);
    case P::max_width:
    case P::max_height: return parse_length(t, v, true, false, true, false);
    case P::border_top_width:
    case P::border_right_width:
    case P::border_bottom_width:
    case P::border_left_width:
    case P::radius_tl:
    case P::radius_tr:
    case P::radius_br:
    case P::radius_bl: return parse_length(t, v, false, false, false, false) && v.n >= 0;
    case P::font_size: return parse_length(t, v, true, false, false, false) && v.n >= 0;
    // The word normal is a keyword without a number, so the sign is tested for the other forms.
    // This property also accepts a bare number, a multiple of the font size.
    case P::line_height: return parse_length(t, v, true, false, true, true) && (v.k == Value::Kw || v.n >= 0);
    case P::letter_spacing: return parse_length(t, v, false, false, true, false);
    case P::z_index: {
      if (lower(t) == "auto") {
        v.k = Value::Kw;
        v.kw = -1;
        return true;
      }
      int n = 0;
      auto r = std::from_chars(t.data(), t.data() + t.size(), n);
      // The whole text must be consumed, so "1.5" is refused as a z-index instead of being read as
      // 1.
      if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
      v.k = Value::Num;
      v.n = float(n);
      return true;
    }
    case P::opacity: {
      std::string_view u;
      float n;
      if (!parse_number(t, n, u) || !u.empty()) return false;
      v.k = Value::Num;
      v.n = std::clamp(n, 0.0f, 1.0f);
      return true;
    }
    case P::border_top_color:
    case P::border_right_color:
    case P::border_bottom_color:
    case P::border_left_color:
    case P::color:
    case P::background_color: return parse_colour(t, v);
    case P::font_family:
    case P::cursor:
      v.k = Value::Str;
      // Kept as written apart from the trimmed ends: case and quotes survive.
      v.s = std::string(t);
      return true;
    case P::decorator: {
      std::string l = lower(t);
      // The kw numbers are a private code shared with apply(): 0 is none, 1 an image, 2 a gradient
      // to the bottom and 3 a gradient to the right.
      v.k = Value::Deco;
      if (l == "none") {
        v.kw = 0;
        return true;
      }
      auto inner = [&](std::string_view fn) -> std::string_view {
        // The name passed in includes its opening parenthesis, so two more characters are the
        // least for some content and the closing one. The result is cut from t, not from the
        // lowercase copy, to keep the case of an image path.
        if (t.size() < fn.size() + 2 || lower(t.substr(0, fn.size())) != fn || t.back() != ')') return {};
        return trim(t.substr(fn.size(), t.size() - fn.size() - 1));
      };
      if (auto in = inner("image("); !in.empty()) {
        v.kw = 1;
        v.s = std::string(in);
        return true;
      }
      if (auto in = inner("linear-gradient("); !in.empty()) {
        std::vector<std::string> parts;
        int depth = 0;
        std::string cur;
        // Splits at commas outside parentheses, so "to right, rgba(0,0,0,1), #fff" has three parts
        // and the commas inside rgba() don't count.
        for (char c : in) {
          if (c == '(') ++depth;
          if (c == ')') --depth;
          if (c == ',' && depth == 0) {
            parts.push_back(cur);
            cur.clear();
          } else
            cur += c;
        }
        parts.push_back(cur);
        if (parts.size() != 3) return false;
        std::string dir = lower(trim(parts[0]));
        if (dir != "to bottom" && dir != "to right") return false;
        Value a, b;
        if (!parse_colour(parts[1], a) || !parse_colour(parts[2], b)) return false;
        // A gradient stores two fixed colours and no note to resolve one later, so currentcolor is
        // refused here.
        if (a.k != Value::Colour || b.k != Value::Colour) return false;
        v.kw = dir == "to right" ? 3 : 2;
        v.c = a.c;
        v.c2 = b.c;
        return true;
      }
      return false;
    }
    default: return false;
  }
}

bool four(std::string_view value, const char* names[4], std::vector<Decl>& out,
          std::function<bool(std::string_view, Value&)> one) {
  auto toks = tokens(value);
  if (toks.empty() || toks.size() > 4) return false;
  Value v[4];
  // All values are parsed before the first one is stored, so a bad value leaves out untouched.
  for (std::size_t i = 0; i < toks.size(); ++i)
    if (!one(toks[i], v[i])) return false;
  // Each row, chosen by the number of values, says which value goes to the top, right, bottom and
  // left. Two values use {0, 1, 0, 1}: "1px 2px" gives 1px at top and bottom, 2px at right and
  // left.
  int map[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
  for (int side = 0; side < 4; ++side) out.push_back(Decl{find_prop(names[side])->prop, v[map[toks.size() - 1][side]]});
  return true;
}

}  // namespace

// Shorthands are expanded into longhands here, so the cascade deals with single properties and
// later declarations override side by side. On false nothing has been added to out.
bool parse_declaration(std::string_view name_raw, std::string_view value, std::vector<Decl>& out) {
  std::string name = lower(trim(name_raw));
  value = trim(value);
  if (const PropInfo* info = find_prop(name)) {
    Value v;
    if (!parse_single(*info, value, v)) return false;
    out.push_back(Decl{info->prop, v});
    return true;
  }
  // Binds the grammar of one side for all four. The returned function keeps just the pointer,
  // which is good here because the names passed are string literals.
  auto with = [&](const char* prop) {
    return [prop](std::string_view t, Value& v) { return parse_single(*find_prop(prop), t, v); };
  };
  if (name == "margin") {
    const char* n[4] = {"margin-top", "margin-right", "margin-bottom", "margin-left"};
    return four(value, n, out, with("margin-top"));
  }
  if (name == "padding") {
    const char* n[4] = {"padding-top", "padding-right", "padding-bottom", "padding-left"};
    return four(value, n, out, with("padding-top"));
  }
  if (name == "border-width") {
    const char* n[4] = {"border-top-width", "border-right-width", "border-bottom-width", "border-left-width"};
    return four(value, n, out, with("border-top-width"));
  }
  if (name == "border-color") {
    const char* n[4] = {"border-top-color", "border-right-color", "border-bottom-color", "border-left-color"};
    return four(value, n, out, with("border-top-color"));
  }
  if (name == "border-radius") {
    const char* n[4] = {"border-top-left-radius", "border-top-right-radius", "border-bottom-right-radius",
                        "border-bottom-left-radius"};
    return four(value, n, out, with("border-top-left-radius"));
  }
  if (name == "overflow") {
    auto toks = tokens(value);
    if (toks.empty() || toks.size() > 2) return false;
    Value x, y;
    if (!parse_single(*find_prop("overflow-x"), toks[0], x)) return false;
    // The last token serves the y axis, so one value sets both axes, while "hidden scroll" hides x
    // and scrolls y.
    if (!parse_single(*find_prop("overflow-y"), toks.back(), y)) return false;
    out.push_back(Decl{P::overflow_x, x});
    out.push_back(Decl{P::overflow_y, y});
    return true;
  }
  if (name == "background") {
    Value v;
    if (!parse_colour(value, v)) return false;
    out.push_back(Decl{P::background_color, v});
    return true;
  }
  static const char* sides[4] = {"top", "right", "bottom", "left"};
  bool all = name == "border";
  int side = -1;
  for (int s = 0; s < 4; ++s)
    if (name == std::string("border-") + sides[s]) side = s;
  if (all || side >= 0) {
    Value w, c;
    bool has_w = false, has_c = false;
    for (auto& t : tokens(value)) {
      std::string l = lower(t);
      if (l == "solid" || l == "none") {
        // The word none means a width of zero and replaces a width read before it. The word solid
        // carries no information and is skipped.
        if (l == "none") {
          w = Value{};
          w.k = Value::Px;
          w.n = 0;
          has_w = true;
        }
        continue;
      }
      Value tmp;
      // Parts may come in varying order because each token is tried as a width, then as a colour.
      // In "1px solid red" the first token fills w and the last fills c; a second width fails as a
      // colour and refuses the declaration.
      if (!has_w && parse_length(t, tmp, false, false, false, false) && tmp.n >= 0) {
        w = tmp;
        has_w = true;
        continue;
      }
      if (!has_c && parse_colour(t, tmp)) {
        c = tmp;
        has_c = true;
        continue;
      }
      return false;
    }
    // A border made of nothing but "solid" sets no property and is refused.
    if (!has_w && !has_c) return false;
    for (int s = 0; s < 4; ++s) {
      if (!all && s != side) continue;
      // The side is added to the enum value of the top property, so the four enumerators must stay
      // consecutive in the order top, right, bottom, left. A part that wasn't given is left to
      // earlier rules.
      if (has_w) out.push_back(Decl{P(int(P::border_top_width) + s), w});
      if (has_c) out.push_back(Decl{P(int(P::border_top_color) + s), c});
    }
    return true;
  }
  return false;
}

// Adds every valid declaration and passes over invalid ones, so one mistake costs one property.
// The bad pointer may be null; otherwise it receives the first problem met.
void parse_declarations(std::string_view text, std::vector<Decl>& out, std::string* bad) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    char quote = 0;
    int depth = 0;
    // Looks for the next semicolon outside quotes and parentheses, which keeps one inside a quoted
    // string or an image path from ending the declaration. A stray closing parenthesis takes depth
    // below zero and doesn't stop the splitting.
    while (j < text.size()) {
      char c = text[j];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'')
        quote = c;
      else if (c == '(')
        ++depth;
      else if (c == ')')
        --depth;
      else if (c == ';' && depth <= 0)
        break;
      ++j;
    }
    std::string_view decl = trim(text.substr(i, j - i));
    i = j + 1;
    if (decl.empty()) continue;
    std::size_t colon = decl.find(':');
    if (colon == std::string_view::npos) {
      if (bad && bad->empty()) *bad = "bad declaration \"" + std::string(decl.substr(0, 40)) + "\"";
      continue;
    }
    std::string_view name = trim(decl.substr(0, colon));
    if (!parse_declaration(name, decl.substr(colon + 1), out) && bad && bad->empty())
      *bad = "unknown property or bad value \"" + std::string(decl.substr(0, 60)) + "\"";
  }
}

// ---------------------------------------------------------------- selectors

bool parse_selector_list(std::string_view text, std::vector<std::vector<Compound>>& out) {
  // Each comma-separated selector becomes a list of compounds from left to right. On false, out
  // may already hold the selectors before the bad one, so the caller must discard the whole list.
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t j = text.find(',', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view one = trim(text.substr(i, j - i));
    i = j + 1;
    // An empty part, as in "a,,b" or after a trailing comma, makes the list invalid.
    if (one.empty()) return false;
    std::vector<Compound> sel;
    bool child = false;
    std::size_t k = 0;
    while (k < one.size()) {
      char c = one[k];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++k;
        continue;
      }
      if (c == '>') {
        // A child combinator needs a compound on its left and can't follow another combinator.
        if (sel.empty() || child) return false;
        child = true;
        ++k;
        continue;
      }
      Compound cp;
      // The relation is kept on the right-hand compound. In "div > p .x" the p is marked as a
      // child of what precedes it, and .x is not, so it may be any descendant.
      cp.child_of_previous = child;
      child = false;
      bool any = false;
      while (k < one.size() && !std::isspace(static_cast<unsigned char>(one[k])) && one[k] != '>') {
        char d = one[k];
        // Finds the end of a name. Bytes from 0x80 up are accepted, so names with UTF-8 letters
        // stay in one piece.
        auto ident = [&](std::size_t from) {
          std::size_t e = from;
          while (e < one.size() && (std::isalnum(static_cast<unsigned char>(one[e])) || one[e] == '-' ||
                                    one[e] == '_' || static_cast<unsigned char>(one[e]) >= 0x80))
            ++e;
          return e;
        };
        // The star adds no condition. It just marks the compound as present, so a lone "*" matches
        // every element that isn't text.
        if (d == '*') {
          ++k;
          any = true;
          continue;
        }
        if (d == '.' || d == '#') {
          std::size_t e = ident(k + 1);
          if (e == k + 1) return false;
          std::string name(one.substr(k + 1, e - k - 1));
          if (d == '.')
            cp.classes.push_back(name);
          else
            cp.id = name;
          k = e;
          any = true;
          continue;
        }
        if (std::isalpha(static_cast<unsigned char>(d))) {
          std::size_t e = ident(k);
          // Tag names are lowercased, while class names and ids keep their case and are compared
          // exactly.
          cp.tag = lower(one.substr(k, e - k));
          k = e;
          any = true;
          continue;
        }
        return false;  // pseudo-classes, attribute selectors, + and ~
      }
      if (!any) return false;
      sel.push_back(std::move(cp));
    }
    // Refuses a selector that ends in ">", since nothing follows for it to apply to.
    if (sel.empty() || child) return false;
    out.push_back(std::move(sel));
  }
  return true;
}

// Parts left empty set no condition, and an element may have more classes than the selector names.
static bool match_compound(const Compound& c, const Rml::Element* e) {
  if (e->is_text_) return false;
  if (!c.tag.empty() && c.tag != e->tag_) return false;
  if (!c.id.empty() && c.id != e->id_) return false;
  for (auto& cl : c.classes)
    if (std::find(e->classes_.begin(), e->classes_.end(), cl) == e->classes_.end()) return false;
  return true;
}

// Works from the last compound towards the first, starting at the element and climbing its
// parents. The compound at idx must match e itself.
static bool match_from(const std::vector<Compound>& sel, std::size_t idx, const Rml::Element* e) {
  if (!match_compound(sel[idx], e)) return false;
  if (idx == 0) return true;
  if (sel[idx].child_of_previous) return e->parent_ && match_from(sel, idx - 1, e->parent_);
  // Every ancestor is tried, not just the nearest match. For "a > b c" the closest b may have no a
  // as its parent while a b further up does.
  for (const Rml::Element* p = e->parent_; p; p = p->parent_)
    if (match_from(sel, idx - 1, p)) return true;
  return false;
}

bool matches(const std::vector<Compound>& selector, const Rml::Element* e) {
  // The empty test comes first because size() - 1 would wrap around to a huge index.
  return !selector.empty() && match_from(selector, selector.size() - 1, e);
}

// ---------------------------------------------------------------- sheets

void parse_sheet(std::string_view text, const std::string& path, StyleSheet& out, std::string& warn) {
  // drop comments
  std::string s;
  // Comments are removed into a copy first, so braces and semicolons inside them can't disturb the
  // splitting below. The views head and body point into this copy.
  s.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "/*") == 0) {
      std::size_t e = text.find("*/", i + 2);
      // An unclosed comment swallows the rest of the sheet.
      if (e == std::string_view::npos) break;
      i = e + 1;
      continue;
    }
    s += text[i];
  }
  auto problem = [&](const std::string& w) {
    // Keeps the first problem for the caller; parsing carries on, so one bad rule doesn't cost the
    // others.
    if (warn.empty()) warn = w;
  };
  // Numbering continues from the rules already present, so text parsed later into the same sheet
  // wins ties.
  int order = int(out.rules.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t open = s.find('{', i);
    if (open == std::string::npos) {
      if (!trim(std::string_view(s).substr(i)).empty()) problem("text after the last rule");
      break;
    }
    std::size_t close = s.find('}', open);
    if (close == std::string::npos) {
      problem("unclosed rule");
      // The unfinished rule takes all the remaining text as its body and is still applied.
      close = s.size();
    }
    std::string_view head = trim(std::string_view(s).substr(i, open - i));
    std::string_view body = std::string_view(s).substr(open + 1, close - open - 1);
    i = close + 1;
    if (!head.empty() && head[0] == '@') {
      if (head.rfind("@spritesheet", 0) == 0) {
        std::string src;
        float resolution = 1;
        // Sprites are held back until the block ends because src and resolution may stand after
        // them. The loop below then fills both in for all of them.
        std::vector<std::pair<std::string, Sprite>> sprites;
        std::size_t k = 0;
        std::string_view b = body;
        while (k < b.size()) {
          std::size_t e = b.find(';', k);
          if (e == std::string_view::npos) e = b.size();
          std::string_view d = trim(b.substr(k, e - k));
          k = e + 1;
          if (d.empty()) continue;
          std::size_t colon = d.find(':');
          if (colon == std::string_view::npos) {
            problem("bad sprite line");
            continue;
          }
          std::string key = lower(trim(d.substr(0, colon)));
          std::string_view val = trim(d.substr(colon + 1));
          if (key == "src") {
            // The image path is resolved against the sheet's own path, so a sheet can name images
            // relative to itself.
            src = join_path(path, std::string(val));
            continue;
          }
          if (key == "resolution") {
            std::string_view u;
            float r;
            if (parse_number(val, r, u) && (u == "x" || u.empty()) && r > 0)
              resolution = r;
            else
              problem("bad sprite sheet resolution");
            continue;
          }
          // A sprite is four numbers, x, y, width and height, bare or in px. A bad line is
          // reported and skipped; the other sprites remain.
          auto toks = tokens(val);
          float f[4];
          bool ok = toks.size() == 4;
          for (std::size_t q = 0; ok && q < 4; ++q) {
            std::string_view u;
            ok = parse_number(toks[q], f[q], u) && (u.empty() || u == "px");
          }
          if (!ok) {
            problem("bad sprite \"" + key + "\"");
            continue;
          }
          sprites.push_back({key, Sprite{"", f[0], f[1], f[2], f[3], 1}});
        }
        for (auto& sp : sprites) {
          sp.second.src = src;
          sp.second.resolution = resolution;
          // Assignment lets a later sprite of the same name replace the earlier one.
          out.sprites[sp.first] = sp.second;
        }
      } else {
        problem("unsupported rule " + std::string(head.substr(0, 40)));
      }
      continue;
    }
    std::vector<std::vector<Compound>> sels;
    if (!parse_selector_list(head, sels)) {
      problem("unsupported selector \"" + std::string(head.substr(0, 60)) + "\"");
      // One selector that can't be read drops the entire rule, including the valid selectors
      // beside it.
      continue;
    }
    // All selectors of a comma list share one declaration list, though each becomes a rule of its
    // own with its own specificity.
    auto decls = std::make_shared<std::vector<Decl>>();
    std::string bad;
    parse_declarations(body, *decls, &bad);
    if (!bad.empty()) problem(bad);
    for (auto& sel : sels) {
      Rule r;
      int ids = 0, classes = 0, tags = 0;
      for (auto& c : sel) {
        ids += !c.id.empty();
        classes += int(c.classes.size());
        tags += !c.tag.empty();
      }
      // The weights make an id outrank classes and a class outrank tags: "#menu .item.on p" scores
      // 10000 + 200 + 1 = 10201.
      r.specificity = ids * 10000 + classes * 100 + tags;
      r.selector = std::move(sel);
      r.order = order++;
      r.decls = decls;
      // The rule is filed under one key from its last compound: the id if there is one, else the
      // first class, else the tag, else "*". An element that matches must carry that key, so
      // update_styles() can look up the element's keys instead of testing every rule.
      const Compound& last = r.selector.back();
      std::string key = !last.id.empty()        ? "#" + last.id
                        : !last.classes.empty() ? "." + last.classes[0]
                        : !last.tag.empty()     ? last.tag
                                                : "*";
      // Stores the position the rule is about to take, so this line must come before the
      // push_back.
      out.index[key].push_back(int(out.rules.size()));
      out.rules.push_back(std::move(r));
    }
  }
}

const StyleSheet& base_sheet() {
  // Parsed on the first call and kept for the life of the program. Warnings are dropped here
  // because the text is fixed.
  static StyleSheet sheet = [] {
    StyleSheet s;
    std::string warn;
    parse_sheet(
        "body, div, p, h1, h2, h3 { display: block; }"
        "rml, head, title, link, style { display: none; }"
        "body { position: absolute; left: 0; top: 0; width: 100%; height: 100%; }"
        "img { display: inline; }",
        "", s, warn);
    return s;
  }();
  return sheet;
}

// ---------------------------------------------------------------- cascade

bool same_layout(const Computed& a, const Computed& b) {
  // Tells update_styles() whether a restyle needs a new layout. A field added to Computed that
  // affects size or position must be compared here, or changing it leaves the old layout in place.
  for (int i = 0; i < 4; ++i)
    if (!(a.margin[i] == b.margin[i]) || !(a.padding[i] == b.padding[i]) || a.border_width[i] != b.border_width[i])
      return false;
  return a.display == b.display && a.position == b.position && a.top == b.top && a.right == b.right &&
         a.bottom == b.bottom && a.left == b.left && a.width == b.width && a.height == b.height &&
         a.min_width == b.min_width && a.min_height == b.min_height && a.max_width == b.max_width &&
         a.max_height == b.max_height && a.border_box == b.border_box && a.overflow_x == b.overflow_x &&
         a.overflow_y == b.overflow_y && a.font_size == b.font_size && a.font_weight == b.font_weight &&
         a.font_style == b.font_style && a.line_height == b.line_height && a.letter_spacing == b.letter_spacing &&
         a.white_space == b.white_space && a.text_align == b.text_align && a.vertical_align == b.vertical_align &&
         a.font == b.font && a.line_height_px == b.line_height_px && a.font_family == b.font_family;
}

static bool same_colour(Rml::Colourb a, Rml::Colourb b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

bool same_paint(const Computed& a, const Computed& b) {
  // Covers what can need repainting without a new layout; a field missing here leaves cached
  // geometry out of date. The border_current flags aren't compared because their outcome is
  // already in border_color.
  for (int i = 0; i < 4; ++i)
    if (!same_colour(a.border_color[i], b.border_color[i]) || a.radius[i] != b.radius[i]) return false;
  return same_colour(a.color, b.color) && same_colour(a.background, b.background) && a.decorator == b.decorator &&
         a.opacity == b.opacity && a.visible == b.visible && a.z_index == b.z_index && a.z_auto == b.z_auto &&
         a.cursor == b.cursor && a.pointer_events == b.pointer_events;
}

namespace {

// One rule that applies to the element being styled, with its sort keys. The declarations are
// borrowed from the rule, so the sheets must stay unchanged during the walk.
struct Matched {
  int specificity;
  int sheet;
  int order;
  const std::vector<Decl>* decls;
};

// Kinds without a fixed size, such as percentages and keywords, give 0. With a ratio of 1.5, 10dp
// becomes 15 px.
float to_px(const Value& v, float dp, float em) {
  switch (v.k) {
    case Value::Px: return v.n;
    case Value::Dp: return v.n * dp;
    case Value::Em: return v.n * em;
    default: return 0;
  }
}
Len to_len(const Value& v, float dp, float em) {
  if (v.k == Value::Kw && v.kw == -1) return Len{Len::Auto, 0};
  if (v.k == Value::Kw && v.kw == -2) return Len{Len::None, 0};
  // Percentages stay unresolved because the size they refer to isn't known until layout.
  if (v.k == Value::Pct) return Len{Len::Pct, v.n};
  if (v.k == Value::Num) return Len{Len::Num, v.n};
  return Len{Len::Px, to_px(v, dp, em)};
}

// A line height of `px` for text of `own` pixels drawn at `drawn` (the least
// font size): the lines set no closer to the text drawn than they were to
// its own size, up to 1.2 times the size.
float lifted_line(float px, float own, float drawn) {
  // Text of 10 px drawn at 16 with a 10 px line gets max(10, 16 * 1.0) = 16. A 30 px line stays at
  // 30, since 1.2 times 16 is just 19.2. A zero size returns early, before the division.
  if (!(own > 0) || drawn <= own) return px;
  return std::max(px, drawn * std::min(px / own, 1.2f));
}

// `own`: the size the sheet gives the text, before the least font size.
void apply(Computed& c, const Decl& d, float dp, float own) {
  const Value& v = d.v;
  // The font size is final by now, because update_styles() settles it in a separate pass. Every em
  // length below depends on that order.
  float em = c.font_size;
  int side;
  switch (d.prop) {
    case P::display: c.display = Rml::Style::Display(v.kw == 0 ? 0 : v.kw == 1 ? 1 : v.kw == 2 ? 2 : 3); break;
    case P::position: c.position = Rml::Style::Position(v.kw); break;
    case P::top: c.top = to_len(v, dp, em); break;
    case P::right: c.right = to_len(v, dp, em); break;
    case P::bottom: c.bottom = to_len(v, dp, em); break;
    case P::left: c.left = to_len(v, dp, em); break;
    case P::z_index:
      // auto sorts like 0, and the flag keeps the two apart for later comparison.
      c.z_auto = v.k == Value::Kw;
      c.z_index = c.z_auto ? 0 : int(v.n);
      break;
    case P::width: c.width = to_len(v, dp, em); break;
    case P::height: c.height = to_len(v, dp, em); break;
    case P::min_width: c.min_width = to_len(v, dp, em); break;
    case P::min_height: c.min_height = to_len(v, dp, em); break;
    case P::max_width: c.max_width = to_len(v, dp, em); break;
    case P::max_height: c.max_height = to_len(v, dp, em); break;
    case P::margin_top:
    case P::margin_right:
    case P::margin_bottom:
    // The distance from the top property is the array index, so the enumerators must stay
    // consecutive and the array runs top, right, bottom, left. Padding, border widths, border
    // colours and radii work the same way.
    case P::margin_left: c.margin[int(d.prop) - int(P::margin_top)] = to_len(v, dp, em); break;
    case P::padding_top:
    case P::padding_right:
    case P::padding_bottom:
    case P::padding_left: c.padding[int(d.prop) - int(P::padding_top)] = to_len(v, dp, em); break;
    case P::border_top_width:
    case P::border_right_width:
    case P::border_bottom_width:
    case P::border_left_width: c.border_width[int(d.prop) - int(P::border_top_width)] = to_px(v, dp, em); break;
    case P::border_top_color:
    case P::border_right_color:
    case P::border_bottom_color:
    case P::border_left_color:
      side = int(d.prop) - int(P::border_top_color);
      // A border in currentcolor is only noted here, since a later declaration may still change
      // the colour. update_styles() fills it in after the last one.
      c.border_current[side] = v.k == Value::CurrentColour;
      c.border_color[side] = v.c;
      break;
    case P::radius_tl:
    case P::radius_tr:
    case P::radius_br:
    case P::radius_bl: c.radius[int(d.prop) - int(P::radius_tl)] = to_px(v, dp, em); break;
    case P::box_sizing: c.border_box = v.kw == 1; break;
    case P::overflow_x: c.overflow_x = Rml::Style::Overflow(v.kw); break;
    case P::overflow_y: c.overflow_y = Rml::Style::Overflow(v.kw); break;
    case P::font_family: c.font_family = v.s; break;
    case P::font_size: break;  // first pass
    case P::font_weight:
      c.font_weight = v.k == Value::Num ? Rml::Style::FontWeight(int(v.n))
                                        : (v.kw == 1 ? Rml::Style::FontWeight::Bold : Rml::Style::FontWeight::Normal);
      break;
    case P::font_style: c.font_style = Rml::Style::FontStyle(v.kw); break;
    case P::line_height:
      // A bare number stays a multiple, so children apply it to their own font size. Percentages
      // and em are fixed in pixels now and inherited so: 150% at 20 px passes 30 px down.
      if (v.k == Value::Kw)
        c.line_height = Len{Len::Auto, 0};
      else if (v.k == Value::Num)
        c.line_height = Len{Len::Num, v.n};
      else if (v.k == Value::Pct)
        c.line_height = Len{Len::Px, v.n * em / 100.0f};
      else
        c.line_height = Len{Len::Px, v.k == Value::Em ? v.n * em : lifted_line(to_px(v, dp, em), own, em)};
      break;
    case P::letter_spacing: c.letter_spacing = v.k == Value::Kw ? 0 : to_px(v, dp, em); break;
    case P::white_space: c.white_space = WhiteSpace(v.kw); break;
    case P::text_align: c.text_align = TextAlign(v.kw); break;
    case P::vertical_align: c.vertical_align = VAlign(v.kw); break;
    case P::color:
      // currentcolor has nothing else to refer to here, so the colour stays as it stands, normally
      // the inherited one.
      if (v.k == Value::Colour) c.color = v.c;
      break;
    case P::background_color: c.background = v.k == Value::Colour ? v.c : c.color; break;
    case P::decorator:
      // Starts from a blank decorator so that nothing of an overridden one, such as its image
      // name, remains.
      c.decorator = Decorator{};
      if (v.kw == 1) {
        c.decorator.k = Decorator::Image;
        c.decorator.name = v.s;
      }
      if (v.kw >= 2) {
        c.decorator.k = Decorator::Gradient;
        c.decorator.a = v.c;
        c.decorator.b = v.c2;
        c.decorator.horizontal = v.kw == 3;
      }
      break;
    case P::opacity: c.opacity = v.n; break;
    case P::visibility: c.visible = v.kw == 0; break;
    case P::cursor: c.cursor = v.s == "auto" ? "" : v.s; break;
    case P::pointer_events: c.pointer_events = v.kw == 0; break;
    default: break;
  }
}

// Opacity is multiplied into the vertex colours of all descendants, so a change on one element
// makes the geometry of its whole subtree stale.
void mark_paint_subtree(Rml::Element* e) {
  if (e->paint_) e->paint_->dirty = true;
  for (auto& c : e->children_) mark_paint_subtree(c.get());
}

}  // namespace

void update_styles(Rml::ElementDocument* doc) {
  DocumentState& st = *doc->state_;
  if (!st.style_dirty) return;
  st.style_dirty = false;
  ++st.style_count;
  float dp = doc->context_ ? doc->context_->dp_ratio_ : 1.0f;
  const float least_font = doc->context_ ? doc->context_->min_font_px_ : 0.0f;
  // The built-in sheet comes first, so at equal specificity a document's own rule beats it.
  std::vector<const StyleSheet*> sheets{&base_sheet()};
  for (auto& s : st.sheets) sheets.push_back(s.get());
  // These two lists are shared by all elements to save allocations. That works because walk() is
  // done with them before it descends into the children.
  std::vector<Matched> matched;
  std::vector<std::string> keys;
  std::function<void(Rml::Element*, const Computed*, bool)> walk = [&](Rml::Element* e, const Computed* parent,
                                                                       bool force) {
    // Inherited values and ancestor selectors both reach downwards, so restyling an element forces
    // its whole subtree.
    force = force || e->restyle_ || !e->computed_;
    e->restyle_ = false;
    if (!force) {
      // An element that is up to date still has its children visited, since one of them may carry
      // its own restyle flag.
      for (auto& ch : e->children_) walk(ch.get(), e->computed_.get(), false);
      return;
    }
    Computed c;
    if (e->is_text_) {
      // Text has no rules of its own and takes its parent's complete style, including values that
      // elements don't inherit.
      c = *parent;
    } else {
      if (parent) {
        // The fields copied here are the inherited ones; everything else starts from the defaults
        // in Computed. A new inherited property has to be added to this list.
        c.font_family = parent->font_family;
        c.font_size = parent->font_size;
        c.font_own = parent->font_own;
        c.font_weight = parent->font_weight;
        c.font_style = parent->font_style;
        c.line_height = parent->line_height;
        c.letter_spacing = parent->letter_spacing;
        c.white_space = parent->white_space;
        c.text_align = parent->text_align;
        c.color = parent->color;
        c.visible = parent->visible;
        c.cursor = parent->cursor;
        c.pointer_events = parent->pointer_events;
      } else {
        c.font_size = 16 * dp;
      }
      matched.clear();
      keys.clear();
      if (!e->id_.empty()) keys.push_back("#" + e->id_);
      for (auto& cl : e->classes_) keys.push_back("." + cl);
      keys.push_back(e->tag_);
      keys.push_back("*");
      for (std::size_t si = 0; si < sheets.size(); ++si)
        for (const std::string& k : keys) {
          auto f = sheets[si]->index.find(k);
          if (f == sheets[si]->index.end()) continue;
          for (int ri : f->second) {
            const Rule& r = sheets[si]->rules[std::size_t(ri)];
            if (matches(r.selector, e)) matched.push_back(Matched{r.specificity, int(si), r.order, r.decls.get()});
          }
        }
      // Sorted from weakest to strongest, because apply() lets the later declaration win.
      // Specificity decides first, then the sheet, then the position within it.
      std::sort(matched.begin(), matched.end(), [](const Matched& a, const Matched& b) {
        if (a.specificity != b.specificity) return a.specificity < b.specificity;
        if (a.sheet != b.sheet) return a.sheet < b.sheet;
        return a.order < b.order;
      });
      // Percentages and em in font-size refer to the parent's size, while em in other properties
      // refers to the element's own.
      float parent_size = parent ? parent->font_size : 16 * dp;
      bool own_size = false;
      auto font_size = [&](const Decl& d) {
        if (d.prop != P::font_size) return;
        own_size = true;
        const Value& v = d.v;
        if (v.k == Value::Pct)
          c.font_size = v.n * parent_size / 100.0f;
        else if (v.k == Value::Em)
          c.font_size = v.n * parent_size;
        else
          c.font_size = to_px(v, dp, parent_size);
      };
      // Font size has its own pass over all declarations, so "width: 2em" comes out right even
      // when a stronger rule sets the font size afterwards.
      for (auto& m : matched)
        for (auto& d : *m.decls) font_size(d);
      for (auto& d : e->inline_) font_size(d);
      // Text set smaller than the least size is drawn at that size: lengths
      // in em and line heights follow the size it is drawn at.
      if (!(c.font_size >= 0)) c.font_size = 0;
      c.font_size = std::min(c.font_size, 1024.0f);  // glyph bitmaps stay a sane size
      // font_own is the size before the minimum is applied. An element that sets no size keeps the
      // inherited value, since its font_size may already be raised: a parent of 8 px with a
      // minimum of 12 passes on 8 and 12.
      if (own_size || !parent) c.font_own = c.font_size;
      // A size of zero stays zero and isn't lifted to the minimum.
      if (c.font_size > 0) c.font_size = std::max(c.font_size, least_font);
      for (auto& m : matched)
        for (auto& d : *m.decls) apply(c, d, dp, c.font_own);
      // Inline declarations come last and so override every sheet rule, whatever its specificity.
      for (auto& d : e->inline_) apply(c, d, dp, c.font_own);
      for (int s = 0; s < 4; ++s)
        if (c.border_current[s]) c.border_color[s] = c.color;
      // Absolute and fixed boxes leave the line they stand in, so an inline one is turned into a
      // block.
      if (c.position == Rml::Style::Position::Absolute || c.position == Rml::Style::Position::Fixed)
        if (c.display == Rml::Style::Display::Inline) c.display = Rml::Style::Display::Block;
      // Faces are requested in whole pixels and at least 1, even when the computed size is 0 or a
      // fraction.
      int size = std::max(1, int(std::lround(c.font_size)));
      c.font = Rml::FontProvider::GetFontFaceHandle(c.font_family, c.font_style, c.font_weight, size);
      // The automatic height comes from the font's metrics, or is 1.2 times the size when no face
      // was found. A multiple is resolved here for each element: 1.5 at 20 px gives 30.
      if (c.line_height.k == Len::Auto)
        c.line_height_px = c.font ? float(c.font->GetFontMetrics().line_height) : c.font_size * 1.2f;
      else if (c.line_height.k == Len::Num)
        c.line_height_px = c.line_height.v * c.font_size;
      else
        c.line_height_px = c.line_height.v;
    }
    if (!e->computed_) {
      st.layout_dirty = true;
      e->computed_ = std::make_unique<Computed>(c);
    } else {
      // Old and new styles are compared before the old one is overwritten below, and layout is
      // requested just when a field that matters to it differs.
      if (!same_layout(*e->computed_, c)) st.layout_dirty = true;
      // Opacity reaches the descendants' colours without being part of their own style, so
      // comparing each child by itself wouldn't reveal the change. The subtree is marked from here
      // instead.
      bool subtree = e->computed_->opacity != c.opacity || e->computed_->visible != c.visible;
      if (!same_paint(*e->computed_, c)) {
        if (subtree)
          mark_paint_subtree(e);
        else if (e->paint_)
          e->paint_->dirty = true;
        // text children draw in the element's colour
        for (auto& ch : e->children_)
          if (ch->is_text_ && ch->paint_) ch->paint_->dirty = true;
      }
      *e->computed_ = c;
    }
    // The view is pointed at the style again on each restyle, which also covers the first one,
    // when the object has just been created.
    e->computed_view_.c_ = e->computed_.get();
    for (auto& ch : e->children_) walk(ch.get(), e->computed_.get(), true);
  };
  walk(doc, nullptr, false);
}

}  // namespace ui
