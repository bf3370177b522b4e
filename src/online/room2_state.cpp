// Rooms 2: the record, its player entries and change mark, the display
// texts, the kept membership file, and the lobby's room state: its ordering
// check and its application to the record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "base/files.h"
#include "online/online.h"
#include "online/online_detail.h"

using online_detail::str;
using zknet::json::Value;

OnlineRoom2::OnlineRoom2() = default;
// The socket's last reference goes on a thread of its own: closing it waits
// for the socket's thread, never in the frame.
OnlineRoom2::~OnlineRoom2() {
  if (socket) online_detail::release_later(std::move(socket));
}

namespace {

// Upper bound for match numbers; it fits in int32_t, so the cast in num can't overflow.
constexpr double match_top = 1073741824.0;  // 2^30

bool is_bool(const Value& v) { return v.kind == zknet::json::bool_value; }
// Only a real JSON boolean counts; a number, a string or an absent value gives the fallback.
bool flag(const Value& v, bool missing) { return is_bool(v) ? v.boolean : missing; }
bool is_object(const Value& v) { return v.kind == zknet::json::object_value; }
// The result is cast to int32_t, so both bounds have to lie within that type.
int32_t num(const Value& v, double lo, double hi, int32_t missing) {
  return int32_t(online_detail::number(v, lo, hi, missing));
}
const char* yes_no(bool b) { return b ? "yes" : "no"; }

// The rules for the log: the same text the owner's change logs.
std::string rules_text(const OnlineRoom2::Rules& r) {
  return std::string("the winner may change side ") + yes_no(r.side) + ", character " + yes_no(r.change) +
         ", random fighters " + yes_no(r.random) + ", Quessa " + yes_no(r.quessa) + ", players at most " +
         (r.max == 0 ? std::string("no limit") : std::to_string(r.max)) + ", the challenger's stage select " +
         yes_no(r.stage);
}

// Writes one player as "name/country/r|", with "a" in place of "r" when not ready. For the summary
// only, not for display.
void entry_part(std::string& s, const OnlineRoom2::Player& p) {
  s += p.name + "/" + p.country + (p.ready ? "/r|" : "/a|");
}

}  // namespace

std::string room2_rules_text(const OnlineRoom2::Rules& r) { return rules_text(r); }

// Builds a player from the lobby's JSON. A country that isn't exactly two bytes long is left at
// its default, and a player without a ready flag counts as ready.
OnlineRoom2::Player room2_player(const Value& v) {
  OnlineRoom2::Player p;
  p.name = online_menu::clean_name(str(v["name"]));
  const Value& c = v["country"];
  if (c.kind == zknet::json::string_value && c.text.size() == 2) p.country = c.text;
  p.ready = flag(v["ready"], true);
  return p;
}

// Flattens what the room's display depends on into one string, which room2_mark compares with the
// last. A new shown field has to be added here, or its change won't raise the revision. The owner
// key goes in as a mere "o", not as its text.
std::string room2_summary(const OnlineRoom2& r) {
  std::string s = r.name + "|";
  if (!r.owner_key.empty()) s += "o";
  if (r.listed) s += "l";
  s += "|" + r.watch + "|";
  if (r.seat_a_present)
    entry_part(s, r.seat_a);
  else
    s += "-|";
  if (r.seat_b_present)
    entry_part(s, r.seat_b);
  else
    s += "-|";
  s += r.holder + "|" + std::to_string(r.streak) + "|" + std::to_string(r.pos) + "|";
  if (r.watcher) s += "w";
  s += r.shown_ready ? "R|" : "A|";
  s += std::to_string(r.watchers) + "|";
  // Gives "2y" when the member second in line is being asked and this member is the one, "2" when
  // it is somebody else, and "-" without a ready check.
  if (r.ready_check)
    s += std::to_string(r.ready_pos) + (r.getting_ready ? "y" : "");
  else
    s += "-";
  s += "|";
  for (const OnlineRoom2::Player& p : r.line) entry_part(s, p);
  if (r.lobby_trouble) s += "|t";
  return s;
}

// Raises the revision only when the summary differs, so it can be called after any change at
// little cost. What the summary leaves out, such as the rules, needs its own increment.
void room2_mark(OnlineRoom2& r) {
  std::string s = room2_summary(r);
  if (s == r.signature) return;
  r.signature = std::move(s);
  ++r.revision;
}

