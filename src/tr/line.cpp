/*
 * Renders lines, text IDs with named fields, in a given language, and recognises English sentences
 * from the network so that they can be shown translated. Fields are lines themselves, so rendering
 * is recursive: the fields are rendered first and their text is put into the parent's pattern. A
 * raw line holds plain text; for a language other than English it goes through from_net, which
 * turns a known sentence into an ID with raw fields, and those may be mapped in turn. A depth
 * limit ends this.
 */
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tr/data.h"
#include "tr/tr.h"

namespace tr {

namespace {

// The placeholder reading shared by filling and tr::places: a "{" up to the
// first "}" after it; an unmatched "{" ends the scan.
template <typename Lookup>
std::string fill_with(std::string_view t, Lookup&& value_of) {
  std::string r;
  r.reserve(t.size());
  size_t i = 0;
  for (;;) {
    size_t open = t.find('{', i);
    if (open == std::string_view::npos) break;
    size_t close = t.find('}', open);
    if (close == std::string_view::npos) break;
    std::string_view name = t.substr(open + 1, close - open - 1);
    r.append(t, i, open - i);
    // An unknown name leaves its placeholder in the text, braces included. Inserted values aren't
    // scanned again, because the search goes on in t: a value holding "{x}" keeps it as it is.
    if (const std::string* v = value_of(name))
      r += *v;
    else
      r.append(t, open, close - open + 1);
    i = close + 1;
  }
  r.append(t, i, std::string_view::npos);
  return r;
}

bool starts_with(const std::string& s, std::string_view p) {
  return s.size() >= p.size() && std::string_view(s).substr(0, p.size()) == p;
}

bool ends_with(const std::string& s, std::string_view p) {
  return s.size() >= p.size() && std::string_view(s).substr(s.size() - p.size()) == p;
}

// The values become raw lines, so a reason that is itself a known sentence is translated too when
// the line is rendered.
line net_line(text id, std::initializer_list<std::pair<const char*, std::string>> f) {
  line l(id);
  for (const auto& [name, value] : f) l.fields.emplace_back(name, line(value));
  return l;
}

// "<begin>{theirs}, you have {mine}: you both need the same version."
bool version_form(const std::string& s, std::string_view begin, text id, line& out) {
  static constexpr std::string_view k_mid = ", you have ";
  static constexpr std::string_view k_end = ": you both need the same version.";
  if (!starts_with(s, begin) || !ends_with(s, k_end)) return false;
  // For "Your opponent has 1.2, you have 1.3" plus the ending, begin is 18 long, mid is 21,
  // mine_at is 32 and end_at is 35, which gives "1.2" and "1.3". Nothing between begin and the
  // separator means no match.
  size_t mid = s.find(k_mid, begin.size());
  if (mid == std::string::npos || mid == begin.size()) return false;
  size_t mine_at = mid + k_mid.size();
  size_t end_at = s.size() - k_end.size();
  if (mine_at > end_at) return false;  // the separator runs into the ending
  out = net_line(
      id, {{"theirs", s.substr(begin.size(), mid - begin.size())}, {"mine", s.substr(mine_at, end_at - mine_at)}});
  return true;
}

}  // namespace

std::string fill(const std::string& t, std::initializer_list<std::pair<const char*, std::string>> pairs) {
  return fill_with(t, [&](std::string_view name) -> const std::string* {
    for (const auto& p : pairs)
      if (p.first != nullptr && name == p.first) return &p.second;
    return nullptr;
  });
}

std::string fill(text id, std::initializer_list<std::pair<const char*, std::string>> pairs) {
  return fill(std::string(get(id)), pairs);
}

line::line(text t, std::initializer_list<std::pair<const char*, line>> f) : id(t.id) {
  fields.reserve(f.size());
  for (const auto& [name, value] : f) fields.emplace_back(name ? name : "", value);
}

namespace {

// How deep lines nest in fields, and network sentences in the fields of
// the sentences they map to. A sentence from the network may repeat its
// opening any number of times: deeper than this it stays as it came.
constexpr int k_deepest = 16;

// The id of a line made by tr::join (a raw line's own text is never a pattern).
constexpr int32_t k_joined = -2;

std::string line_in(const line& ln, lang l, int depth) {
  // Tested before the raw case below, since -2 is negative too and the pattern would be taken for
  // plain text.
  if (ln.id == k_joined) {
    // Lines one after the other (tr::join): a pattern of our own.
    if (depth >= k_deepest) return std::string();
    std::vector<std::pair<std::string_view, std::string>> values;
    for (const auto& [name, value] : ln.fields) values.emplace_back(name, line_in(value, l, depth + 1));
    return fill_with(ln.raw, [&](std::string_view name) -> const std::string* {
      for (const auto& v : values)
        if (v.first == name) return &v.second;
      return nullptr;
    });
  }
  if (ln.id < 0) {
    if (l == lang::en || ln.raw.empty() || depth >= k_deepest) return ln.raw;
    // Each mapping uses two levels, one for the sentence and one for its field. Starting from a
    // raw line at depth 0, sentences are mapped at 0, 2 and so on up to 14, and one nested at 16
    // stays raw. An unrecognised sentence comes back with a negative ID and is returned as it is;
    // rendering it again would only repeat the same lookup.
    line mapped = from_net(ln.raw);
    return mapped.id >= 0 ? line_in(mapped, l, depth + 1) : ln.raw;
  }
  if (depth >= k_deepest) return std::string();
  std::vector<std::pair<std::string_view, std::string>> values;
  values.reserve(ln.fields.size());
  for (const auto& [name, value] : ln.fields) values.emplace_back(name, line_in(value, l, depth + 1));
  // The range check guards the narrowing cast: ID 0x10005 would otherwise turn into 5 and show
  // another text.
  const char* t = ln.id > 0xFFFF ? "" : get(text(static_cast<uint16_t>(ln.id)), l);
  return fill_with(t, [&](std::string_view name) -> const std::string* {
    for (const auto& v : values)
      if (v.first == name) return &v.second;
    return nullptr;
  });
}

}  // namespace

std::string line::in(lang l) const { return line_in(*this, l, 0); }

line join(const std::vector<line>& parts) {
  line out;
  out.id = k_joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Two parts give the pattern "{0}{1}" with fields "0" and "1", so braces inside a part are not
    // read as places of the joined line.
    out.raw += "{" + std::to_string(i) + "}";
    out.fields.emplace_back(std::to_string(i), parts[i]);
  }
  return out;
}

