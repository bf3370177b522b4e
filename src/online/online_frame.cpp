/*
 * Carries the online state onto the screen and speakers once a frame: it polls Online, then turns
 * its notices, mode and session into match starts and ends, menu pages, HUD names, banners, cards
 * and the net panel. The steps share one online_frame_context, whose flags and times carry over
 * from frame to frame, so their order in online_frame matters. A match begins from a notice and
 * ends when in_match is still set but the mode no longer plays. The player's own board memory is
 * set aside by keep_board and put back by match_end. The context's callbacks are tested before
 * each call and may be empty.
 */
#include "online/online_frame.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "net/zk2net/match_blobs.h"
#include "online/online_detail.h"
#include "menu/pages_context.h"
#include "online/online_page.h"
#include "tesk2/tesk2a.h"
#include "tesk2/video/picture.h"

namespace {

uint64_t ticks() { return menu_clock(); }  // the overlay's

// Nothing is added to the line, so callers bring their own newline.
void say(online_frame_context& c, const std::string& line) {
  if (c.log)
    c.log(line);
  else
    std::fputs(line.c_str(), stderr);
}

// Mode 3 is a match played here, mode 4 a match watched.
bool playing(int mode) { return mode == 3 || mode == 4; }
bool menu_open(const online_frame_context& c) { return c.menu && c.menu->shown; }
bool versus_shows(const online_frame_context& c) { return c.menu && c.menu->versus_until > ticks(); }
// versus_shows asks for a time later than now, so setting the end to now hides the card at once. A
// 0, with no card to end, is left alone.
void end_versus(online_frame_context& c) {
  if (c.menu && c.menu->versus_until != 0) c.menu->versus_until = ticks();
}

std::string upper(std::string s) {
  // toupper is undefined for negative values, which a plain char may hold for bytes above 127;
  // hence the cast.
  for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// country_has_flag walks this in steps of three, so each code is two lower-case letters with
// exactly one space between codes. Each piece but the last must end in a space, or the codes at
// the join would run together.
const char* country_list =
    "ad ae af ag ai al am ao aq ar as at au aw ax az ba bb bd be bf bg bh bi bj bl bm bn bo bq br bs bt bv bw by bz ca "
    "cc cd cf cg ch ci ck cl cm cn co cp cr cu cv cw cx cy cz de dg dj dk dm do dz ec ee eg eh er es et eu fi fj fk fm "
    "fo fr ga gb gd ge gf gg gh gi gl gm gn gp gq gr gs gt gu gw gy hk hm hn hr ht hu ic id ie il im in io iq ir is it "
    "je jm jo jp ke kg kh ki km kn kp kr kw ky kz la lb lc li lk lr ls lt lu lv ly ma mc md me mf mg mh mk ml mm mn mo "
    "mp mq mr ms mt mu mv mw mx my mz na nc ne nf ng ni nl no np nr nu nz om pa pc pe pf pg ph pk pl pm pn pr ps pt pw "
    "py qa re ro rs ru rw sa sb sc sd se sg sh si sj sk sl sm sn so sr ss st sv sx sy sz tc td tf tg th tj tk tl tm tn "
    "to tr tt tv tw tz ua ug um un us uy uz va vc ve vg vi vn vu wf ws xk xx ye yt za zm zw";

// The chime at the volume the settings give (0 without the game's sound);
// none this time while it is still being made: the frame never waits.
void chime_now(online_frame_context& c) {
  if (!c.chime.valid()) return;
  if (c.chime.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    say(c, "online: the match found chime isn't made yet: none this time\n");
    return;
  }
  // A setting of 70 gives 0.7. At 0 play_chime is still called, because it also flashes a window
  // that isn't in focus.
  const float volume = !c.audio_stream || c.hidden ? 0.0f : float(c.settings.volume) / 100.0f;
  play_chime(c.chime_stream, c.window, c.chime.get(), 44100, volume);
}

}  // namespace

// The Online page goes on top of the root page, so there is a page to go back to. The menu must be
// open on the root page before its row can be selected.
void open_on_online_page(online_frame_context& c, bool room_start) {
  if (!c.menu || !c.root_page || !c.open_online_page) return;
  c.menu->open(c.root_page());
  if (c.online_row) c.menu->select(*c.online_row);
  // This flag is shared by the whole menu, so it is set only while the page is being made and
  // cleared straight after; otherwise a page opened later in another way would find it set.
  online_menu::room2_start_on_leave = room_start;
  c.menu->push(c.open_online_page());
  online_menu::room2_start_on_leave = false;
}

namespace {

// ---- the notices and a match's beginning

void match_begin(online_frame_context& c, int kind) {
  // Begins a played or a watched match: sound board, names, frame count and pacing first, then the
  // versus card. Without a menu it ends before the card.
  Online& o = c.online;
  // Only a match this player plays gets the chime, not one being watched.
  if (kind == Online::notice_match_begins && c.settings.online.online_chime) chime_now(c);
  c.in_match = true;
  // A watched match keeps a sound board that was already started for it; a played one always
  // starts its own. The flag is then cleared, so it serves one match only.
  if (kind == Online::notice_match_begins || !c.sound_board_started)
    start_sound_board(c.sound_board, o.game.begin_sound);
  c.sound_board_started = false;
  for (int side = 0; side < 2; ++side) {
    c.player_names[side] = o.player_name(side);
    c.player_countries[side] = o.player_country(side);
  }
  // -1 is none of the states 0 to 3 that hud_step works out, so the next step is sure to set the
  // names.
  c.hud_state = -1;
  if (c.frame_count) *c.frame_count = match_first_count;
  if (c.drop_setup_snapshot) c.drop_setup_snapshot();
  if (menu_open(c)) {
    c.menu->close();
    // Remembers that the match closed the menu, not the player.
    c.menu_closed_for_match = true;
  }
  if (c.restart_pacing) c.restart_pacing();
  // The menu is closed by now, so this lets the sound go on if the open menu had paused it.
  online_sound_pause(c);
  if (!c.menu) return;
  game_menu::versus v;
  v.left_name = o.player_name(0);
  v.right_name = o.player_name(1);
  v.left_fighter = fighter_line(o, 0);
  v.right_fighter = fighter_line(o, 1);
  v.left_country = o.player_country(0);
  v.right_country = o.player_country(1);
  if (kind == Online::notice_watching) {
    if (o.room2) o.room2_next_on();
    v.left_tag = tr::get(tr::VS_PLAYER_1);
    v.right_tag = tr::get(tr::VS_PLAYER_2);
    v.line = tr::get(tr::WATCHING_BEHIND);
    v.sub = tr::get(tr::WATCHING_HOW_TO_STOP);
    v.relay = false;
  } else {
    v.left_tag = tr::get(tr::VS_PLAYER_1_HOST);
    v.right_tag = tr::get(tr::VS_PLAYER_2);
    v.relay = o.room_link && o.room_link->via_relay();
    // Rounded to the nearest millisecond: 23.6 gives 24. Under half a millisecond, or with no
    // session, it is 0 and the card names the route without a time.
    const int ping = o.session ? int(o.session->stats.ping_ms + 0.5) : 0;
    if (ping > 0)
      v.line = tr::fill(v.relay ? tr::VS_RELAY_MS : tr::VS_DIRECT_MS, {{"ms", std::to_string(ping)}});
    else
      v.line = tr::get(v.relay ? tr::VS_RELAY : tr::VS_DIRECT);
    // The note about the blocked local network goes before everything else. In a room the line
    // stays empty, as prompt_state shows no prompt for the match's start there.
    v.sub = o.lan_blocked_relay ? tr::get(tr::VS_MAC_LOCAL)
            : o.room2           ? std::string()
                                : tr::get(tr::VS_BOTH_PRESS_START);
  }
  c.menu->show_versus(v, 3.5);
}

void take_notices(online_frame_context& c) {
  Online::Notice n;
  // The queue is emptied in one frame, so several notices may be handled one after another.
  while (c.online.next_notice(n)) {
    switch (n.kind) {
      case Online::notice_terms:
        // Outside a room, or without a menu, the terms only go to the log.
        if (c.online.room2 && c.menu) c.menu->toast(n.text.str(), 6.0);
        break;
      case Online::notice_room2_ended:
      case Online::notice_room2_watch_failed:
        if (c.menu) c.menu->toast(n.text.str(), 8.0);
        break;
      case Online::notice_failure:
        // A host that goes on hosting (a guest turned away) has no failure
        // page to say why.
        if (c.online.mode != 0 && c.menu) c.menu->toast(n.text.str(), 8.0);
        break;
      case Online::notice_room2_turn:
        if (c.settings.online.online_chime) chime_now(c);
        break;
      case Online::notice_match_begins:
      case Online::notice_watching: match_begin(c, n.kind); break;
      default: break;
    }
    // The log gets the English text whatever the menu's language, and passes through log_masked
    // first.
    say(c, "online: " + Online::log_masked(n.text.en()) + "\n");
    // With nothing left to watch, the card is ended and the room's page comes up, unless the menu
    // is already open.
    if (n.kind == Online::notice_room2_watch_failed) {
      end_versus(c);
      if (c.menu && c.menu->ready() && !c.menu->shown) open_on_online_page(c, true);
    }
  }
}

// ---- names and streaks on the picture

void hud_step(online_frame_context& c) {
  Online& o = c.online;
  for (int side = 0; side < 2; ++side) {
    const int n = c.in_match ? o.room2_streak(side) : 0;
    // A streak of 1 reads "1 WIN", 3 reads "3 WINS"; 0 leaves the text empty.
    c.streak_texts[side] = n >= 1 ? std::to_string(n) + (n == 1 ? " WIN" : " WINS") : std::string();
  }
  if (c.board.pic) c.board.pic->overlay_switch = o.room2 && c.in_match ? 1 : 0;
  if (!c.in_match) return;
  // Bit 0 stands for player 1, bit 1 for player 2. A side counts as in the game when either the
  // live or the settled state has it: live 1 and settled 2 give 3, both players. With no session
  // or live match it is 0.
  const int s = (o.session && o.mode == 3) || (o.mode == 4 && o.watch_live)
                    ? (o.live_players_in | o.settled_players_in) & 3
                    : 0;
  // The names are set again only when the players or a streak changed, which spares the picture's
  // lock and a log line in the other frames.
  if (s == c.hud_state && c.streak_texts[0] == c.streak_texts_shown[0] && c.streak_texts[1] == c.streak_texts_shown[1])
    return;
  c.streak_texts_shown[0] = c.streak_texts[0];
  c.streak_texts_shown[1] = c.streak_texts[1];
  c.hud_state = s;
  static const char* said[] = {"the game's own (no one in the game yet)", "player 1's (player 2 the CPU's)",
                               "player 2's (player 1 the CPU's)", "both players'"};
  say(c, std::string("online: the HUD's names: ") + said[s] + "\n");
  std::string names[2], streaks[2];
  t2hud::Flag flags[2];
  for (int side = 0; side < 2; ++side) {
    // A side no one has joined keeps an empty name, flag and streak. With s at 2, side 0 is
    // skipped and side 1 gets the second player's name.
    if (!(s >> side & 1)) continue;
    names[side] = c.player_names[side];
    if (country_has_flag(c.player_countries[side])) {
      flags[side].width = 12;
      flags[side].height = 9;
    }
    streaks[side] = c.streak_texts[side];
  }
  set_hud_names(c.board, names[0], names[1], &flags[0], &flags[1], &streaks[0], &streaks[1]);
}

// ---- the end of a match

void stop_board_and_names(online_frame_context& c) {
  // The shown texts are cleared along with the current ones, so the two still agree when the next
  // match starts. Clearing the stream drops match sound that is queued but not yet played.
  stop_sound_board(c.sound_board);
  set_hud_names(c.board, "", "", nullptr, nullptr, nullptr, nullptr);
  c.player_countries[0].clear();
  c.player_countries[1].clear();
  c.streak_texts[0].clear();
  c.streak_texts_shown[0].clear();
  c.streak_texts[1].clear();
  c.streak_texts_shown[1].clear();
  if (c.audio_stream) SDL_ClearAudioStream(c.audio_stream);
}

// The match's picture finished, its end said (between `head` and `tail`,
// the frame) when it was in play, its names, sound board and cards (the
// banner too when asked) put away.
void put_match_away(online_frame_context& c, const char* head, const char* tail, bool banner) {
  // The picture is finished first, before the names and the sound board under it are taken away.
  if (c.finish_picture) c.finish_picture(false);
  // Said before in_match is cleared, since a board kept for a match that never came into play has
  // no end to report.
  if (c.in_match) say(c, head + std::to_string(c.frame_count ? *c.frame_count : 0) + tail);
  c.in_match = false;
  stop_board_and_names(c);
  if (c.menu) {
    c.menu->set_notice("", "", "");
    if (banner) c.menu->set_banner("", "", "");
    end_versus(c);
    c.menu->set_net("", 0);
  }
  c.held_input = 0;
}

void match_end(online_frame_context& c) {
  Online& o = c.online;
  // A session that has started but isn't yet in play is a match on its way, so a kept board must
  // not be put back then.
  const bool in_play = playing(o.mode);
  const bool started = (o.mode == 1 || o.mode == 2) && o.session_started();
  if (o.room2) {
    // In a room only the match is put away: the player's own game isn't restored, because another
    // match may follow at the same table.
    if (!(c.in_match && !in_play)) return;
    put_match_away(c, "online: Rooms 2: the room's match over for this player at frame ", "; still in the room\n",
                   false);
    ++c.matches_ended;
    return;
  }
  // Two ways lead here: a match in play is over, or the board was kept for one and there is now
  // neither play nor a started session. The second covers a match that fell through while being
  // set up.
  if (!((c.in_match && !in_play) || (c.board_kept && !in_play && !started))) return;
  // Copied now because put_match_away and the restore below clear both flags.
  const bool was_in_match = c.in_match, was_kept = c.board_kept;
  put_match_away(c, "online: the match ended at frame ", "; back to playing alone\n", true);
  tesk2a& b = c.board;
  if (c.board_kept) {
    // The smaller size bounds the copy, so neither buffer is overrun if their sizes differ.
    std::copy_n(c.kept_backup_ram.begin(), std::min(c.kept_backup_ram.size(), b.backup_ram.size()),
                b.backup_ram.begin());
    std::memcpy(b.eeprom.data, c.kept_eeprom, sizeof c.kept_eeprom);
    c.board_kept = false;
  }
  b.sound_on = c.sound_on;
  b.set_scenery_culling(b.pic && b.pic->ext() != 0 ? 2 : 0);
  const bool pc = !c.settings.arcade_mode;
  // The warning is left out only for a PC game that shows no boot and runs no script.
  if (!(pc && !c.show_boot && !c.script)) b.restore_warning();
  if (pc) {
    // Any result other than 2 means the data wasn't what the change expects, so the notices stay
    // as they are.
    if (b.hide_free_play_text() != 2) say(c, "not the data known: the FREE PLAY notices stay\n");
  } else {
    b.show_free_play_text();
  }
  if (c.menu) c.menu->set_title(tr::get(tr::TITLE_PAUSED));
  // Restarted only after the memory, sound and settings above are back, so the game starts on the
  // player's own data.
  if (c.restart_game) c.restart_game();
  ++c.matches_ended;
  if ((was_in_match || was_kept) && c.menu && c.menu->ready()) {
    if (c.menu->shown) c.menu->close();
    open_on_online_page(c, false);
  }
  // Comes last because it depends on whether the menu is open, which the lines above may have
  // changed.
  online_sound_pause(c);
}

// ---- the Rooms 2 screens, the Start prompts, the banner and the notice card

void room_screens(online_frame_context& c) {
  Online& o = c.online;
  // Idle means in a room, with its state received, and neither playing nor connecting.
  const bool idle_room = o.room2 && o.mode == 0 && o.room2->state_seen;
  if (idle_room) {
    const Online::Room2& r = *o.room2;
    // The two flags differ when exactly one seat is taken, and pos 0 makes this player the one at
    // the table.
    const bool alone = r.pos == 0 && (r.seat_a_present != r.seat_b_present);
    // The time runs from the start of the idle stretch, whether alone or not, and is cleared only
    // when the stretch ends.
    if (c.alone_since_ms == 0) c.alone_since_ms = ticks();
    if (alone && !c.alone_done && c.board_kept && ticks() - c.alone_since_ms > 3000 && c.menu && c.menu->ready()) {
      // Set even if the menu is already open, so the page comes up by itself at most once in an
      // idle stretch.
      c.alone_done = true;
      if (!c.menu->shown) {
        c.room_page_pushed = c.room_page_opened = true;
        say(c, "online: Rooms 2: alone at the table: the room's page\n");
        open_on_online_page(c, true);
      }
    } else if (c.menu && c.menu->shown && !c.menu_was_open && !c.room_page_pushed && c.menu->pages.size() == 1 &&
               !c.menu->capture_event && c.menu->ready()) {
      // The player has just opened the menu, as it was shut last frame. The first time in the
      // stretch the room's page goes on top of the root page; later openings stay on the root
      // page.
      c.room_page_pushed = true;
      if (c.online_row) c.menu->select(*c.online_row);
      online_menu::room2_start_on_leave = true;
      if (c.open_online_page) c.menu->push(c.open_online_page());
      online_menu::room2_start_on_leave = false;
    }
    if (c.menu && !c.menu->shown) {
      game_menu::versus v;
      v.left_tag = tr::get(tr::VS_PLAYER_1);
      v.right_tag = tr::get(tr::VS_PLAYER_2);
      v.left_name = r.seat_a_present ? r.seat_a.name : "?";
      v.right_name = r.seat_b_present ? r.seat_b.name : "?";
      v.left_country = r.seat_a_present ? r.seat_a.country : "";
      v.right_country = r.seat_b_present ? r.seat_b.country : "";
      // The lobby's trouble first; a player called to the table (its ready
      // check, answered or not) is the challenger, not waiting for one.
      if (r.lobby_trouble) {
        v.line = tr::get(tr::LOBBY_TROUBLE);
        v.trouble = true;
      } else if (r.seat_a_present && r.seat_b_present)
        v.line = r.pos == 0 ? tr::get(tr::ROOM2_CHIP_YOUR_TURN) + std::string(" \xC2\xB7 ") +
                                  tr::get(tr::ST_CONNECTING_OPPONENT)
                            : std::string();
      else if (r.getting_ready)
        v.line = tr::get(tr::ROOM2_CHIP_YOUR_TURN);
      else
        v.line = tr::get(tr::ROOM2_WAITING);
      // Esc brings the room's page up only on the first opening of the stay,
      // later ones the root page; the ready check's banner takes the line's place.
      if (o.room2_ready_left() < 0)
        v.sub = tr::fill(tr::ROOM2_CODE, {{"code", o.room_code()}}) + "  \xC2\xB7  " +
                tr::get(c.room_page_pushed ? tr::ROOM2_IDLE_HINT_MENU : tr::ROOM2_IDLE_HINT);
      // Shown again each frame with a short time, so the card soon goes by itself once the room is
      // no longer idle.
      c.menu->show_versus(v, 1.0);
    }
    return;
  }
  // Closes only the page that was opened here for a player alone, and only if it is still on top:
  // a player who went deeper or is setting a key keeps the menu.
  if (c.room_page_opened && c.menu && c.menu->shown && c.menu->pages.size() <= 2 && !c.menu->capture_event &&
      !c.menu->pages.empty() && c.menu->pages.back().title == tr::get(tr::P_ONLINE) &&
      (playing(o.mode) || ((o.mode == 1 || o.mode == 2) && o.session_started())))
    c.menu->close();
  c.alone_since_ms = 0;
  c.room_page_pushed = c.room_page_opened = c.alone_done = false;
}

int prompt_state(online_frame_context& c) {
  Online& o = c.online;
  // Once set, this holds for as long as the interruption lasts. To begin, it needs 6 s or less
  // left before the session gives up and no versus card on screen.
  c.dropped = playing(o.mode) && o.session && o.session_interrupted &&
              (c.dropped || (o.session->quiet_left_s() <= 6 && !versus_shows(c)));
  int s = 0;
  bool asked_four = false;
  if (playing(o.mode) && !menu_open(c) && !versus_shows(c) && !c.dropped) {
    s = o.start_wait();
    if (s == 4) {
      // Remembered apart from s, which may be set to 0 below. If the timer were cleared then, the
      // prompt would come back in the next frame.
      asked_four = true;
      // The wait for the other's rematch is shown for about 8 s and then goes, even if the other
      // still hasn't pressed.
      if (c.rematch_wait_since_ms == 0)
        c.rematch_wait_since_ms = ticks();
      else if (ticks() - c.rematch_wait_since_ms >= 8001)
        s = 0;
    }
  }
  if (!asked_four) c.rematch_wait_since_ms = 0;
  static const char* said[] = {"no one", "this player (the match's start)", "the other (the match's start)",
                               "this player (a rematch)", "the other (a rematch)"};
  if (s != c.start_state_logged && playing(o.mode)) say(c, std::string("online: to press Start: ") + said[s] + "\n");
  c.start_state_logged = s;
  // In a room only the player's own rematch prompt is shown; the log above still gets the full
  // state.
  return o.room2 ? (s == 3 ? 3 : 0) : s;
}

// The first case that applies takes the banner: making way for the next in line, the ready check,
// the room's own messages, then the Start prompt. With no case at all it is cleared, so an old
// banner doesn't stay.
void banner_step(online_frame_context& c, int prompt) {
  Online& o = c.online;
  if (!c.menu) return;
  // Below 0 means there is no ready check; 0 is still its last second and keeps the banner.
  const int left = o.room2_ready_left();
  std::string t;
  const int k = o.room2_banner(t);
  const Online::Room2* r = o.room2.get();
  if (o.make_way_at > 0 && o.session && o.mode == 3 && !o.session_interrupted) {
    c.menu->set_banner(tr::get(tr::BANNER_NEXT_IN_LINE), tr::fill(tr::BANNER_MAKES_WAY, {{"name", o.opponent()}}), "");
  } else if (left >= 0) {
    std::string n;
    // The seat named by the holder gives the opponent's name. With any other holder it is
    // whichever seat is taken, and an empty name leaves just the call to play.
    if (r)
      n = r->holder == "a"    ? r->seat_a.name
          : r->holder == "b"  ? r->seat_b.name
          : r->seat_a_present ? r->seat_a.name
                              : r->seat_b.name;
    c.menu->set_banner(tr::fill(tr::ROOM2_GET_READY_N, {{"n", std::to_string(left)}}),
                       n.empty() ? tr::get(tr::ROOM2_CHIP_YOUR_TURN) : tr::fill(tr::ROOM2_YOU_PLAY, {{"name", n}}), "");
    if (c.room2_shot_since_ms == 0) c.room2_shot_since_ms = ticks();
    // With this environment variable set, one shot is asked for, a second after the ready check
    // first showed.
    if (std::getenv("ZK2_ROOM2_SHOT") && !c.room2_shot_done && ticks() - c.room2_shot_since_ms > 1000) {
      c.room2_shot_done = true;
      c.room2_shot_request = true;
    }
  } else if (k == 3) {
    c.menu->set_banner(tr::get(tr::ROOM2_YOURE_NEXT), "", "");
  } else if (k == 1) {
    c.menu->set_banner(tr::fill(tr::ROOM2_LOST_NEXT, {{"name", t}}), tr::get(tr::ROOM2_TO_LINE), "");
  } else if (k == 5 && r) {
    c.menu->set_banner(room2_streak_text(r->streak), tr::fill(tr::ROOM2_FORFEIT, {{"name", t}}), "");
  } else {
    SDL_Gamepad* pad = c.gamepad ? c.gamepad() : nullptr;
    switch (prompt) {
      case 1: c.menu->set_banner(tr::get(tr::BANNER_PRESS), "", start_key_text(c.settings, pad)); break;
      case 2:
        c.menu->set_banner(tr::fill(tr::BANNER_WAITING_FOR, {{"name", o.opponent()}}),
                           tr::get(tr::BANNER_TO_PRESS_START), "");
        break;
      case 3:
        c.menu->set_banner(tr::get(tr::BANNER_PRESS), tr::get(tr::BANNER_FOR_REMATCH), start_key_text(c.settings, pad));
        break;
      case 4:
        c.menu->set_banner(tr::fill(tr::BANNER_WAITING_FOR, {{"name", o.opponent()}}),
                           tr::get(tr::BANNER_TO_PRESS_REMATCH), "");
        break;
      default: c.menu->set_banner("", "", ""); break;
    }
  }
  // Last, so that an open menu in a room hides whatever banner was chosen above.
  if (o.room2 && c.menu->shown) c.menu->set_banner("", "", "");
}

std::string connecting_line(online_frame_context& c) {
  Online& o = c.online;
  if (o.mode == 4 && o.spectator && !o.watch_live && !o.watch_ended()) {
    const bool catching = o.watch_catching();
    const int p = o.watch_progress();
    if (catching) {
      // A new match starts its percentage afresh. Whether to show one is decided here once: less
      // than 300 behind, the catching up gets no percentage.
      if (o.watched_match != c.pct_match) {
        c.pct_match = o.watched_match;
        c.pct_shown = -1;
        c.pct_off = o.watch_behind() < 300;
      }
      // Only a higher figure is taken. If progress goes from 40 to 38, the card keeps saying 40
      // through the check below, which also holds the last figure once catching up ends but the
      // match isn't live yet.
      if (p > 0 && p > c.pct_shown && !c.pct_off) {
        c.pct_shown = p;
        return tr::fill(tr::WATCH_CATCHING_UP, {{"pct", std::to_string(p)}});
      }
    }
    if (c.pct_shown > 0 && o.watched_match == c.pct_match)
      return tr::fill(tr::WATCH_CATCHING_UP, {{"pct", std::to_string(c.pct_shown)}});
    if (catching) return tr::get(tr::WATCH_GETTING);
  }
  // A player's status is held back for the first 3 s of the card, so a quick connection shows no
  // text; a watcher's is shown from the start.
  if (ticks() - c.notice_since_ms >= 3000) return o.mode == 4 ? o.watch_status() : o.status();
  return o.mode == 4 ? o.watch_status() : std::string();
}

void notice_card(online_frame_context& c) {
  Online& o = c.online;
  if (!c.menu) return;
  const Online::Room2* r = o.room2.get();
  bool table = r && r->seat_a_present && r->seat_b_present && !c.dropped &&
               (r->phase == "CONNECTING" || r->phase == "PLAYING");
  if (table) {
    // Both seats and the phase are not enough: a player must have a seat or a started session, and
    // a watcher must have no live match on screen. While the room is connecting, no new frame for
    // over 700 ms counts as that too.
    table = ((o.mode == 1 || o.mode == 2) && (o.session_started() || r->seated)) ||
            (o.mode == 4 && (!o.watch_live || o.watch_ended() ||
                             (r->phase == "CONNECTING" && o.spectator && o.now_ms - o.frame_seen_ms > 700)));
  }
  if (table) {
    if (c.notice_since_ms == 0) c.notice_since_ms = ticks();
    // An open menu takes the card away, but notice_since_ms runs on, so closing the menu doesn't
    // start the 3 s again.
    if (c.menu->shown) {
      end_versus(c);
      c.menu->set_notice("", "", "");
      return;
    }
    game_menu::versus v;
    v.left_tag = tr::get(tr::VS_PLAYER_1);
    v.right_tag = tr::get(tr::VS_PLAYER_2);
    v.left_name = r->seat_a.name;
    v.right_name = r->seat_b.name;
    v.left_country = r->seat_a.country;
    v.right_country = r->seat_b.country;
    v.line = connecting_line(c);
    v.sub = o.mode == 4 ? tr::get(tr::WATCHING_HOW_TO_STOP) : std::string();
    c.menu->show_versus(v, 1.0);
    c.menu->set_notice("", "", "");
    return;
  }
  // Away from the table the clock and the percentage are cleared, so the next card starts afresh.
  c.notice_since_ms = 0;
  c.pct_shown = -1;
  c.pct_match = 0;
  c.pct_off = false;
  // prompt_state has set this earlier in the same frame; the card counts down the seconds the
  // session still waits.
  if (c.dropped) {
    c.menu->set_notice(tr::fill(tr::BANNER_WAITING_FOR, {{"name", o.opponent()}}),
                       tr::fill(tr::NOTICE_DROPPED, {{"n", std::to_string(o.session ? o.session->quiet_left_s() : 0)}}),
                       tr::get(tr::NOTICE_CARRIES_ON));
  } else if (o.room2 && o.mode == 4 && o.watch_ended()) {
    c.menu->set_notice("", "", "");
  } else if (o.mode == 1 || o.mode == 2) {
    if (o.session_started())
      c.menu->set_notice(tr::get(tr::NOTICE_STARTING), o.status(), "");
    else
      c.menu->set_notice("", "", "");
  } else if (o.mode == 4) {
    if (!o.watch_live)
      c.menu->set_notice(tr::get(tr::NOTICE_STARTING), o.status(), "");
    else if (o.watch_ended())
      c.menu->set_notice(tr::get(tr::MATCH_OVER), o.watch_status(), "");
    else
      c.menu->set_notice("", "", "");
  } else {
    c.menu->set_notice("", "", "");
  }
}

// ---- the net panel and the Online page

std::string waiting_line(online_frame_context& c) {
  Online& o = c.online;
  // Empty when the connection display is off, when not hosting or joining, or once the session has
  // started.
  if (c.settings.online.online_connection == 0 || !(o.mode == 1 || o.mode == 2) || o.session_started()) return "";
  if (o.mode == 1 && o.via_lobby && !o.quick_match) {
    const std::string x = o.room_code();
    return (x.empty() ? tr::get(tr::LINE_HOSTING_A_ROOM) : tr::fill(tr::LINE_HOSTING_ROOM, {{"code", x}})) + "   " +
           o.status();
  }
  // A host without the lobby shows its local address for the guest to type, or says there is no
  // network.
  if (o.mode == 1 && !o.via_lobby)
    return tr::fill(tr::LINE_HOSTING_AT,
                    {{"address", o.lan_address.empty() ? std::string(tr::get(tr::LINE_NO_NETWORK)) : o.lan_address}}) +
           "   " + o.status();
  return o.status();
}

void net_panel(online_frame_context& c) {
  Online& o = c.online;
  if (!c.menu) return;
  const int connection = c.settings.online.online_connection;
  // Turning the connection display off hides the panel for players; a watcher gets it regardless.
  if (playing(o.mode) && (o.mode == 4 || connection != 0) && !versus_shows(c)) {
    const bool interrupted = o.session && o.session_interrupted;
    // The figures are renewed four times a second, but an interruption that begins or ends shows
    // at once. A failed reading leaves net_panel_ok false, so it is tried again next frame.
    if (c.net_panel_ok && ticks() - c.net_panel_ms < 250 && c.panel_cells.interrupted == interrupted) return;
    c.net_panel_ok = o.connection(c.panel_cells, connection == 2 && o.mode != 4);
    c.net_panel_ms = ticks();
    if (c.net_panel_ok)
      c.menu->set_net(c.panel_cells);
    else
      c.menu->set_net("", 0);
    return;
  }
  // Cleared so that the next match fills its panel at once instead of waiting out the 250 ms.
  c.net_panel_ok = false;
  c.menu->set_net(versus_shows(c) ? std::string() : waiting_line(c), 0);
}

// The page is known by its title, which is compared in the language now in use.
bool online_page_on_top(const online_frame_context& c) {
  return c.menu && !c.menu->pages.empty() && c.menu->pages.back().title == tr::get(tr::P_ONLINE);
}

void page_upkeep(online_frame_context& c) {
  Online& o = c.online;
  if (!c.menu) return;
  const bool open = c.menu->shown, capture = bool(c.menu->capture_event);
  // Changes with the room's revision and with watching: revision 5 gives 21, or 23 while watching.
  // The 1 keeps a room at revision 0 apart from no room, which is 0.
  const int key = o.room2 ? int(o.room2->revision * 4 + (o.mode == 4 ? 2 : 0) + 1) : 0;
  const uint64_t now = ticks();
  if (open && key != c.page_key && online_page_on_top(c) && !capture) {
    // Stored only when the page is replaced, so a change that comes while another page is on top
    // is still caught up with later.
    c.page_key = key;
    if (c.open_online_page) online_menu::replace_page(*c.menu, c.open_online_page());
  } else if (open && o.room2_ready_left() >= 0 && online_page_on_top(c) && now - c.page_refresh_ms >= 251) {
    // The ready check counts seconds, so the page is drawn again about four times a second.
    c.page_refresh_ms = now;
    c.menu->refresh();
  } else if (open && (o.mode != c.prev_mode || o.room_code() != c.kept_room_code) && online_page_on_top(c) &&
             !capture) {
    if (c.open_online_page) online_menu::replace_page(*c.menu, c.open_online_page());
  } else if (open && o.mode != c.prev_mode && !capture) {
    c.menu->refresh();
  } else if (open) {
    if (playing(o.mode) && !capture) {
      if (now - c.page_refresh_ms >= 501) {
        c.page_refresh_ms = now;
        c.menu->refresh();
      }
    } else if (o.mode == 1 || o.mode == 2) {
      if (now - c.page_refresh_ms > 250) {
        c.page_refresh_ms = now;
        const std::string s = o.status();
        // The status is looked at every quarter of a second, but the page is refreshed only when
        // its words have changed.
        if (s != c.status_shown) {
          c.status_shown = s;
          c.menu->refresh();
        }
      }
    } else if (o.mode == 0 && online_page_on_top(c) && !capture) {
      online_menu::keep_up(o, c.settings.online, *c.menu, c.open_online_page);
    }
  }
  c.prev_mode = o.mode;
  // Held back while a key is being captured, so a new room code still counts as a change
  // afterwards.
  if (!capture) c.kept_room_code = o.room_code();
}

}  // namespace

void online_sound_pause(online_frame_context& c) {
  if (!c.audio_stream || !c.audio_paused) return;
  // The sound stops only for an open menu outside a match. A match goes on behind the menu, and so
  // does its sound.
  const bool paused = !playing(c.online.mode) && menu_open(c);
  if (paused == *c.audio_paused) return;
  *c.audio_paused = paused;
  if (paused)
    SDL_PauseAudioStreamDevice(c.audio_stream);
  else
    SDL_ResumeAudioStreamDevice(c.audio_stream);
}

void keep_board(online_frame_context& c) {
  if (c.finish_picture) c.finish_picture(false);
  // Only the first call takes the copy. When another match is set up before match_end has restored
  // the board, the memory holds that match's data and must not replace the player's own.
  if (!c.board_kept) {
    c.kept_backup_ram = c.board.backup_ram;
    std::memcpy(c.kept_eeprom, c.board.eeprom.data, sizeof c.kept_eeprom);
    c.board_kept = true;
  }
  // Comes after the copy, since it clears what was just saved.
  if (c.clear_for_match) c.clear_for_match();
}

void online_frame(online_frame_context& c) {
  Online& o = c.online;
  // Nanoseconds to milliseconds, the unit of Online's now_ms.
  o.poll(double(SDL_GetTicksNS()) / 1e6);
  // A watcher's sound is held until the match is live and caught up, as frames run to catch up
  // aren't for listening.
  c.sound_board.hold.store(
      o.mode == 4 && (!o.spectator || !o.watch_live || o.spectator->state == zknet::watch::Spectator::catching_up));
  take_notices(c);
  hud_step(c);
  match_end(c);
  room_screens(c);
  // Taken after room_screens, which needs last frame's value to tell that the menu has just been
  // opened.
  c.menu_was_open = menu_open(c);
  // Before the banner and the card: it gives the one its prompt and sets c.dropped for the other.
  const int prompt = prompt_state(c);
  banner_step(c, prompt);
  notice_card(c);
  net_panel(c);
  page_upkeep(c);
}

void play_chime(SDL_AudioStream*& stream, SDL_Window* window, const std::vector<int16_t>& samples, int rate,
                float volume) {
  // Done before the volume is looked at, so a muted game still draws attention when its window
  // isn't in focus.
  if (window && !(SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS))
    SDL_FlashWindow(window, SDL_FLASH_UNTIL_FOCUSED);
  if (volume <= 0 || samples.empty() || rate <= 0) return;
  // Opened at the first chime and left in the caller's pointer for later ones, so the rate of that
  // first call holds for good. If opening fails there is no chime, and the next call tries again.
  if (!stream) {
    const SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, rate};
    stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
    if (!stream) return;
    SDL_ResumeAudioStreamDevice(stream);
  }
  std::vector<int16_t> scaled(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    const float v = float(samples[i]) * volume;
    // Clamped before the cast, as a value outside int16_t would not convert properly: 30000 at a
    // volume of 1.5 is 45000 and becomes 32767.
    scaled[i] = int16_t(v < -32768.0f ? -32768.0f : v > 32767.0f ? 32767.0f : v);
  }
  // A chime still playing is cut off, so two close together don't queue up.
  SDL_ClearAudioStream(stream);
  SDL_PutAudioStreamData(stream, scaled.data(), int(scaled.size() * sizeof(int16_t)));
}

