// Markup parser: never fails, recovers from bad markup and reports the first problem.
#include <cctype>
#include <charconv>

#include "base/helpers.h"
#include "core/internal.h"

namespace ui {

namespace {
// Elements that may be open below the root. The root fills one slot of the open stack, so the
// 128th nested element still gets in and the 129th is dropped.
constexpr int max_depth = 128;

// Elements that never have content, so they are appended but not pushed as open, and no closing
// tag is awaited. Tag names arrive here already lowercased.
bool is_void(const std::string& tag) {
  return tag == "img" || tag == "br" || tag == "link" || tag == "meta" || tag == "input" || tag == "hr";
}
bool name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.';
}
}  // namespace

// Replaces entities in a single pass, so "&amp;lt;" becomes "&lt;" and is not decoded again.
// Whatever isn't recognised stays as written: only the '&' is emitted and the loop copies the
// rest.
std::string decode_entities(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '&') {
      out += t[i];
      continue;
    }
    std::size_t semi = t.find(';', i + 1);
    // The name between '&' and ';' may have at most 11 characters. This keeps a bare '&' in prose
    // from pairing with a distant semicolon.
    if (semi == std::string_view::npos || semi - i > 12) {
      out += '&';
      continue;
    }
    std::string_view name = t.substr(i + 1, semi - i - 1);
    // Zero means no entity was recognised, which is why the numeric branch refuses the value 0.
    char32_t c = 0;
    if (name == "amp")
      c = '&';
    else if (name == "lt")
      c = '<';
    else if (name == "gt")
      c = '>';
    else if (name == "quot")
      c = '"';
    else if (name == "apos")
      c = '\'';
    else if (name == "nbsp")
      c = 0xA0;
    else if (name.size() > 1 && name[0] == '#') {
      // For "&#x41;" the name is "#x41", the digits are "41" in base 16, and v becomes 65, the
      // letter A.
      unsigned v = 0;
      bool hex = name[1] == 'x' || name[1] == 'X';
      std::string_view digits = name.substr(hex ? 2 : 1);
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, hex ? 16 : 10);
      // The whole digit string must be consumed, so "&#12z;" stays literal. Surrogates and values
      // above 0x10FFFF are no valid characters to encode.
      if (r.ec == std::errc() && r.ptr == digits.data() + digits.size() && !digits.empty() && v > 0 && v <= 0x10FFFF &&
          !(v >= 0xD800 && v <= 0xDFFF))
        c = v;
    }
    if (!c) {
      out += '&';
      continue;
    }
    utf8_append(out, c);
    i = semi;
  }
  return out;
}

namespace {

using attributes = std::vector<std::pair<std::string, std::string>>;

// One parse: the open elements, the text gathered since the last tag and
// the first problem found.
struct markup_parser {
  std::string_view s;
  // Receives the parsed elements, and supplies the document pointer given to each new one.
  Rml::Element* root;
  bool document;
  ParsedHead* head;
  std::string problem;
  // Innermost element last, with the root at index 0. The pointers don't own: each element belongs
  // to its parent in the tree.
  std::vector<Rml::Element*> open;
  // Runs parallel to open, so both must grow and shrink together. The empty name stands for the
  // root, which no closing tag can match.
  std::vector<std::string> open_tags{""};
  int dropped_depth = 0;  // > 0 while inside elements cut by the depth cap
  bool in_body;
  // Stays true after the body closes, so a later <body> doesn't reopen it.
  bool saw_body = false;
  std::string text;

  // A fragment starts inside the body, while a document has to meet <body> first.
  markup_parser(std::string_view s, Rml::Element* root, bool document, ParsedHead* head)
      : s(s), root(root), document(document), head(head), open{root}, in_body(!document) {}

  void note(const std::string& what, std::size_t at) {
    if (problem.empty()) problem = what + " at byte " + std::to_string(at);
  }

  // Turns the gathered text into one node under the innermost open element. Text outside the body
  // or within dropped elements is discarded, but the buffer is cleared either way so it can't leak
  // into a later node.
  void flush_text() {
    if (text.empty()) return;
    if (dropped_depth == 0 && in_body) {
      auto t = std::make_unique<Rml::ElementText>(root->document_, decode_entities(text));
      open.back()->append_child(std::move(t));
    }
    text.clear();
  }

