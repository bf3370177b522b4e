// Around one match: its terms, its beginning, its end and record, and the
// names, fighters and countries of its two players.
#include <cstdio>
#include <cstdlib>

#include "net/zk2net/match_blobs.h"
#include "net/zk2net/versions.h"
#include "online/online.h"
#include "online/online_detail.h"
#include "tesk2/tesk2a.h"

// Takes one match from its settled terms to its record, and answers who its two players are.
// use_terms fixes the terms and this player's fighter extra, begin_match clears what a match
// gathers and announces those terms, and ended copies the outcome into last_match. Players are
// numbered by side, 0 for the host and 1 for the guest; while watching (mode 4) both sides come
// from the watched match instead. ended has to run while the session is still there, because the
// opponent's name and the ping are read from it.
bool Online::use_terms(const std::string& peer_terms) {
  const std::string t = peer_terms.empty() ? me.version : peer_terms;
  bool own = false;
  // Nothing is stored before this check passes, so refused terms leave match_terms, game and me as
  // they were.
  if (!zk2net::terms_of(t, me.version, pool, own)) return false;
  match_terms = t;
  game.random_terms = own;
  me.extra = own ? zk2net::fighter_extra(fighter, board) : std::string();
  game.own_fighter = me.extra;
  if (t != me.version)
    online_detail::log("the match's terms: " + t +
                       (t == pool ? " (each player's own fighter)" : " (the other player's version)"));
  return true;
}

// The terms are asked before the fighter: a player who picked a fighter but got terms without own
// fighters sees the OLD line, not the plain one.
tr::line Online::match_said() const {
  tr::line terms = game.random_terms  ? tr::line(tr::TERM_OWN_FIGHTERS)
                   : !fighter.empty() ? tr::line(tr::TERM_NORMAL_FIGHTERS_OLD)
                                      : tr::line(tr::TERM_NORMAL_FIGHTERS);
  return tr::line(tr::THIS_MATCH, {{"terms", terms}});
}

void Online::begin_match(const std::string& name) {
  mode = 3;
  match_start_ms = stats_ms = now_ms;
  first_frame_from_ms = clock_ms();
  stats_base = StatsBase();
  if (via_lobby) {
    const auto m = [](const std::string& a) { return online_detail::mask_address(a); };
    online_detail::log(std::string("connected ") +
                       (room_link && room_link->via_relay() ? "through a relay" : "directly") + ", " +
                       (room_link ? m(room_link->way()) : std::string("none")) + ": " +
                       (room_link ? room_link->report(m) : std::string()));
    // A host with a persisting room keeps it open during the match and makes its next hold due at
    // once; otherwise the room has done its work once the players are connected.
    if (hosting && persist)
      play_hold_next_ms = now_ms;
    else
      close_room();
  }
  notices.push_back({notice_match_begins, tr::line(tr::PLAYING_PRESS_START, {{"name", tr::raw(name)}})});
  notices.push_back({notice_terms, match_said()});
  online_detail::log("this match: " + match_said().en());
  lan_blocked_relay = via_lobby && room_link && room_link->via_relay() &&
                      online_detail::local_network_blocked(room_link.get());

  score = zk2net::Score();
  delay_estimator = zknet::AutoDelay();
  rounds_seen = 0;
  rounds_frame = 0;
  quick_retries = 0;
  versus_begun = false;
  for (int p = 0; p < 2; ++p) {
    start_scan[p] = out_frame[p] = -1;
    start_after_out[p] = false;
    start_seen_scan[p] = 0;
    start_seen[p] = false;
  }
  live_players_in = 0;
  players_in_after = 3;
  settled_players_in = 0;
  last_select_byte = -1;
  // Frame 0 is a real frame, so the slots get a number no starting match reaches; a score left
  // from the last match can't pass for an early frame of this one.
  for (FrameScore& f : score_ring) f.frame = 0xFFFFFFFF;
  confirmed_score = zk2net::Score();
  confirmed_upto = 0;
  confirmed_both_in = false;
  confirmed_winner = -1;
  confirmed_match_on = confirmed_tie = false;

  search_line = tr::line();
  ticket.clear();
  hold_fetch.reset();
  hold_next_at = decided_at = make_way_at = hold_sent_for = 0;
  watchers_seen = -1;
  count_next_ms = now_ms + 3000;
  if (hosting && !wkey.empty()) feed_begin();
}