int room2_line_fit(float height) {
  // One more row for each full 28 units above 720, with half a unit of slack for rounding: 748
  // gives 16 rows, 776 gives 17. Lower heights stay at 15.
  const int k = int((height - 720.0f + 0.5f) / 28.0f);
  return k > 0 ? 15 + k : 15;
}

// Chooses the rows for a line of count players. A value of 0 or more is an index into the line; a
// negative one stands for that many hidden players. pos is this member's place counted from 1, and
// the result has at most fit rows.
std::vector<int> room2_line_rows(int count, int pos, int fit) {
  std::vector<int> rows;
  if (count <= 0) return rows;
  // At least three rows, so that the head count k further down can't go below zero.
  fit = std::max(fit, 3);
  const int d = pos <= count ? pos : 0;
  if (count <= fit) {
    for (int i = 0; i < count; ++i) rows.push_back(i);
  } else if (d <= 0 || d < fit) {
    for (int i = 0; i <= fit - 2; ++i) rows.push_back(i);
    rows.push_back(-(count - fit + 1));
  } else {
    // This member is further back and keeps a row of their own. With 30 players, fit 15 and pos
    // 20, the rows are 0 to 11, -7, 19 and -10: 15 rows for 12 + 7 + 1 + 10 players.
    const int after = count - d;
    const int k = fit - 2 - (after > 0 ? 1 : 0);
    for (int i = 0; i < k; ++i) rows.push_back(i);
    if (d - 1 - k > 0) rows.push_back(-(d - 1 - k));
    rows.push_back(d - 1);
    // A single player behind is shown directly, since a marker would take up the same row.
    if (after == 1)
      rows.push_back(count - 1);
    else if (after > 1)
      rows.push_back(-after);
  }
  return rows;
}

// Nothing to show below one. One win has a text of its own, which room2_wins_text shares; larger
// numbers are filled into a pattern.
std::string room2_streak_text(int n) {
  if (n <= 0) return "";
  if (n == 1) return tr::get(tr::ROOM2_STREAK_1);
  return tr::fill(tr::ROOM2_STREAK, {{"n", std::to_string(n)}});
}

std::string room2_wins_text(int n) {
  if (n <= 0) return "";
  if (n == 1) return tr::get(tr::ROOM2_STREAK_1);
  return tr::fill(tr::ROOM2_WINS_N, {{"n", std::to_string(n)}});
}

std::string room2_next_name(const OnlineRoom2& r) {
  // The first ready player in line order; those not ready are passed over, and an empty name means
  // nobody is ready.
  for (const OnlineRoom2::Player& e : r.line)
    if (e.ready) return e.name;
  return "";
}

// ---- room2.txt

bool room2_kept_read(const std::string& path, Room2Kept& out) {
  // Reads the kept membership back. The result in out is touched only after all five fields have
  // passed, so a false return leaves it as it was.
  if (path.empty()) return false;
  std::vector<uint8_t> bytes;
  const file_read r = read_regular_file(path, bytes, 4096);
  if (!r.ok()) {
    if (const std::string problem = read_problem_line(path, r); !problem.empty())
      std::fprintf(stderr, "Rooms 2: %s", problem.c_str());
    return false;
  }
  const std::string text(bytes.begin(), bytes.end());
  const size_t eol = text.find('\n');
  // Only the first line matters. Without a newline, find gives npos and substr takes the whole
  // text.
  std::istringstream line(text.substr(0, eol));
  std::string fields[5];
  for (std::string& s : fields)
    if (!(line >> s)) return false;
  char* end = nullptr;
  const double at = std::strtod(fields[4].c_str(), &end);
  // Refuses a stamp with no number in it, and also "inf" or "nan", which strtod accepts.
  if (end == fields[4].c_str() || !std::isfinite(at)) return false;
  out.code = fields[0];
  out.mid = fields[1];
  out.mkey = fields[2];
  // The file has "-" for no owner key, because an empty field would vanish when splitting on
  // spaces and shift the stamp out of place.
  out.owner_key = fields[3] == "-" ? std::string() : fields[3];
  out.written_ms = at;
  return true;
}