  // The attributes from k to the tag's end; k ends past the tag.
  attributes read_attributes(std::size_t& k, bool& self_close, bool& ended) {
    const std::size_t n = s.size();
    attributes attrs;
    while (k < n) {
      while (k < n && std::isspace(static_cast<unsigned char>(s[k]))) ++k;
      if (k >= n) break;
      if (s[k] == '>') {
        ++k;
        ended = true;
        break;
      }
      if (s[k] == '/' && k + 1 < n && s[k + 1] == '>') {
        self_close = true;
        k += 2;
        ended = true;
        break;
      }
      // Skipping one character guarantees progress on junk such as a lone '/' or quote.
      if (!name_char(s[k])) {
        note("bad attribute", k);
        ++k;
        continue;
      }
      std::size_t a = k;
      while (k < n && name_char(s[k])) ++k;
      std::string name = lower(s.substr(a, k - a));
      while (k < n && std::isspace(static_cast<unsigned char>(s[k]))) ++k;
      std::string value;
      if (k < n && s[k] == '=') {
        ++k;
        while (k < n && std::isspace(static_cast<unsigned char>(s[k]))) ++k;
        if (k < n && (s[k] == '"' || s[k] == '\'')) {
          char quote = s[k];
          std::size_t e = s.find(quote, k + 1);
          // Without a closing quote the value takes the rest of the input, so the tag can't end
          // either.
          if (e == std::string_view::npos) {
            note("unclosed attribute value", k);
            e = n;
          }
          value = decode_entities(s.substr(k + 1, e - k - 1));
          k = e == n ? n : e + 1;
        } else {
          // An unquoted value runs to a space or '>', so a slash belongs to it: src=a/> gives "a/"
          // and doesn't self-close.
          std::size_t a2 = k;
          while (k < n && !std::isspace(static_cast<unsigned char>(s[k])) && s[k] != '>') ++k;
          value = decode_entities(s.substr(a2, k - a2));
        }
      }
      // The first of several attributes with the same name wins. A name without '=' is kept with
      // an empty value.
      bool dup = false;
      for (auto& at : attrs) dup |= at.first == name;
      if (!dup) attrs.emplace_back(std::move(name), std::move(value));
    }
    return attrs;
  }

  // A closing tag at i: closes up to its open element.
  void close_tag(const std::string& tag, std::size_t i) {
    // Dropped elements were only counted, not named, so a closing tag here just lowers the count.
    if (dropped_depth > 0) {
      --dropped_depth;
      return;
    }
    // The opening tags of these were never pushed, so there is nothing to pop.
    if (document && (tag == "head" || tag == "rml")) return;
    if (document && tag == "body") {
      in_body = false;
      while (open.size() > 1) {
        open.pop_back();
        open_tags.pop_back();
      }
      return;
    }
    // Searches from the innermost element outwards. With "", div, p, b open, </p> stops at 3; that
    // differs from 4, so b is noted as unclosed, and resizing to 2 leaves the root and div.
    std::size_t at = open_tags.size();
    while (at > 1 && open_tags[at - 1] != tag) --at;
    if (at <= 1) {
      note("unmatched </" + tag + ">", i);
      return;
    }
    if (at != open_tags.size()) note("unclosed <" + open_tags.back() + ">", i);
    open.resize(at - 1);
    open_tags.resize(at - 1);
  }

