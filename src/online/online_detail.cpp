/*
 * Cleans text for the log, checks what users and the lobby supply, and runs work that nobody waits
 * for on detached threads. Log text goes through log, which masks addresses before writing to
 * standard error. Lobby replies are read through str, number and texts, which turn a value of the
 * wrong kind into a default, and lobby_answer builds on them to explain a failure. goodbye and
 * release_later both go through detach; the atomic counters are raised before a thread starts and
 * lowered when its work ends or it couldn't start, so they cover work still being launched.
 */
#include "online/online_detail.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/helpers.h"
#include "net/zk2net/versions.h"
#include "online/online.h"

namespace online_detail {

std::atomic<int32_t> pending_goodbyes{0};
std::atomic<bool> flushing{false};
std::atomic<int32_t> detached_running{0};

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool hexdigit(char c) { return hex_digit(c) >= 0; }

// The end of an IPv4 address starting at `at`, or 0 when none starts there;
// `fourth` is where its last group begins.
size_t ipv4_at(const std::string& s, size_t at, size_t& fourth) {
  if (!digit(s[at])) return 0;
  // A start inside a run of digits or right after a dot is refused; otherwise 1234.5.6.7 would be
  // taken for an address beginning at its 2.
  if (at > 0 && (digit(s[at - 1]) || s[at - 1] == '.')) return 0;
  size_t p = at;
  for (int group = 0; group < 4; ++group) {
    if (group > 0) {
      if (p >= s.size() || s[p] != '.') return 0;
      ++p;
    }
    if (group == 3) fourth = p;
    // Groups are judged by length, one to three digits, and not by value, so 999 passes as well.
    size_t n = 0;
    while (p < s.size() && digit(s[p]) && n < 3) ++p, ++n;
    if (n == 0) return 0;
    if (group < 3 && p < s.size() && digit(s[p])) return 0;  // a fourth digit
  }
  if (p < s.size() && (digit(s[p]) || s[p] == '.')) return 0;
  return p;
}

}  // namespace