// Writes the membership beside the old file and renames it over, so a reader finds the old text or
// the new one, not a part. The line holds the fields before the stamp and must have no newline.
// Access is narrowed to the owner before any text, which includes the member key, is written.
bool room2_kept_write(const std::string& path, const std::string& line, double written_ms) {
  if (path.empty()) return false;
  const std::string tmp = path + ".tmp";
  const int fd = open_to_write(tmp);  // a FIFO or a folder in its place isn't waited on
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  char stamp[64];
  // Whole milliseconds without an exponent, after the space that makes the stamp a field of its
  // own.
  std::snprintf(stamp, sizeof stamp, " %.0f\n", written_ms);
  const std::string text = line + stamp;
  size_t done = 0;
  // write may take only part of the text, so it goes on from where it stopped; a signal just means
  // another try, while any other failure ends the loop short and is caught below.
  while (done < text.size()) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += size_t(w);
  }
  // Flushed before the rename, so the new name isn't given to contents that haven't reached the
  // disk.
  const bool ok = done == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  // On failure the half-made copy is removed and the previous file stays in force.
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

// ---- the room state

bool Online::room2_apply(const Value& state, double t) {
  // Decides whether a state is recent enough and applies it if so. The time t is when it was heard
  // on the socket or when its HTTP request was sent. False means nothing was applied, and the room
  // may have ended, so callers must look at room2 again.
  if (!room2 || !is_object(state)) return false;
  Room2& r = *room2;
  if (flag(state["closed"], false)) {
    room2_end("closed");
    return false;
  }
  const Value& table = state["table"];
  // -1 means the state has no match number; it then can't count as newer and isn't held to the
  // match check.
  int32_t d = -1;
  if (is_object(table) && table["n"].kind == zknet::json::number_value) d = num(table["n"], 0, match_top, 0);
  // A match number above any seen so far overrides the other order checks, even when the seq or
  // the time looks older.
  const bool newer = d >= 0 && d > r.max_match;
  double mark = t;
  const Value& seq = state["seq"];
  if (seq.kind == zknet::json::number_value) {
    // With seq 12 applied, 11 is refused and a second 12 goes through. When the match number has
    // grown, the lower seq is accepted and becomes the new mark.
    if (r.state_seq > seq.number && !newer) {
      char n[40];
      std::snprintf(n, sizeof n, "%.0f", std::trunc(seq.number));
      online_detail::log(std::string("Rooms 2: a state older than the last (seq ") + n + "): not applied");
      return false;
    }
    r.state_seq = seq.number;
  } else if (!newer && (t < r.state_time || (d >= 0 && d < r.max_match))) {
    online_detail::log("Rooms 2: a state older than the last (match " + std::to_string(d) + ", " +
                       std::to_string(int64_t(r.state_time - t)) + " ms): not applied");
    return false;
  }
  // Keeps the time mark from moving back when a higher seq lets in a state that was asked for
  // earlier. A newer match sets the mark to its own time.
  if (!newer) mark = std::max(t, r.state_time);
  r.state_time = mark;
  r.max_match = std::max(r.max_match, d);
  room2_state(state);
  return true;
}