void set_hud_names(tesk2a& board, const std::string& n0, const std::string& n1, const t2hud::Flag* f0,
                   const t2hud::Flag* f1, const std::string* s0, const std::string* s1) {
  if (!board.pic) return;
  tesk2_picture& p = *board.pic;
  // The texts and flags are set under one lock, so whoever holds it to draw sees them all old or
  // all new. A null flag or streak clears that side's.
  std::lock_guard<std::mutex> g(p.hud_mutex);
  p.plate_text[0] = n0;
  p.plate_text[1] = n1;
  p.flag[0] = f0 ? *f0 : t2hud::Flag();
  p.flag[1] = f1 ? *f1 : t2hud::Flag();
  p.streak_text[0] = s0 ? *s0 : std::string();
  p.streak_text[1] = s1 ? *s1 : std::string();
}

std::string fighter_line(const Online& o, int side) {
  const std::string e = o.player_extra(side);
  const std::string w = zk2net::fighter_words(e, o.board);
  if (e == "R") return tr::get(tr::VS_FIGHTER_RANDOM);
  // "SEED 42" is five characters of prefix and then the number, which goes into the translated
  // text as "42". Other words are returned as they are.
  if (w.compare(0, 5, "SEED ") == 0) return tr::fill(tr::VS_FIGHTER_SEED, {{"n", w.substr(5)}});
  return w;
}

