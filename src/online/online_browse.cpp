// The lobby's lists for the Online page: the rooms and watchable matches,
// a typed code looked up as a room or a match, and the count of players
// looking for a random opponent.
#include <cmath>

#include "online/online.h"
#include "online/online_detail.h"

using online_detail::number;
using online_detail::str;

// rooms_list compares rows with this to decide whether rooms_version goes up. since is left out,
// so a row that differs only there counts as unchanged; a new field whose changes matter has to be
// added here.
bool Online::RoomRow::same_as(const RoomRow& o) const {
  return playing == o.playing && older == o.older && locked == o.locked && random == o.random && name == o.name &&
         code == o.code && watch == o.watch && names[0] == o.names[0] && names[1] == o.names[1] &&
         countries[0] == o.countries[0] && countries[1] == o.countries[1] && region == o.region &&
         score[0] == o.score[0] && score[1] == o.score[1] && round == o.round && watchers == o.watchers &&
         line == o.line && v2 == o.v2 && streak == o.streak;
}

namespace {

bool flag(const zknet::json::Value& v) { return v.kind == zknet::json::bool_value && v.boolean; }
// Exactly six characters must remain after cleaning; anything else becomes an empty string, so
// read_row can test a code with empty().
std::string six(const std::string& t) {
  const std::string c = online_menu::clean_code(t);
  return c.size() == 6 ? c : std::string();
}

// One element of the lobby's "rooms"; false when the rules drop it.
bool read_row(const zknet::json::Value& e, const std::string& game, Online::RoomRow& r) {
  // A wrong or missing game drops the row at once. The fields read below fall back to a default
  // instead, and the tests further down decide whether enough is left.
  if (e["game"].kind != zknet::json::string_value || e["game"].text != game) return false;
  r.v2 = e["v"].kind == zknet::json::number_value && e["v"].number == 2;
  r.playing = str(e["state"]) == "playing";
  r.locked = flag(e["locked"]);
  r.older = flag(e["older"]);
  r.round = int(number(e["round"], 0, 99));
  r.watchers = int(number(e["watchers"], 0, 10000000));
  r.since = int(number(e["since"], 0, 10000000));
  const std::string region = str(e["region"]);
  r.region = region.size() == 2 ? region : std::string();
  const zknet::json::Value& sc = e["score"];
  // A score that isn't an array of exactly two items is ignored and the row keeps its initial
  // score.
  if (sc.kind == zknet::json::array_value && sc.items.size() == 2)
    for (int i = 0; i < 2; ++i) r.score[i] = int(number(sc.items[size_t(i)], 0, 99));
  const auto player = [&r](int i, const zknet::json::Value& p) {
    r.names[i] = online_menu::clean_name(str(p["name"]));
    r.countries[i] = Online::country(str(p["country"]));
  };
  if (!r.v2) {
    r.random = flag(e["random"]);
    // A random match never gets a room code, even when the lobby sent one, so it can be reached
    // only through its watch code.
    r.code = r.random ? std::string() : six(str(e["code"]));
    r.watch = six(str(e["watch"]));
    if (!r.random) r.name = online_menu::clean_room(str(e["name"]));
    r.line = int(number(e["queue"], 0, 99));
    player(0, e["p1"]);
    player(1, e["p2"]);
    if (r.random && !(r.playing && !r.watch.empty())) return false;
    // Without a room code or a watch code there is nothing to act on; a locked room is still
    // listed.
    if (r.code.empty() && r.watch.empty() && !r.locked) return false;
    if (r.names[0].empty() || (r.playing && r.names[1].empty())) return false;
    return true;
  }
  const zknet::json::Value& room2 = e["room2"];
  r.code = six(str(room2["code"]));
  r.watch = six(str(room2["watch"]));
  r.name = online_menu::clean_room(str(e["name"]));
  r.line = int(number(e["line"], 0, 99));
  r.streak = int(number(e["streak"], 0, 9999));
  const zknet::json::Value& table = e["table"];
  // Seats past the second are ignored, and a shorter table leaves the remaining names empty.
  if (table.kind == zknet::json::array_value)
    for (size_t i = 0; i < 2 && i < table.items.size(); ++i) player(int(i), table.items[i]);
  // In this form a watch code alone doesn't keep the row, unlike the form above.
  if (r.code.empty() && !r.locked) return false;
  // A lone player is moved to the first place with the country, so names[0] is empty only when
  // both are: "" and "Bo" become "Bo" and "".
  if (r.names[0].empty() && !r.names[1].empty()) {
    std::swap(r.names[0], r.names[1]);
    std::swap(r.countries[0], r.countries[1]);
  }
  // A match needs two names. Here the row stays as a room that isn't playing, where the other form
  // drops it.
  if (r.names[0].empty() || r.names[1].empty()) r.playing = false;
  return true;
}

}  // namespace