namespace {
// The last state line written, once for the whole program.
std::string& last_state_line() {
  // Outlives the room's record, so a room entered again with an identical state doesn't repeat its
  // line.
  static std::string s;
  return s;
}

// The room: its name, flags and rules.
void read_room(OnlineRoom2& r, const Value& room) {
  r.name = online_menu::clean_room(str(room["name"]));
  r.listed = flag(room["listed"], false);
  r.locked = flag(room["locked"], false);
  r.owner = flag(room["owner"], false);
  r.ready_ms = num(room["ready_ms"], 1000, 120000, 15000);
  // The owner's requested listing is pending at 0 or more, where 0 asks for unlisted; it is
  // settled as soon as the lobby's flag agrees.
  if (r.listing_pending >= 0 && (r.listed == (r.listing_pending > 0))) r.listing_pending = -1;
  const Value& rules = room["rules"];
  // Follows each state, while lobby_rules_known below stays set once rules have been seen. A state
  // without rules leaves the previous ones in place.
  r.rules_known = is_object(rules);
  if (is_object(rules)) {
    OnlineRoom2::Rules& u = r.rules;
    u.side = flag(rules["side"], false);
    u.change = flag(rules["change"], false);
    u.random = flag(rules["random"], false);
    u.quessa = flag(rules["quessa"], false);
    u.custom = flag(rules["custom"], false);
    // Unlike the other switches, the stage select counts as allowed when the lobby doesn't mention
    // it.
    u.stage = flag(rules["stage"], true);
    u.max = num(rules["max"], 0, 99, 0);
    r.lobby_rules_known = true;
    // Kept apart from the rules shown, so room2_answers can put these back when the owner's change
    // is given up.
    r.lobby_side = u.side;
    r.lobby_change = u.change;
    r.lobby_quessa = u.quessa;
    r.lobby_stage = u.stage;
    r.lobby_max = u.max;
    r.lobby_random = u.random;
    const std::string text = rules_text(u);
    if (text != r.rules_logged) {
      r.rules_logged = text;
      online_detail::log("Rooms 2: the room's rules, as the lobby has them: " + text);
    }
  }
}

// The seats and the table; the number of the table's last match, -1 for none.
int32_t read_table(OnlineRoom2& r, const Value& table) {
  const Value& a = table["a"];
  const Value& b = table["b"];
  r.seat_a_present = is_object(a);
  r.seat_b_present = is_object(b);
  // An empty seat is reset, so the name of whoever left can't linger in the summary or the pair
  // count.
  r.seat_a = r.seat_a_present ? room2_player(a) : OnlineRoom2::Player();
  r.seat_b = r.seat_b_present ? room2_player(b) : OnlineRoom2::Player();
  r.phase = str(table["phase"]);
  // Tells a false "hc" from one the lobby didn't send; r.hc alone reads false in both cases.
  r.hc_known = is_bool(table["hc"]);
  r.hc = flag(table["hc"], false);
  r.streak = num(table["streak"], 0, 9999, 0);
  r.holder = str(table["holder"]);
  r.match_n = num(table["n"], 0, match_top, 0);
  const Value& last = table["last"];
  r.last_result = str(last["result"]);
  r.last_why = str(last["why"]);
  r.last_winner = str(last["winner"]);
  r.last_twice = flag(last["twice"], false);
  // -1 for no last match, which room2_last_match takes as nothing to report.
  return num(last["n"], 0, match_top, -1);
}

// The bar: who this member is passed over in the line for.
void read_bar(OnlineRoom2& r, const Value& bar) {
  const std::string barred = online_menu::clean_name(str(bar["name"]));
  // Logged when the name changes, not with each state that repeats it; a lifted bar just clears
  // the name.
  if (barred != r.barred_name && !barred.empty())
    online_detail::log("Rooms 2: passed over in the line while " + barred +
                       " is at the table (the two couldn't connect twice in a row), " +
                       std::to_string(online_detail::number(bar["ms"], 0, 10000000) / 1000) + " s at most");
  r.barred_name = barred;
}

// The line.
void read_line(OnlineRoom2& r, const Value& line) {
  // Index 0 is the front of the line, so the member at pos p is entry p - 1. A state without a
  // line empties it.
  r.line.clear();
  if (line.kind == zknet::json::array_value)
    for (const Value& e : line.items) r.line.push_back(room2_player(e));
}

// This member's place, and whether it starts watching the matches.
void read_place(OnlineRoom2& r, const Value& you, int32_t old_pos) {
  const bool old_watcher = r.watcher;
  r.pos = num(you["pos"], -1, 99, -1);
  r.watcher = flag(you["watcher"], false);
  // Set on starting to watch or on going from the table into the line. As the change sets it and
  // not each state, a later reset holds until the next such change.
  if ((!old_watcher && r.watcher) || (old_pos == 0 && r.pos > 0)) r.watch_matches = true;
}

// The current match and the side that holds it.
void read_current_match(OnlineRoom2& r, const Value& match) {
  r.current_n = is_object(match) ? num(match["n"], 0, match_top, -1) : -1;
  r.current_streak = is_object(match) ? num(match["streak"], 0, 9999, 0) : 0;
  r.current_holder = is_object(match) ? online_menu::clean_name(str(match["holder"])) : std::string();
  if (r.current_n < 0) {
    r.current_side.clear();
    r.current_side_n = -1;
  } else if (r.current_n == r.match_n && (r.phase == "CONNECTING" || r.phase == "PLAYING" || r.phase == "DECIDED")) {
    r.current_side = r.holder == "a" || r.holder == "b" ? r.holder : std::string();
    r.current_side_n = r.current_n;
  } else if (r.current_n != r.current_side_n) {
    const bool ma = r.seat_a_present && !r.current_holder.empty() && r.seat_a.name == r.current_holder;
    const bool mb = r.seat_b_present && !r.current_holder.empty() && r.seat_b.name == r.current_holder;
    r.current_side = ma != mb ? (ma ? "a" : "b") : "";
    r.current_side_n = r.current_n;
  }
}

// The pair count: a new pair at the table, or the same pair connecting again.
void count_pair(OnlineRoom2& r, bool watching) {
  if (r.seat_a_present && r.seat_b_present) {
    const std::string pair = r.seat_a.name + "|" + r.seat_b.name;
    const bool connecting = r.phase == "CONNECTING";
    // Counts a new pair of names, and also the same two connecting again: the same names in
    // CONNECTING at match 8 after 7 raise the count.
    if ((connecting && r.match_n != r.pair_connecting_n) || pair != r.pair_text) {
      ++r.pair_count;
      if (connecting) r.pair_connecting_n = r.match_n;
      r.pair_text = pair;
      // state_clock still holds the previous state's time here, so this catches a watch begun
      // since then. room2_state must therefore set the clock after this call.
      if (watching && r.watch_began_at > r.state_clock) r.watched_pair = r.pair_count;
    }
  }
}

// This member: its side, misses and readiness.
void read_member(OnlineRoom2& r, const Value& you) {
  r.you_side = str(you["side"]);
  r.misses = num(you["misses"], 0, 9, 0);
  r.lobby_ready = flag(you["ready"], true);
  r.shown_ready = r.lobby_ready;
  // Queued wishes override the lobby's flag by the same rule as in room2_ops; otherwise a state
  // sent before the lobby took the operation would flip the display back for a moment.
  for (const OnlineRoom2::Op& op : r.ops) {
    if (op.op == "ready")
      r.shown_ready = true;
    else if (op.op == "away")
      r.shown_ready = false;
  }
}

// This member's seat.
void read_seat(OnlineRoom2& r, const Value& seat) {
  // A seat counts only with a token. Without one the old seat fields stay as they were, so
  // has_seat must be checked before they are read.
  r.has_seat = is_object(seat) && !str(seat["token"]).empty();
  if (r.has_seat) {
    r.seat_role = str(seat["role"]);
    r.seat_side = str(seat["side"]);
    r.seat_token = str(seat["token"]);
    r.seat_as = str(seat["as"]);
    r.seat_them = str(seat["them"]);
    const std::string wkey = str(seat["wkey"]);
    // A malformed watch key becomes empty, which room2_late_watch_key treats as not having come
    // yet.
    r.seat_wkey = online_detail::lobby_key(wkey, 32) ? wkey : std::string();
    const Value& peer = seat["peer"];
    r.peer = room2_player(peer);
    r.peer_cands = online_detail::texts(peer["cands"]);
    r.peer_relay = str(peer["relay"]);
    r.seat_n = num(seat["n"], 0, match_top, 0);
  }
}

// The ready check.
void read_ready(OnlineRoom2& r, const Value& ready, double now) {
  r.ready_check = is_object(ready);
  if (r.ready_check) {
    r.getting_ready = flag(ready["you"], false);
    r.ready_pos = num(ready["pos"], 0, 99, 0);
    // The lobby sends the time left, which is turned into a moment on the local clock: 15000 ms
    // left at 100000 gives 115000.
    r.ready_deadline = now + double(online_detail::number(ready["deadline_ms"], 0, 600000));
  } else {
    r.getting_ready = false;
    r.ready_pos = 0;
  }
}

// The state line, when it changes.
void log_state_line(const OnlineRoom2& r, const std::string& code) {
  std::string names;
  for (size_t i = 0; i < r.line.size(); ++i) {
    if (i) names += ",";
    // A star marks a player who is not ready.
    names += r.line[i].name + (r.line[i].ready ? "" : "*");
  }
  std::string me;
  if (r.pos == 0)
    me = "at the table, side " + r.you_side;
  else if (r.watcher)
    me = "watching, not in line";
  else
    me = "in line, " + std::to_string(r.pos) + " of " + std::to_string(r.line.size());
  if (r.ready_check && r.getting_ready)
    me += ", getting ready";
  else if (r.ready_check)
    me += ", " + std::to_string(r.ready_pos) + " in line getting ready";
  std::string text = "Rooms 2: room " + code + ": " + r.phase + " " +
                     (r.seat_a_present && !r.seat_a.name.empty() ? r.seat_a.name : std::string("-")) + " vs " +
                     (r.seat_b_present && !r.seat_b.name.empty() ? r.seat_b.name : std::string("-")) + ", streak " +
                     std::to_string(r.streak) + " (" + (r.holder.empty() ? "-" : r.holder) + "), match " +
                     std::to_string(r.match_n) + "; line [" + names + "]; this player " + me;
  if (!r.shown_ready) text += " (AWAY)";
  // Cut before the comparison, so a change past the first 399 bytes of a long line doesn't log it
  // again.
  if (text.size() > 399) text.resize(399);
  if (text != last_state_line()) {
    last_state_line() = text;
    online_detail::log(text);
  }
}
}  // namespace