  // A tag of a document's head at i (past its end): the body's start,
  // sheet links, inline sheets; the content of style, title and script is
  // skipped. Returns where parsing goes on.
  std::size_t head_tag(const std::string& tag, const attributes& attrs, bool self_close, std::size_t i) {
    const std::size_t n = s.size();
    if (tag == "body" && !saw_body) {
      saw_body = true;
      in_body = true;
      for (auto& a : attrs) root->SetAttribute(a.first, a.second);
      return i;
    }
    if (tag == "link" && head) {
      std::string type, href;
      for (auto& a : attrs) {
        if (a.first == "type") type = a.second;
        if (a.first == "href") href = a.second;
      }
      if (type == "text/rcss" || type == "text/css") head->sheet_links.push_back(href);
      return i;
    }
    if ((tag == "style" || tag == "title" || tag == "script") && !self_close) {
      std::string end = "</" + tag;
      std::size_t e = i;
      while (true) {
        e = s.find("</", e);
        if (e == std::string_view::npos) break;
        // Compared in lowercase so that </STYLE> also ends the content. Other "</" sequences are
        // stepped over as content.
        if (lower(s.substr(e, end.size())) == end) break;
        e += 2;
      }
      if (e == std::string_view::npos) {
        note("unclosed <" + tag + ">", i);
        e = n;
      }
      // The sheet's text is taken verbatim, without entity decoding.
      if (tag == "style" && head) head->inline_sheets.emplace_back(s.substr(i, e - i));
      std::size_t close = e == n ? n : s.find('>', e);
      return close == std::string_view::npos ? n : close + 1;
    }
    return i;  // rml, head and the rest of the head
  }

  // An element of the body at i, dropped past the depth cap.
  void open_tag(const std::string& tag, attributes& attrs, bool self_close, std::size_t i) {
    if (dropped_depth > 0 || int(open.size()) > max_depth) {
      if (dropped_depth == 0) note("markup nested too deep", i);
      // Only elements that expect a closing tag count, which keeps the count level with the
      // closing tags to come.
      if (!self_close && !is_void(tag)) ++dropped_depth;
      return;
    }
    auto el = std::make_unique<Rml::Element>(root->document_, tag);
    // Taken before ownership moves to the parent, because the open stack still needs the pointer.
    Rml::Element* e = el.get();
    for (auto& a : attrs) e->SetAttribute(a.first, a.second);
    open.back()->append_child(std::move(el));
    if (!self_close && !is_void(tag)) {
      open.push_back(e);
      open_tags.push_back(tag);
    }
  }

  void run() {
    std::size_t i = 0, n = s.size();
    while (i < n) {
      char c = s[i];
      if (c != '<') {
        text += c;
        ++i;
        continue;
      }
      // comment, doctype, processing instruction
      if (s.compare(i, 4, "<!--") == 0) {
        std::size_t e = s.find("-->", i + 4);
        if (e == std::string_view::npos) {
          note("unclosed comment", i);
          i = n;
          break;
        }
        i = e + 3;
        continue;
      }
      if (i + 1 < n && (s[i + 1] == '!' || s[i + 1] == '?')) {
        std::size_t e = s.find('>', i);
        i = e == std::string_view::npos ? n : e + 1;
        continue;
      }
      bool closing = i + 1 < n && s[i + 1] == '/';
      std::size_t p = i + (closing ? 2 : 1);
      // A '<' not followed by a letter, as in "a < b", is noted and kept as text.
      if (p >= n || !std::isalpha(static_cast<unsigned char>(s[p]))) {
        note("stray '<'", i);
        text += c;
        ++i;
        continue;
      }
      std::size_t q = p;
      while (q < n && name_char(s[q])) ++q;
      std::string tag = lower(s.substr(p, q - p));
      bool self_close = false, ended = false;
      std::size_t k = q;
      attributes attrs = read_attributes(k, self_close, ended);
      if (!ended) note("unclosed tag", i);
      i = k;
      // Must come before the tag is handled, since the text belongs to the element open until now,
      // and </body> would otherwise cause it to be discarded.
      flush_text();
      if (closing)
        close_tag(tag, i);
      else if (document && !in_body)
        i = head_tag(tag, attrs, self_close, i);
      else
        open_tag(tag, attrs, self_close, i);
    }
    flush_text();
    if (open.size() > 1) note("unclosed <" + open_tags.back() + ">", n);
    // A missing body replaces any problem noted earlier.
    if (document && !saw_body) problem = "no <body>";
  }
};

}  // namespace

// Returns an empty string when nothing was wrong. Elements built before or after a problem stay
// under root, and head may be null when the sheets aren't wanted.
std::string parse_markup(std::string_view s, Rml::Element* root, bool document, ParsedHead* head) {
  markup_parser parser(s, root, document, head);
  parser.run();
  return parser.problem;
}

}  // namespace ui