void Online::ended(const tr::line& reason, bool lost) {
  LastMatch& m = last_match;
  m.valid = true;
  m.hosting = hosting;
  m.via_lobby = via_lobby;
  m.lost = lost;
  m.quick = quick_match;
  m.relay = room_link && room_link->via_relay();
  m.reason = reason;
  // For a guest own is 1, so countries[1] is ours and countries[0] the host's, the same order as
  // the wins below.
  const int own = hosting ? 0 : 1;
  m.countries[own] = own_country;
  m.countries[1 - own] = peer_country;
  uint32_t won[2];
  score.matches_won(rounds_to_win, won);
  m.wins[0] = int(won[0]);
  m.wins[1] = int(won[1]);
  m.opponent = opponent();
  m.code = via_lobby ? code : std::string();
  // Whole seconds are cut, so 65900 ms gives 65, while the ping below is rounded, so 41.6 gives
  // 42. Without a session the ping is 0.
  m.seconds = int((now_ms - match_start_ms) / 1000);
  m.ping = session ? int(session->stats.ping_ms + 0.5) : 0;
  char line[512];
  std::snprintf(line, sizeof line, "online: the match with %s ended after %d s: %s\n", m.opponent.c_str(), m.seconds,
                reason.en().c_str());
  std::fputs(line, stderr);
  // For tests: a frame run again draws no picture.
  static const bool test_log = std::getenv("ZK2_TEST_HASH_LOG") != nullptr;
  if (test_log) {
    std::snprintf(line, sizeof line, "(test) %llu frames run again, %llu pictures rasterised in them",
                  static_cast<unsigned long long>(game.frames_again),
                  static_cast<unsigned long long>(game.drawn_again));
    online_detail::log(line);
    std::snprintf(line, sizeof line, "(test) the match over's score: %d - %d", m.wins[0], m.wins[1]);
    online_detail::log(line);
  }
  feed_last();
}

std::string Online::opponent() const {
  if (!session) return "";
  std::string n = online_menu::clean_name(session->peer_name);
  if (n.empty()) n = online_menu::clean_name(peer_name);
  if (n.empty()) n = hosting ? "PLAYER 2" : "PLAYER 1";
  return n;
}

// Unlike opponent, this works before there is a session, and may return an empty name instead of a
// numbered player.
std::string Online::peer() const {
  if (session && !session->peer_name.empty()) return opponent();
  return online_menu::clean_name(peer_name);
}

std::string Online::player_name(int side) const {
  if (mode == 4) return online_menu::clean_name(side == 0 ? watched_meta.p1 : watched_meta.p2);
  if (!session) return "";
  if (side == (hosting ? 0 : 1)) return online_menu::clean_name(me.name);
  return opponent();
}

std::string Online::player_extra(int side) const {
  if (mode == 4) return side == 0 ? game.p1_code : game.p2_code;
  if (side == (hosting ? 0 : 1)) return me.extra;
  return session ? session->peer_extra : std::string();
}

std::string Online::player_country(int side) const {
  if (mode == 4) return country(side == 0 ? watched_meta.c1 : watched_meta.c2);
  return side == (hosting ? 0 : 1) ? own_country : peer_country;
}

// Two ASCII capitals pass unchanged; "us", "USA" and an empty text all give "".
std::string Online::country(const std::string& t) {
  if (t.size() == 2 && t[0] >= 'A' && t[0] <= 'Z' && t[1] >= 'A' && t[1] <= 'Z') return t;
  return "";
}

void Online::search_again(const tr::line& reason) {
  close_room();
  drop_session();
  if (room_link) room_link->clear_peer();
  ping_check = false;
  hosting = false;
  mode = 2;
  peer_name.clear();
  peer_country.clear();
  code.clear();
  search_line = reason;
  search();
}

void Online::search() {
  phase = 5;
  ticket.clear();
  players = 0;
  failures = 0;
  // The time is kept above zero even when the clock reads 0, and 1e-9 is still due at once.
  // search_line isn't touched here, so the reason search_again has just stored survives.
  next_ask_ms = now_ms > 0 ? now_ms : 1e-9;
  online_detail::log("searching for a random opponent");
}