// The last match's end: its line, and the banner or notice it leaves.
void Online::room2_last_match(int32_t last_number, int32_t old_pos, bool seen_before) {
  Room2& r = *room2;
  // Each state repeats the last match, so last_n makes its end be handled once.
  if (last_number >= 0 && last_number != r.last_n) {
    r.last_n = last_number;
    online_detail::log("Rooms 2: match " + std::to_string(last_number) + " ended: " + r.last_result +
                       (r.last_why.empty() ? "" : " (" + r.last_why + ")") +
                       (r.last_winner.empty() ? "" : ", side " + r.last_winner));
    if (r.last_result == "forfeit" && r.pos == 0 && !r.prev_peer.empty()) {
      r.banner_kind = 5;
      r.banner_text = r.prev_peer;
      r.banner_until = now_ms + 4000;
    }
    // Only for a member who was at the table in an earlier state: the first state after joining
    // may carry an old match and must not raise a notice.
    if (old_pos == 0 && seen_before && r.last_result == "void" && r.last_why == "connect" && !r.test) {
      const std::string other = online_menu::clean_name(opponent());
      if (r.pos == 0 && r.last_twice) {
        online_detail::log("Rooms 2: couldn't connect with " + other +
                           " twice in a row: the lobby keeps the two apart a while");
        notices.push_back({notice_terms, tr::line(tr::ROOM2_PAIR_BARRED_STAY, {{"name", tr::raw(other)}})});
      } else if (r.pos != 0 && !r.lobby_ready) {
        online_detail::log(
            std::string("Rooms 2: the lobby set this player AWAY (its session didn't start in time)") +
            (r.last_twice ? "; the second time in a row with " + other + ": the two kept apart a while" : ""));
        notices.push_back({notice_terms, r.last_twice ? tr::line(tr::ROOM2_PAIR_BARRED, {{"name", tr::raw(other)}})
                                                      : tr::line(tr::ROOM2_SET_AWAY)});
      }
    }
  }
}