bool country_has_flag(const std::string& code) {
  if (code.size() != 2) return false;
  // Setting bit 0x20 turns an ASCII capital into its small letter, 'G' (0x47) into 'g' (0x67), so
  // "GB" and "gb" both match.
  const std::string low{char(code[0] | 0x20), char(code[1] | 0x20)};
  // The last code has no space after it, so the step there is 2 and lands on the end of the string
  // instead of past it.
  for (const char* p = country_list; *p; p += p[2] ? 3 : 2)
    if (p[0] == low[0] && p[1] == low[1]) return true;
  return false;
}

std::string start_key_for(int b, const char* pad_name, int pad_type, const char* button_name, int key) {
  // A pad type of -1 means no pad and a button of -1 none assigned; either way the keyboard's key
  // is named.
  if (pad_type >= 0 && b != -1) {
    if (b == SDL_GAMEPAD_BUTTON_START) {
      if (pad_name && std::strstr(pad_name, "Steam Deck")) return "MENU";
      // This and the next range rely on SDL numbering the pad types of one family in a row.
      if (pad_type >= SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO && pad_type <= SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR)
        return "+";
      if (pad_type >= SDL_GAMEPAD_TYPE_PS3 && pad_type <= SDL_GAMEPAD_TYPE_PS5) return "OPTIONS";
      if (pad_type == SDL_GAMEPAD_TYPE_XBOXONE) return "MENU";
      return "START";
    }
    // 100 and 101 aren't SDL buttons but this program's own numbers for the triggers, so SDL has
    // no name for them.
    if (b == 100) return "LT";
    if (b == 101) return "RT";
    return upper(button_name && *button_name ? button_name : "START");
  }
  return upper(scancode_text(key));
}

std::string start_key_text(const app_settings& s, SDL_Gamepad* pad) {
  const int b = s.controls[0].pad[act_start];
  // SDL is asked only about real button numbers; the trigger numbers and -1 pass a null name,
  // which start_key_for handles.
  const char* button = pad && b >= 0 && b < SDL_GAMEPAD_BUTTON_COUNT
                           ? SDL_GetGamepadStringForButton(SDL_GamepadButton(b))
                           : nullptr;
  return start_key_for(b, pad ? SDL_GetGamepadName(pad) : nullptr, pad ? int(SDL_GetGamepadType(pad)) : -1, button,
                       s.controls[0].key[act_start]);
}