std::string mask(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t fourth = 0;
    if (const size_t end = ipv4_at(s, i, fourth)) {
      out.append(s, i, fourth - i);
      out += 'x';
      i = end;
      continue;
    }
    if (s[i] == '[') {
      const size_t close = s.find(']', i + 1);
      // The brackets must hold at least three characters, all of them hexadecimal digits, colons
      // or dots, so ordinary bracketed words stay readable.
      bool ok = close != std::string::npos && close - i - 1 >= 3;
      for (size_t k = i + 1; ok && k < close; ++k) ok = hexdigit(s[k]) || s[k] == ':' || s[k] == '.';
      if (ok) {
        // cut marks where the kept part ends: [2001:db8::1] becomes [2001:db8:...]. With fewer
        // than two colons nothing inside the brackets is kept.
        size_t colons = 0, cut = i + 1;
        for (size_t k = i + 1; k < close; ++k)
          if (s[k] == ':' && ++colons == 2) {
            cut = k;
            break;
          }
        if (colons < 2) cut = i + 1;
        out.append(s, i, cut - i);
        out += ":...]";
        i = close + 1;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

std::string mask_address(const std::string& text) { return text.empty() ? "none" : mask(text); }

std::string mask_list(const std::vector<std::string>& addresses) {
  if (addresses.empty()) return "none";
  std::string out;
  for (const std::string& a : addresses) out += (out.empty() ? "" : ", ") + mask_address(a);
  return out;
}

std::string url_for_log(const std::string& url) { return mask(url.substr(0, url.find('?'))); }

std::string error_for_log(const std::string& error) {
  // Every "?" up to the next blank or quote is a query: keys never reach the log.
  std::string out;
  // A closing bracket ends a query too. The character that ends it is kept, so "(a?b=1) c" becomes
  // "(a) c".
  for (size_t i = 0; i < error.size(); ++i) {
    if (error[i] == '?') {
      while (i < error.size() && error[i] != ' ' && error[i] != '"' && error[i] != '\'' && error[i] != ')') ++i;
      if (i >= error.size()) break;
    }
    out += error[i];
  }
  return mask(out);
}

void log(const std::string& text) {
  const std::string line = "online: " + mask(text) + "\n";
  std::fputs(line.c_str(), stderr);
}

bool local_network_blocked(const zknet::RoomLink* link) {
#ifdef __APPLE__
  return link && link->local_blocked();
#else
  (void)link;
  return false;
#endif
}

bool lobby_local(const std::string& a) {
  for (const char* prefix : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    const size_t n = std::strlen(prefix);
    // The character after the prefix is checked as well, or a longer host name that merely begins
    // with localhost would count as local.
    if (a.compare(0, n, prefix) == 0 && (a.size() == n || a[n] == '/' || a[n] == ':')) return true;
  }
  return false;
}

bool lobby_allowed(const std::string& a) { return a.compare(0, 8, "https://") == 0 || lobby_local(a); }

bool lobby_key(const std::string& text, size_t length) {
  if (text.empty() || text.size() > 64 || (length != 0 && text.size() != length)) return false;
  for (const char c : text)
    if (!hexdigit(c)) return false;
  return true;
}

// The text must already be in the form clean_code produces; one that cleaning would change is
// refused, not corrected.
bool lobby_room_code(const std::string& text) { return text.size() == 6 && online_menu::clean_code(text) == text; }

namespace {
std::string upto_plus(const std::string& v) { return v.substr(0, v.find('+')); }
}  // namespace

tr::line version_reason(const std::string& theirs, const std::string& mine) {
  // Versions that agree up to the "+" would look the same to the player, so when just one of them
  // is a random version the reason says which side has it.
  if (upto_plus(theirs) == upto_plus(mine) && zk2net::random_version(theirs) != zk2net::random_version(mine))
    return tr::line(zk2net::random_version(theirs) ? tr::APART_RANDOM_THEIRS : tr::APART_RANDOM_MINE);
  // The other side's text is cut down to plain version characters and then to 40 of them before it
  // is shown. The cast is needed because isalnum is undefined for negative char values.
  std::string reduced;
  for (const char c : theirs)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == '_') reduced += c;
  if (!reduced.empty())
    return tr::line(tr::LOBBY_HOST_VERSION, {{"theirs", tr::raw(reduced.substr(0, 40))}, {"mine", tr::raw(mine)}});
  return tr::line(tr::LOBBY_HOST_OTHER_VERSION, {{"mine", tr::raw(mine)}});
}

tr::line lobby_answer(const zknet::http::Reply& reply, const std::string& code, const std::string& mine) {
  // Status 0 means that no HTTP answer came at all, so there is no body to look at.
  if (reply.status == 0) return tr::line(tr::ONLINE_DOWN);
  zknet::json::Value v;
  const bool parsed = zknet::json::parse(reply.body, v);
  // An unreadable body gives an empty error, which matches none of the cases and ends in the
  // general line with the status.
  const std::string error = parsed ? str(v["error"]) : std::string();
  if (error == "no_room") return tr::line(tr::LOBBY_NO_ROOM, {{"code", tr::raw(code)}});
  if (error == "full") return tr::line(tr::LOBBY_ROOM_FULL, {{"code", tr::raw(code)}});
  if (error == "version") return version_reason(str(v["host_version"]), mine);
  if (error == "rom") return tr::line(tr::LOBBY_HOST_OTHER_ROM);
  if (error == "game") return tr::line(tr::LOBBY_OTHER_GAME);
  if (error == "busy") return tr::line(tr::LOBBY_BUSY);
  return tr::line(tr::LOBBY_PROBLEM, {{"status", tr::raw(std::to_string(reply.status))}});
}

std::string hex(uint64_t v) {
  char b[20];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
  return b;
}

// "1fz" gives 1 * 16 + 15 = 31. Past 16 digits the earliest ones are shifted out and the last 16
// remain.
uint64_t read_hex(const std::string& text) {
  uint64_t v = 0;
  for (const char c : text) {
    const int d = hex_digit(c);
    if (d < 0) break;
    v = v << 4 | uint64_t(d);
  }
  return v;
}

std::vector<std::string> texts(const zknet::json::Value& v) {
  std::vector<std::string> out;
  if (v.kind != zknet::json::array_value) return out;
  // Items of other kinds are skipped, so positions in the result can differ from those in the
  // array.
  for (const auto& item : v.items)
    if (item.kind == zknet::json::string_value) out.push_back(item.text);
  return out;
}

std::string str(const zknet::json::Value& v) { return v.kind == zknet::json::string_value ? v.text : std::string(); }

int64_t number(const zknet::json::Value& v, double lo, double hi, int64_t missing) {
  // NaN would pass both comparisons below and reach the integer cast, where its result is
  // undefined.
  if (v.kind != zknet::json::number_value || std::isnan(v.number)) return missing;
  // Clamping comes before the cast, so a huge number can't overflow it: with 0 to 99, 150 gives 99
  // and 2.7 gives 2.
  const double x = v.number < lo ? lo : v.number > hi ? hi : v.number;
  return int64_t(x);
}

bool private_address(const std::string& c) {
  unsigned a = 0, b = 0, x = 0, y = 0;
  // A port after the fourth number doesn't disturb the match. The 172 range runs from 172.16 to
  // 172.31, so 172.32 isn't private.
  if (std::sscanf(c.c_str(), "%u.%u.%u.%u", &a, &b, &x, &y) == 4)
    return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || (a == 169 && b == 254);
  return c.size() >= 4 && c[0] == '[' && (c[1] == 'f' || c[1] == 'F') && std::strchr("cdeCDE", c[2]) != nullptr;
}

double feed_every(const zknet::json::Value& v) {
  const zknet::json::Value& e = v["every"];
  if (e.kind != zknet::json::number_value) return 200;
  return e.number < 200 ? 200 : e.number > 30000 ? 30000 : e.number;
}

std::string quote_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + zknet::json::quote(items[i]);
  return out + "]";
}

bool detach(const char* what, std::function<void()> fn) {
  detached_running.fetch_add(1);
  try {
    // fn must not let an exception out: the catch below covers only starting the thread, and one
    // leaving the thread's function ends the program.
    std::thread([fn = std::move(fn)] {
      fn();
      detached_running.fetch_sub(1);
    }).detach();
    return true;
  } catch (const std::system_error& e) {
    detached_running.fetch_sub(1);
    log(std::string("couldn't start a thread for ") + what + " (" + e.what() + ")");
    return false;
  }
}

void release_later(std::shared_ptr<void> last) {
  if (!last) return;
  // The holder lets the thread drop the reference inside fn, before detached_running goes down,
  // instead of with the closure afterwards. The caller must keep no copy of its own, or nothing is
  // destroyed here.
  auto holder = std::make_shared<std::shared_ptr<void>>(std::move(last));
  // Without a thread the reference is dropped right here, and the caller waits for whatever the
  // destructor waits for.
  if (!detach("closing a connection", [holder] { holder->reset(); })) holder->reset();
}

void goodbye(const std::string& url, const std::string& body) {
  pending_goodbyes.fetch_add(1);
  if (!detach("a goodbye to the lobby", [url, body] {
        zknet::http::request("POST", url, body, 5000, 65536);
        pending_goodbyes.fetch_sub(1);
      }))
    pending_goodbyes.fetch_sub(1);
}

}  // namespace online_detail
