// What the screen shows of the controller: the status line of an activity
// and the net panel's cells.
#include <algorithm>

#include "online/online.h"
#include "online/online_detail.h"

// The order settles which text wins: watching first, then the lobby's phases, which can have
// something to say before there is a session, then a direct game by its mode. A lobby phase
// outside 1 to 6 falls through to the direct texts.
std::string Online::status() const {
  if (mode == 4) return watch_status();
  // The session's name goes before the one the lobby gave. With neither, name is empty and the
  // texts without a name are chosen below.
  const std::string name = session && !session->peer_name.empty() ? opponent() : online_menu::clean_name(peer_name);
  const auto with_name = [&](tr::text t) { return tr::fill(t, {{"name", name}}); };
  if (via_lobby && phase >= 1 && phase <= 6) {
    const bool relay = room_link && room_link->via_relay();
    // Tested before the phase, since the check runs while the match is held back and would
    // otherwise be shown as connecting.
    if (ping_check) {
      if (!name.empty()) return with_name(relay ? tr::ST_CHECKING_PING_RELAY : tr::ST_CHECKING_PING);
      return tr::get(relay ? tr::ST_CHECKING_PING_ANON_RELAY : tr::ST_CHECKING_PING_ANON);
    }
    switch (phase) {
      case 1: return tr::get(tr::ST_GETTING_READY);
      case 2: return tr::get(tr::ST_OPENING_ROOM);
      case 3:
        if (quick_match) return name.empty() ? tr::get(tr::ST_CONNECTING_OPPONENT) : with_name(tr::ST_CONNECTING_TO);
        return tr::get(tr::SEND_THE_CODE);
      case 4:
        // A place in the line says the most, so it comes first; then a wait for the host to open
        // again, as long as its time lasts; then the plain search for the room.
        if (line_place >= 1)
          return tr::fill(
              tr::IN_LINE,
              {{"code", room_code()}, {"n", std::to_string(line_place)}, {"of", std::to_string(line_length)}});
        if (room_wait_until > now_ms)
          return awaited_name.empty()
                     ? tr::fill(tr::ST_WAITING_HOST_REOPEN, {{"code", room_code()}})
                     : tr::fill(tr::ST_WAITING_REOPEN, {{"name", awaited_name}, {"code", room_code()}});
        return tr::fill(tr::ST_FINDING_ROOM, {{"code", room_code()}});
      case 5:
        if (!search_line.empty()) return search_line.str();
        // One is taken off the count: 3 players are shown as 2, and fewer than 2 give the plain
        // text.
        if (players >= 2) return tr::fill(tr::ST_LOOKING_N, {{"n", std::to_string(players - 1)}});
        return tr::get(tr::ST_LOOKING);
      case 6:
        // From the furthest stage back: begun, then connected with the link locked, then still
        // connecting.
        if (session && session_begun) return tr::get(relay ? tr::ST_STARTING_RELAY : tr::ST_STARTING);
        if (session && room_link && room_link->locked()) {
          if (!name.empty()) return with_name(relay ? tr::ST_CONNECTED_READY_RELAY : tr::ST_CONNECTED_READY);
          return tr::get(relay ? tr::ST_CONNECTED_READY_ANON_RELAY : tr::ST_CONNECTED_READY_ANON);
        }
        return name.empty() ? tr::get(tr::ST_CONNECTING_OTHER) : with_name(tr::ST_CONNECTING_TO);
      default: break;
    }
  }
  if (!session) {
    // A joined name still being looked up.
    if (mode == 2 && resolve_job) return tr::fill(tr::ST_CONNECTING_TO, {{"name", join_address}});
    return "";
  }
  switch (mode) {
    case 3: return with_name(tr::ST_PLAYING);
    case 2:
      if (session_begun) return tr::get(tr::ST_STARTING);
      if (!name.empty()) return with_name(tr::ST_GETTING_SETTINGS);
      return tr::fill(tr::ST_CONNECTING_TO, {{"name", join_address}});
    case 1:
      if (!name.empty()) return with_name(tr::ST_JOINING_YOU);
      return search_line.empty() ? tr::get(tr::ST_WAITING_PLAYER) : search_line.str();
    default: return "";
  }
}