// A late watch key: the feed begins once the seat brings one.
void Online::room2_late_watch_key() {
  Room2& r = *room2;
  // The token must be that of the seat being played, so a key for another seat isn't used, and the
  // empty wkey makes this happen once. If the session hasn't begun, only the key and the watch id
  // are stored.
  if (r.seated && r.has_seat && r.seat_token == r.seated_token && hosting && wkey.empty() && !r.seat_wkey.empty()) {
    wkey = r.seat_wkey;
    wid = r.watch;
    if (mode == 3 && session && session_begun) feed_begin();
  }
}

// Copies an accepted state into the record, then marks, logs and reacts. The order matters: the
// table is read before the current match and the pair count, which use its seats, phase and match
// number.
void Online::room2_state(const Value& state) {
  if (!room2 || !is_object(state)) return;
  Room2& r = *room2;
  const Value& table = state["table"];
  const Value& you = state["you"];
  read_room(r, state["room"]);
  const int32_t last_number = read_table(r, table);
  read_bar(r, you["bar"]);
  read_line(r, state["line"]);
  // Saved before read_place overwrites it; both that call and room2_last_match need to know
  // whether the member was at the table.
  const int32_t old_pos = r.pos;
  read_place(r, you, old_pos);
  r.watchers = num(state["watchers"], 0, 99, 0);
  read_current_match(r, table["match"]);
  count_pair(r, mode == 4);
  r.state_clock = now_ms;
  read_member(r, you);
  read_seat(r, you["seat"]);
  if (r.seated && r.has_seat && r.seat_token == r.seated_token) r.playing_n = r.match_n;
  // A stall belongs to one seat: losing the seat or getting another token ends it.
  if (r.stalled && !(r.has_seat && r.seat_token == r.stalled_token)) r.stalled = false;
  read_ready(r, state["ready"], now_ms);
  if (state["watch"].kind == zknet::json::string_value) {
    const std::string w = state["watch"].text;
    r.watch = online_detail::lobby_room_code(w) ? w : std::string();
  }
  // Read before the flag is set, so room2_last_match can tell the first state from later ones.
  const bool seen_before = r.state_seen;
  r.state_seen = true;
  room2_mark(r);
  log_state_line(r, room_code());
  room2_last_match(last_number, old_pos, seen_before);
  room2_late_watch_key();
  // Comes last, when the whole record agrees with the new state.
  room2_react();
}