// Meant to be called again and again: it takes in a finished reply, starts the next request when
// one is due and returns at once with the rows it has. The reference is to the member itself, so a
// later call can change the rows behind it.
const std::vector<Online::RoomRow>& Online::rooms_list(const OnlineSettings& s, bool now) {
  const double t = clock_ms();
  if (now_ms == 0) now_ms = t;
  if (rooms_fetch && rooms_fetch->done.load()) {
    const std::vector<RoomRow> before = std::move(rooms);
    const int32_t state_before = rooms_state;
    const bool watchable_before = rooms_watchable;
    const std::string region_before = own_region;
    rooms.clear();
    const zknet::http::Reply& r = rooms_fetch->reply;
    zknet::json::Value v;
    if (r.status == 200 && zknet::json::parse(r.body, v)) {
      rooms_failures = 0;
      rooms_watchable = flag(v["features"]["watch"]);
      const zknet::json::Value& list = v["rooms"];
      if (list.kind == zknet::json::array_value)
        for (const zknet::json::Value& e : list.items) {
          RoomRow row;
          // The size is tested before the push, so the list stops at 100 rows.
          if (read_row(e, me.game, row) && rooms.size() <= 99) rooms.push_back(std::move(row));
        }
      // rooms_state is 1 for a list, even an empty one, 3 for a readable reply without a list, and
      // 2 below for a failed request or unreadable body.
      rooms_state = list.kind == zknet::json::array_value ? 1 : 3;
      const std::string you = str(v["you"]);
      if (you.size() == 2) own_region = you;
    } else {
      rooms_state = 2;
      // The first failure in a row puts the earlier rows back, so one lost reply doesn't empty the
      // list; a second one leaves it empty.
      if (rooms_failures++ == 0) rooms = before;
    }
    bool same = rooms_state == state_before && rooms_watchable == watchable_before && own_region == region_before &&
                rooms.size() == before.size();
    // Rows are compared by position, so a mere change of order also raises rooms_version.
    for (size_t i = 0; same && i < rooms.size(); ++i) same = rooms[i].same_as(before[i]);
    if (!same) ++rooms_version;
    // r refers into this object, so it can go only after the reply has been read.
    rooms_fetch.reset();
  }
  const std::string address = lobby_of(s);
  // A forced refresh (a held key repeats it) asks at most every 2 s.
  const bool forced = now && t - rooms_asked_ms >= 2000;
  // One request runs at a time. Unforced, the next starts more than 15 s after the last was sent,
  // whether that one succeeded or not.
  if (!rooms_fetch && (forced || t - rooms_asked_ms > 15000) && !address.empty() && address != "none" &&
      online_detail::lobby_allowed(address) && !me.game.empty()) {
    rooms_asked_ms = t;
    if (rooms_state < 0) rooms_state = 0;
    rooms_fetch = fetch("GET", address + "/v1/online", "", 8000, 1048576);
  }
  return rooms;
}

bool Online::enter_code(const OnlineSettings& s, const std::string& typed, tr::line& why) {
  const std::string c = online_menu::clean_code(typed);
  // Tested before start_afresh, so a mistyped code leaves the current activity alone.
  if (c.size() != 6) {
    why = tr::line(tr::CODE_BAD);
    return false;
  }
  start_afresh();
  failed_phase = 0;
  settings = s;
  if (!take_lobby(s, why)) return false;
  peek_code = c;
  code = c;
  kind = 2;
  via_lobby = true;
  mode = 2;
  phase = 4;
  peek_fetch = fetch("POST", lobby + "/v1/peek", "{\"code\":" + zknet::json::quote(c) + "}", 8000, 4096);
  online_detail::log("the code " + room_code() + ": asking the lobby what it is");
  return true;
}

void Online::peek_poll() {
  if (!peek_fetch->done.load()) return;
  // The reply is copied because the next line drops the fetch that holds it.
  const zknet::http::Reply r = peek_fetch->reply;
  peek_fetch.reset();
  // The lookup's own state is cleared first, so watch or join_room below starts from idle.
  mode = phase = 0;
  via_lobby = false;
  zknet::json::Value v;
  tr::line why;
  if (r.status == 200 && zknet::json::parse(r.body, v) && str(v["state"]) == "playing" && flag(v["watch"])) {
    if (watch(settings, peek_code, why)) return;
    failure = why;
    notices.push_back({notice_failure, why});
    return;
  }
  // Whatever else came with 200, even an unreadable body, and a 404 are tried as a room; join_room
  // then supplies the reason if it can't start.
  if (r.status == 200 || r.status == 404) {
    if (join_room(settings, peek_code, why, false)) return;
    failure = why;
    notices.push_back({notice_failure, why});
    return;
  }
  failure = online_detail::lobby_answer(r, room_code(), me.version);
  failed_phase = 4;
  kind = 2;
  notices.push_back({notice_failure, failure});
}

// Returns the last known count without waiting; a request started here shows up in a later call.
// New requests start only while mode is 0, more than 30 s apart.
int Online::players_online(const OnlineSettings& s) {
  const double t = clock_ms();
  if (mode == 0 && !players_busy->load() && t - players_asked_ms > 30000 && !me.game.empty()) {
    const std::string address = lobby_of(s);
    if (!address.empty() && address != "none" && online_detail::lobby_allowed(address)) {
      players_asked_ms = t;
      players_busy->exchange(true);
      std::string body = "{\"game\":" + zknet::json::quote(me.game) + ",\"version\":" + zknet::json::quote(me.version) +
                         ",\"content\":" + zknet::json::quote(online_detail::hex(me.content_hash));
      if (!pool.empty())
        body += ",\"pool\":" + zknet::json::quote(pool) + ",\"accepts\":" + online_detail::quote_list(accepts);
      body += "}";
      // The thread gets its own shared pointers and strings and no this, so it can finish after
      // the Online object is gone.
      std::shared_ptr<std::atomic<int32_t>> count = players_count;
      std::shared_ptr<std::atomic<bool>> busy = players_busy;
      const std::string url = address + "/v1/random/count";
      if (!online_detail::detach("the player count", [count, busy, url, body] {
            const zknet::http::Reply r = zknet::http::request("POST", url, body, 5000, 65536);
            zknet::json::Value v;
            // A failed request leaves the earlier count standing.
            if (r.status == 200 && zknet::json::parse(r.body, v) && v["players"].kind == zknet::json::number_value)
              count->exchange(int32_t(online_detail::number(v["players"], 0, 1000000)));
            busy->exchange(false);
          }))
        busy->exchange(false);
    }
  }
  return players_count->load();
}