// Fills in who plays next and whether that is this player. Without a next name, or with no place
// in the line, next_me stays false.
void Online::room2_next_cell(game_menu::net_cells& cells) const {
  if (!room2 || !room2->state_seen) return;
  cells.next = room2_next_name(*room2);
  cells.next_me = false;
  const int pos = room2->pos;
  if (cells.next.empty() || pos < 1) return;
  if (room2->getting_ready) {
    cells.next_me = true;
    return;
  }
  if (!room2->shown_ready || int(room2->line.size()) < pos) return;
  bool ahead_ready = false;
  // pos counts from 1, so a player at 3 looks at entries 0 and 1. One ready entry ahead is enough
  // to go before this player, who must also be shown as ready.
  for (int i = 0; i < pos - 1; ++i) ahead_ready = ahead_ready || room2->line[size_t(i)].ready;
  cells.next_me = !ahead_ready;
}

// Though const, it notes when the panel was shown and moves the held time's sample on, so how
// often it is called shapes held_rate. On false the cells are left as they came.
bool Online::connection(game_menu::net_cells& c, bool detailed) const {
  panel_shown_ms = now_ms;
  if (mode == 4) {
    if (!spectator || !watch_live) return false;
    c = game_menu::net_cells();
    c.watchers = -1;
    c.spectating = true;
    c.name = tr::get(tr::WATCHING);
    const int r1 = spectator->tail[2], r2 = spectator->tail[3];
    // In a room, a score of 0-0 is left out while watching; outside one it is shown.
    if (!(room2 && r1 == 0 && r2 == 0))
      c.score = online_menu::clean_name(watched_meta.p1) + "  " + std::to_string(r1) + "\xE2\x80\x93" +
                std::to_string(r2) + "  " + online_menu::clean_name(watched_meta.p2);
    room2_next_cell(c);
    c.watchers = watcher_count;
    c.quality = spectator->state == zknet::watch::Spectator::catching_up ? 1 : 0;
    return true;
  }
  if (mode != 3 || !session) return false;
  c = game_menu::net_cells();
  c.watchers = -1;
  if (!wid.empty())
    c.watchers = hosting ? (feed.started && !feed.given_up ? int(feed.watchers) : -1)
                         : (watchers_seen > 0 ? watchers_seen : 0);
  c.name = opponent();
  room2_next_cell(c);
  const zknet::Session::Stats& st = session->stats;
  c.relay = room_link && room_link->via_relay();
  c.interrupted = session_interrupted;
  c.ping = int(st.ping_ms + 0.5);
  c.delay = session->config.delay;
  c.rollbacks = st.last_rollback;
  const double t = held_clock ? held_clock() : clock_ms();
  const double total = session->held_ms_at(t);  // a long hold counts while it lasts
  // The measurement starts over with no sample yet, with a total that fell (as for a new session),
  // or after more than 3 s without a call, when the average would cover too long a time.
  if (held_sample_ms < 0 || total < held_total_ms || t - held_sample_ms > 3000) {
    held_total_ms = total;
    held_sample_ms = t;
    held_rate = 0;
  } else if (t - held_sample_ms >= 1000) {
    // Held time over at least a second, turned into frames a second: 87 ms held in 1000 ms gives
    // about 5, enough for quality 1 below.
    held_rate = (total - held_total_ms) / (t - held_sample_ms) * 1000 / 17.391304347826086;
    held_total_ms = total;
    held_sample_ms = t;
  }
  const int worst = std::max(c.delay, c.rollbacks);
  // 0 is good, 1 middling, 2 bad, by the worst of the signs: delay 3 with a rollback of 8 gives 1,
  // while an interruption gives 2 whatever the numbers.
  c.quality = worst >= 11 || c.interrupted || held_rate > 10 ? 2 : worst >= 8 || held_rate > 3 ? 1 : 0;
  c.details = detailed;
  if (detailed) {
    c.jitter = st.jitter_ms;
    // The averages are 0 until there is a rollback or a frame to divide by.
    c.rollback_avg = st.rollbacks ? double(st.resimulated) / double(st.rollbacks) : 0;
    c.ahead = st.ahead_frames;
    c.frame = st.frames_run ? (st.save_ms + st.advance_ms + st.resim_ms + st.hash_ms) / double(st.frames_run) : 0;
  }
  return true;
}