std::string line::str() const { return in(current()); }

std::string line::en() const { return in(lang::en); }

// Compares the structure, not the rendered text: a raw sentence and the ID line it maps to are
// unequal even where both read the same.
bool line::operator==(const line& o) const { return id == o.id && raw == o.raw && fields == o.fields; }

line from_net(const std::string& s) {
  static constexpr text k_fixed[] = {
      NET_HOST_SETTINGS,       NET_OPPONENT_UNFINISHED, NET_HOST_UNREACHED,  NET_LOST,           NET_INTERRUPTED,
      NET_OPPONENT_OTHER_GAME, NET_OPPONENT_OTHER_ROM,  NET_HOST_OTHER_GAME, NET_HOST_OTHER_ROM, NET_HOST_REFUSED,
      NET_GAME_NOT_STARTED,    NET_OPPONENT_LEFT,       NET_ROLLBACK_FAILED, NET_YOU_LEFT,       NET_WINSOCK,
      NET_WATCH_START,         NET_GUEST_SETTINGS,
  };
  // These match the whole sentence against the English table, so changing one of those texts
  // changes what is recognised here. The openings further down are spelled out and don't follow
  // the table.
  for (text t : k_fixed)
    if (s == data::EN[t.id]) return line(t);

  line out;
  if (version_form(s, "Your opponent has ", NET_OPPONENT_VERSION, out)) return out;
  if (version_form(s, "The host has ", NET_HOST_VERSION, out)) return out;

  static constexpr std::string_view k_desync = "The match went out of step (a desync) at frame ";
  if (starts_with(s, k_desync) && s.size() > k_desync.size() && s.back() == '.')
    return net_line(NET_DESYNC_AT, {{"frame", s.substr(k_desync.size(), s.size() - k_desync.size() - 1)}});

  static constexpr std::string_view k_socket = "Couldn't open a UDP socket: ";
  if (starts_with(s, k_socket)) return net_line(NET_NO_SOCKET, {{"why", s.substr(k_socket.size())}});

  static constexpr std::string_view k_port = "Couldn't open a port: ";
  if (starts_with(s, k_port)) return net_line(NET_NO_PORT, {{"why", s.substr(k_port.size())}});

  // "Couldn't use port 7000 (another program may have it): denied" has sep at 22 and an opening of
  // 18, so the port is the 4 characters "7000" and the reason is "denied".
  static constexpr std::string_view k_use = "Couldn't use port ";
  static constexpr std::string_view k_taken = " (another program may have it): ";
  if (starts_with(s, k_use) && s.size() >= k_taken.size()) {
    // The separator may begin on the last space of the beginning; such a
    // sentence names no port and stays raw.
    size_t sep = s.find(k_taken);
    if (sep != std::string::npos && sep >= k_use.size())
      return net_line(NET_PORT_TAKEN,
                      {{"port", s.substr(k_use.size(), sep - k_use.size())}, {"why", s.substr(sep + k_taken.size())}});
  }

  static constexpr std::string_view k_find = "Couldn't find ";
  if (starts_with(s, k_find) && s.size() > k_find.size() && s.back() == '.')
    return net_line(NET_NO_HOST, {{"host", s.substr(k_find.size(), s.size() - k_find.size() - 1)}});

  return line(s);
}

}  // namespace tr
