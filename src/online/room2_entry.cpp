// Rooms 2: creating and entering a room, the entry request and the lobby's
// answer (with the turn to the older room API), the kept membership, the
// end of a room at the lobby's word, leaving, the line, watching, the
// owner's controls and the test room.
#include <chrono>
#include <cstdio>
#include <thread>

#include "online/online.h"
#include "online/online_detail.h"

using online_detail::str;
using zknet::json::quote;
using zknet::json::Value;

// Creating or entering first opens a link and gathers its candidates, then posts one request. The
// reply makes the player a member, restarts the attempt through the older room functions, or ends
// it with a failure notice. The steps share the room2 object and its stage: 0 while gathering, 1
// once the request is sent, 2 once inside. The mid and mkey from the reply identify the member in
// later requests, while a non-empty owner_key opens the owner's controls. Paths that destroy room2
// copy what they still need first and move its socket out for a later release.
std::string room2_rules_text(const OnlineRoom2::Rules& r);

namespace {

const char* tf(bool b) { return b ? "true" : "false"; }

// The settings' room rules as a room shows them; "custom" never goes on.
OnlineRoom2::Rules rules_of(const OnlineSettings& s) {
  OnlineRoom2::Rules r;
  r.side = s.rule_side;
  r.quessa = s.rule_quessa;
  r.custom = false;
  r.max = s.rule_max;
  r.stage = s.rule_stage;
  r.random = s.rule_random;
  r.change = s.rule_change;
  return r;
}

// The lobby's "rules" object of the settings' rules.
std::string rules_json(const OnlineSettings& s) {
  return std::string("{\"side\":") + tf(s.rule_side) + ",\"quessa\":" + tf(s.rule_quessa) +
         ",\"custom\":false,\"max\":" + std::to_string(s.rule_max) + ",\"stage\":" + tf(s.rule_stage) +
         ",\"random\":" + tf(s.rule_random) + ",\"change\":" + tf(s.rule_change) + "}";
}

// Wall-clock milliseconds, the fallback when wall_clock is not set. The kept membership is stamped
// and aged with it.
double system_ms() {
  return double(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

}  // namespace

bool Online::room2_create(const OnlineSettings& s, tr::line& why) { return room2_begin(s, std::string(), true, why); }

// The cleaned code must be exactly 6 characters long. The again flag is set last because
// room2_begin creates the Room2 that holds it; room2_joined reads it to choose join_room over
// enter_code at a lobby without this kind of room.
bool Online::room2_enter(const OnlineSettings& s, const std::string& typed, tr::line& why, bool again) {
  const std::string c = online_menu::clean_code(typed);
  if (c.size() != 6) {
    why = tr::line(tr::CODE_BAD);
    return false;
  }
  if (!room2_begin(s, c, false, why)) return false;
  room2->again = again;
  return true;
}

bool Online::room2_begin(const OnlineSettings& s, const std::string& c, bool creating, tr::line& why) {
  // Read and cleared before any early return, so a failed attempt can't pass the flag on to a
  // later room that was not reached by a link.
  const bool by_link = room2_by_link;
  room2_by_link = false;
  if (me.game.empty()) {
    why = tr::line(tr::ONLINE_NOT_READY);
    return false;
  }
  start_afresh();
  // From here a failure no longer leaves the old attempt as it was: the search, peer and ticket
  // fields are cleared, and kind and code already describe the new one.
  failed_phase = 0;
  search_line = tr::line();
  peer_name.clear();
  peer_country.clear();
  quick_match = false;
  ticket.clear();
  kind = creating ? 7 : 8;
  wanted_code = c;  // what "try again" enters
  code = c;
  settings = s;
  fighter = s.online_fighter;
  auto_delay = s.online_delay < 0;
  auto_delay_logged = false;
  if (!take_lobby(s, why)) return false;
  // Built in a local and moved into room2 only once its link has opened, so a failed open returns
  // without installing a half-made room.
  auto r = std::make_unique<Room2>();
  r->code = c;
  r->creating = creating;
  r->by_link = by_link;
  r->link = std::make_unique<zknet::RoomLink>();
  r->link->allow_loopback(online_detail::lobby_local(lobby));
  std::string error;
  if (!r->link->open(0, error)) {
    why = tr::raw(error);
    return false;
  }
  r->link->set_relay_only(s.online_hide_ip);
  me.name = s.online_name;
  room2 = std::move(r);
  Room2& m = *room2;
  // A creator's rules are its own settings, so they are known before the lobby answers. For an
  // entrant rules_known is not set here.
  if (creating) {
    m.rules_known = true;
    m.rules = rules_of(s);
  }
  m.stage = 0;
  room2_entry.reset();
  room2_requests.clear();
  room2_owner = Room2Owner();
  room2_gather = run_job(gather(lobby, turn_json()));
  online_detail::log(std::string("Rooms 2: ") + (creating ? "creating a room" : "entering room " + room_code()) +
                     ": getting ready (" + me.version + ")");
  return true;
}

// With a room, a non-empty rest must bring its own leading comma, as it is joined straight after
// mkey. An empty rest gives just code, mid and mkey, which is all that leaving sends.
std::string Online::room2_body(const std::string& rest) const {
  if (!room2) return "{" + rest + "}";
  return "{\"code\":" + quote(room2->code) + ",\"mid\":" + quote(room2->mid) + ",\"mkey\":" + quote(room2->mkey) +
         rest + "}";
}

// The entry request, once the link has gathered (the driver's entry stage).
void Online::room2_entry_send() {
  const std::string body = room2_entry_body();
  Room2& r = *room2;
  r.stage = 1;
  room2_entry = fetch("POST", lobby + (r.creating ? "/v2/room/create" : "/v2/room/enter"), body, 10000, 65536);
  // room2_joined hands this moment to room2_apply as the time of the state in the reply, so that
  // state is dated from the request and not from its arrival.
  room2_entry_sent = now_ms;
}

std::string Online::room2_entry_body() {
  Room2& r = *room2;
  std::string extra = ",\"caps\":[],\"rb\":6";
  if (r.creating) {
    extra += std::string(",\"listed\":") + tf(settings.online_room_listed > 0);
    if (!settings.online_room_name.empty()) extra += ",\"room\":" + quote(settings.online_room_name);
    if (!build.empty()) extra += ",\"build\":" + quote(build);
    extra += ",\"rules\":" + rules_json(settings);
  } else {
    extra += ",\"code\":" + quote(r.code);
    Room2Kept k;
    const double wall = wall_clock ? wall_clock() : system_ms();
    // An old place is asked for only if it is for this same code, was written less than 43200000
    // ms (12 hours) ago and has well-formed keys. One written 5400000 ms ago passes and is logged
    // as 90 min.
    if (room2_kept_read(room2_path, k) && k.code == r.code && wall - k.written_ms < 43200000.0 &&
        online_detail::lobby_key(k.mid, 0) && online_detail::lobby_key(k.mkey, 32)) {
      // Remembered so that room2_joined can name both versions if the lobby then refuses this
      // player over the version.
      r.asked_back = true;
      if (online_detail::lobby_key(k.owner_key, 32)) r.owner_key = k.owner_key;
      extra += ",\"mid\":" + quote(k.mid) + ",\"mkey\":" + quote(k.mkey);
      online_detail::log("Rooms 2: a membership of this room from before (made " +
                         std::to_string(int64_t((wall - k.written_ms) / 60000)) + " min ago): asking for it back");
    }
  }
  return room2_me_json(extra, r.link);
}

// me_json takes no link, so the caller's link is lent to room_link for the call and then swapped
// back. quick_match is raised and restored the same way. A return between the two swaps would
// leave both members wrong.
std::string Online::room2_me_json(const std::string& extra, std::unique_ptr<zknet::RoomLink>& link) {
  // The description's candidates and relay are this link's; a room reached
  // by a link from outside learns no private address.
  std::swap(room_link, link);
  const bool was_quick = quick_match;
  quick_match = quick_match || (room2 && room2->by_link);
  std::string body = me_json(extra);
  quick_match = was_quick;
  std::swap(room_link, link);
  return body;
}

// Takes the lobby's reply to the entry request, with three ways out: the older room functions,
// membership, or failure. A 200 whose code, mid or mkey is malformed counts as a failure.
void Online::room2_joined(const zknet::http::Reply& reply) {
  if (!room2) return;
  Room2& r = *room2;
  Value v;
  const bool parsed = zknet::json::parse(reply.body, v) && v.kind == zknet::json::object_value;
  const std::string err = parsed ? str(v["error"]) : std::string();
  const int st = reply.status;
  // Only a lobby without Rooms 2 turns a room to the older API; a request
  // it refused as malformed (400) is a failure the player is told.
  const bool older = (st == 404 && (!parsed || err == "off" || err == "bad")) ||
                     (!r.creating && st == 412 && err == "room_version");
  // For example, a 404 with an unreadable body turns to the older way, and so does a 412
  // "room_version" when entering. The same 412 when creating does not, nor does a 404 with some
  // other readable error.
  if (older) {
    // Copied out because r refers to the object that room2.reset() destroys below.
    const bool creating = r.creating, again = r.again;
    const std::string c = r.code;
    if (creating)
      online_detail::log("Rooms 2: not at this lobby (" + std::to_string(st) + (err.empty() ? "" : " " + err) +
                         "): a room as before");
    else if (err == "room_version")
      online_detail::log("Rooms 2: " + room_code() + " is a room as before: joining it that way");
    else
      online_detail::log("Rooms 2: " + room_code() + " not a Rooms 2 room here: as Enter code");
    if (r.socket) online_detail::release_later(std::move(r.socket));
    room2.reset();
    room2_drop_work();
    // A copy is passed on, not the member itself, since starting an attempt may assign settings
    // while still reading its argument, as room2_begin does.
    const OnlineSettings s = settings;
    tr::line why;
    bool ok;
    if (creating)
      ok = host_room(s, why, "");
    else if (again)
      ok = join_room(s, c, why, false);
    else
      ok = enter_code(s, c, why);
    if (!ok) {
      failure = why;
      notices.push_back({notice_failure, why});
    }
    return;
  }
  if (st == 200 && parsed && online_detail::lobby_key(str(v["mid"]), 0) &&
      online_detail::lobby_key(str(v["mkey"]), 32) && online_detail::lobby_room_code(str(v["code"]))) {
    // The lobby's code replaces the local one; a creator had none until now.
    r.code = code = str(v["code"]);
    r.mid = str(v["mid"]);
    r.mkey = str(v["mkey"]);
    if (online_detail::lobby_key(str(v["owner_key"]), 32)) r.owner_key = str(v["owner_key"]);
    // Left empty when the lobby gives no well-formed wid. room2_leave then has nothing to go on
    // watching.
    r.watch = online_detail::lobby_room_code(str(v["wid"])) ? str(v["wid"]) : std::string();
    r.back = v["back"].kind == zknet::json::bool_value && v["back"].boolean;
    r.stage = 2;
    r.poll_last = now_ms;
    r.poll_next = now_ms + 10000;
    room2_keep();
    online_detail::log(std::string("Rooms 2: ") +
                       (r.creating ? "created room "
                        : r.back   ? "back in room "
                                   : "in room ") +
                       room_code() + " (member " + r.mid + ")" + (r.back ? ": its place kept from before" : "") +
                       (r.watch.empty() ? ", its matches not watchable" : ""));
    room2_apply(v["state"], room2_entry_sent);
    return;
  }
  // The later cases override the earlier ones, so the most specific reason is the one shown.
  tr::line why = online_detail::lobby_answer(reply, room_code(), me.version);
  if (r.creating) why = tr::line(tr::COULDNT_OPEN_ROOM_WHY, {{"why", why}});
  if (!r.creating && err == "full") why = tr::line(tr::ROOM2_ROOM_FULL);
  if (st == 412 && err == "version" && v["update"].kind == zknet::json::bool_value && v["update"].boolean)
    why = tr::line(tr::ROOM2_NEEDS_UPDATE);
  if (r.asked_back && st == 412 && err == "version") {
    std::string theirs;
    // The other side's version goes into a message, so only letters, digits and + - . _ are kept,
    // up to 40 characters: "2.1 (beta)" becomes "2.1beta". If nothing is left, the message chosen
    // above stays.
    for (char ch : str(v["host_version"]))
      if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '+' || ch == '-' ||
          ch == '.' || ch == '_')
        theirs += ch;
    if (theirs.size() > 40) theirs.resize(40);
    if (!theirs.empty())
      why = tr::line(tr::ROOM2_OPPONENT_VERSION, {{"theirs", tr::raw(theirs)}, {"mine", tr::raw(me.version)}});
  }
  online_detail::log("Rooms 2: " + why.en());
  // A full room was found: the failure is the step after it.
  const bool found = !r.creating && err == "full";
  if (r.socket) online_detail::release_later(std::move(r.socket));
  room2.reset();
  room2_drop_work();
  // Cleared only after the messages above have used room_code(). wanted_code keeps the typed code
  // for another try.
  code.clear();
  failure = why;
  failed_phase = found ? 6 : 4;
  notices.push_back({notice_failure, why});
}

// Writes the membership that room2_entry_body later reads. An unchanged line is not written again,
// and kept_line is updated only after a successful write, so a failed one is tried again at the
// next call. The "-" holds the place of a missing owner key.
void Online::room2_keep() {
  if (!room2 || room2_path.empty()) return;
  Room2& r = *room2;
  const std::string line = r.code + " " + r.mid + " " + r.mkey + " " + (r.owner_key.empty() ? "-" : r.owner_key);
  if (line == r.kept_line) return;
  if (!room2_kept_write(room2_path, line, wall_clock ? wall_clock() : system_ms())) return;
  r.kept_line = line;
}

// Drops the requests and jobs tied to a room. room2_entry is shared, so a fetch still held by
// room2_leave's background job outlives the reset here.
void Online::room2_drop_work() {
  room2_requests.clear();
  room2_owner = Room2Owner();
  room2_entry.reset();
  room2_gather.reset();
  room2_new_link.reset();
  room2_reentry.reset();
  room2_reentered = false;
}

void Online::room2_end(const std::string& reason) {
  if (!room2) return;
  ++generation;
  // A reason not listed here gets the plain "left" text.
  tr::text t = reason == "ready"     ? tr::ROOM2_REMOVED_READY
               : reason == "version" ? tr::ROOM2_NEEDS_NEWER
               : reason == "closed"  ? tr::ROOM2_CLOSED
               : reason == "gone"    ? tr::ROOM2_REMOVED_GONE
                                     : tr::ROOM2_LEFT;
  const tr::line text(t);
  online_detail::log("Rooms 2: out of room " + room_code() + ": " + reason + " (" + text.en() + ")");
  if (session && mode == 3) ended(text, false);
  if (session) session->quit(0, text.en());  // the session's own line names the room's end
  stop_activity(true, 0);
  // room2 is tested again because the calls above may change the activity; the code does not rely
  // on the room still being there.
  if (room2 && room2->socket) online_detail::release_later(std::move(room2->socket));
  room2.reset();
  room2_drop_work();
  last_match = LastMatch();
  // Without this, entering the same code again would ask for the place that has just ended.
  if (!room2_path.empty()) std::remove(room2_path.c_str());
  failure = tr::line();
  failed_phase = 0;
  notices.push_back({notice_room2_ended, text});
}

// ---- leaving, the line and watching

void Online::room2_leave(bool keep_watching) {
  if (!room2) return;
  ++generation;
  Room2& r = *room2;
  // The watch code and the mode are saved now, because they decide at the end whether to watch,
  // after the room is gone.
  const std::string w = r.watch;
  const int32_t old_mode = mode;
  if (!r.mid.empty()) {
    online_detail::goodbye(lobby + "/v2/room/leave", room2_body(""));
    online_detail::log("Rooms 2: left room " + room_code() + (keep_watching ? " (its matches still watched)" : ""));
  } else if (room2_entry && r.stage == 1) {
    // The request is out but unanswered, so the lobby may yet grant a place that nobody would give
    // up. The job holds the fetch and a copy of the URL but not this object, so neither the reset
    // below nor the end of this object affects it.
    std::shared_ptr<Fetch> pending = room2_entry;
    const std::string url = lobby + "/v2/room/leave";
    online_detail::log("Rooms 2: left before the lobby's answer to entering: the leave sent once it comes");
    // Counted before the job starts and taken off exactly once: by the job when it finishes, or
    // below if it could not be started.
    online_detail::pending_goodbyes.fetch_add(1);
    if (!online_detail::detach("a Rooms 2 leave", [pending, url] {
          // Waits at most 1200 steps of 10 ms, about 12 seconds, and stops early when the reply is
          // in or flushing is set.
          for (int i = 0; i < 1200 && !pending->done.load() && !online_detail::flushing.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          Value v;
          if (pending->done.load() && pending->reply.status == 200 && zknet::json::parse(pending->reply.body, v)) {
            const std::string c = str(v["code"]), m = str(v["mid"]), k = str(v["mkey"]);
            if (online_detail::lobby_room_code(c) && online_detail::lobby_key(m, 0) && online_detail::lobby_key(k, 32))
              online_detail::goodbye(url,
                                     "{\"code\":" + quote(c) + ",\"mid\":" + quote(m) + ",\"mkey\":" + quote(k) + "}");
          }
          online_detail::pending_goodbyes.fetch_sub(1);
        }))
      online_detail::pending_goodbyes.fetch_sub(1);
  }
  if (r.seated) stop_activity(false, 0);
  if (room2 && room2->socket) online_detail::release_later(std::move(room2->socket));
  room2.reset();
  room2_drop_work();
  if (!room2_path.empty()) std::remove(room2_path.c_str());
  // When already watching (mode 4), keeping on needs no action. From another mode the saved watch
  // code starts it, if there is one.
  if (keep_watching) {
    if (old_mode != 4 && !w.empty()) watch_begin(w);
  } else if (old_mode == 4) {
    stop_activity(false, 0);
  }
  last_match = LastMatch();
}

void Online::room2_line(bool join) {
  if (!room2 || room2->mid.empty()) return;
  room2_send(join ? "join_line" : "leave_line", "", true, -1);
  online_detail::log(join ? "Rooms 2: Join the line" : "Rooms 2: Leave line: watching the room, no place in its line");
}

void Online::room2_watch(bool on) {
  if (!room2) return;
  room2->watch_matches = on;
  if (!on && mode == 4) stop_activity(false, 0);
  // Tested again after stop_activity. Clearing watch_after removes any wait before room2_react
  // looks at the room anew.
  if (room2) room2->watch_after = 0;
  room2_react();
}

// True when the socket is not open and the last state is older than ms; it then also brings the
// next poll forward to now. With ms 5000, a state from 20000 is unsure at 26000. A test room is
// never unsure.
bool Online::room2_unsure(double ms) const {
  if (!room2 || room2->test) return false;
  Room2& r = *room2;
  const bool open = r.socket && r.socket->state() == zknet::http::Socket::open;
  if (!open && now_ms - r.state_time > ms) {
    r.poll_next = std::min(r.poll_next, now_ms);
    return true;
  }
  return false;
}

// Seconds left to answer the ready check, or -1 when there is none or it is already answered.
// Adding 0.99 rounds up: 4200 ms left gives 5.19, shown as 5. Past the deadline it stays at 0.
int Online::room2_ready_left() const {
  if (!room2 || !room2->getting_ready || room2->ready_answered) return -1;
  const double s = (room2->ready_deadline - now_ms) / 1000 + 0.99;
  return s > 0 ? int(s) : 0;
}

// Returns 0 and leaves text untouched when there is no banner or its time is over.
int Online::room2_banner(std::string& text) const {
  if (!room2 || room2->banner_kind == 0 || now_ms >= room2->banner_until) return 0;
  text = room2->banner_text;
  return room2->banner_kind;
}

void Online::room2_next_on() {
  if (room2 && room2->banner_kind == 1) room2->banner_kind = 0;
}

// The streak is shown only beside the match it belongs to. A watcher needs the shown pair to be
// the watched one; a seated player gets 0 while the shown match number is below that of their
// seat. Side 0 stands for "a", any other value for "b".
int Online::room2_streak(int side) const {
  if (!room2 || !room2->state_seen || room2->shown_streak <= 0 || room2->shown_side.empty()) return 0;
  const Room2& r = *room2;
  if (mode == 4) {
    if (r.shown_pair != r.watched_pair) return 0;
  } else if (!r.seated || r.shown_n < r.seat_match) {
    return 0;
  }
  if ((r.shown_side == "a" && side == 0) || (r.shown_side == "b" && side != 0)) return r.shown_streak;
  return 0;
}

// ---- the owner's controls

bool Online::room2_settings(const std::string& name, bool listed, int ready_ms, tr::line& why) {
  if (!room2 || room2->owner_key.empty()) {
    why = tr::line(tr::ROOM2_RULES_OWNER_ONLY);
    return false;
  }
  Room2& r = *room2;
  // Held between 5 and 60 seconds, so 90000 is sent and logged as 60 s.
  ready_ms = std::max(5000, std::min(60000, ready_ms));
  const std::string body = "{\"code\":" + quote(r.code) + ",\"owner_key\":" + quote(r.owner_key) +
                           ",\"room\":" + quote(name) + ",\"listed\":" + tf(listed) +
                           ",\"ready_ms\":" + std::to_string(ready_ms) + "}";
  room2_owner_send("settings", body, 1);
  // Holds the asked-for listing, 1 or 0, while it differs from the room's known one; -1 means no
  // change is pending.
  if (listed != r.listed)
    r.listing_pending = listed ? 1 : 0;
  else
    r.listing_pending = -1;
  ++r.revision;
  online_detail::log(std::string("Rooms 2: the room's settings: ") + (listed ? "listed" : "not listed") +
                     ", the ready check " + std::to_string(ready_ms / 1000) + " s");
  return true;
}

void Online::room2_rules(const OnlineSettings& s) {
  if (!room2) return;
  Room2& r = *room2;
  if (r.owner_key.empty()) {
    online_detail::log("Rooms 2: the room's rules not changed: only its creator can");
    notices.push_back({notice_room2_ended, tr::line(tr::ROOM2_RULES_OWNER_ONLY)});
    return;
  }
  const std::string body = "{\"code\":" + quote(r.code) + ",\"owner_key\":" + quote(r.owner_key) +
                           ",\"rules\":" + rules_json(s) + "}";
  room2_owner_send("rules", body, 1);
  // The new rules are taken over at once, without waiting for the lobby's answer to the request.
  r.rules_known = true;
  r.rules = rules_of(s);
  ++r.revision;
  online_detail::log("Rooms 2: the room's rules: " + room2_rules_text(r.rules));
}

void Online::room2_close() {
  if (!room2 || room2->owner_key.empty()) return;
  // Sent as a goodbye because room2_end resets room2_owner, where the other owner requests are
  // kept. It must also come before that call, which destroys the code and key used here.
  online_detail::goodbye(lobby + "/v2/room/close",
                         "{\"code\":" + quote(room2->code) + ",\"owner_key\":" + quote(room2->owner_key) + "}");
  online_detail::log("Rooms 2: closed room " + room_code());
  room2_end("closed");
}

// ---- the test room

void Online::set_room2_test(const std::string& text, const std::string& c) {
  Value v;
  if (text.empty() || !zknet::json::parse(text, v)) {
    if (room2 && room2->socket) online_detail::release_later(std::move(room2->socket));
    room2.reset();
    return;
  }
  if (!room2) room2 = std::make_unique<Room2>();
  Room2& r = *room2;
  r.stage = 2;
  r.test = true;
  code = c;
  r.code = code;
  r.mid = "test";
  r.watch_matches = false;
  const Value& room = v["room"];
  const bool own = room["owner"].kind == zknet::json::bool_value && room["owner"].boolean;
  // The owner's controls test for a non-empty key, so one is set only when the text says the
  // player owns the room.
  r.owner_key = own ? "0123456789abcdef0123456789abcdef" : "";
  if (v["entering"].kind == zknet::json::bool_value && v["entering"].boolean) {
    // Shows a room still being entered: with no mid and no state seen, it looks as it does before
    // the lobby has answered.
    r.mid.clear();
    r.state_seen = false;
    r.name = str(room["name"]);
    ++r.revision;
    return;
  }
  room2_state(v);
}

// Feeds a state through room2_apply, as a real entry reply does, with t as its time. False without
// a room or when the text can't be parsed.
bool Online::room2_test_state(const std::string& text, double t) {
  Value v;
  if (!room2 || !zknet::json::parse(text, v)) return false;
  return room2_apply(v, t);
}
