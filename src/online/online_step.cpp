// One game frame of online play: the local input prepared (the Rooms 2 rules
// for Start, the automatic cursor at the character select), the session's
// step, and the score books; while watching, the replay paced against the
// sound side. Beside it the readers of the character select and the Start
// presses between games.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "online/online.h"
#include "online/online_detail.h"
#include "tesk2/tesk2a.h"

namespace {

constexpr uint16_t start_bit = 0x100;
constexpr uint32_t work_base = 0x500000;

// Puts four bytes together, lowest first. The range isn't tested here, so callers must have made
// sure that at + 3 is inside.
uint32_t le32(const std::vector<uint8_t>& m, size_t at) {
  return uint32_t(m[at]) | uint32_t(m[at + 1]) << 8 | uint32_t(m[at + 2]) << 16 | uint32_t(m[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& m, size_t at) { return uint16_t(m[at] | m[at + 1] << 8); }

// 2304 bytes cover the fixed offsets read below, the highest being the second select pointer at
// 0x840 to 0x843.
bool work_ok(const tesk2a& b) { return b.work_ram.size() >= 2304; }
// -1 for a work RAM too small equals no select byte, so callers that test for 7 take it as not
// being at the select.
int select_byte(const tesk2a& b) { return work_ok(b) ? b.work_ram[0x2B] : -1; }

// The player's select record in the work RAM, when its pointer is usable.
bool select_record(const tesk2a& b, int player, size_t& at) {
  if (!work_ok(b) || player < 0 || player > 1) return false;
  const uint32_t p = le32(b.work_ram, 0x83C + 4 * size_t(player));
  // The pointer is a board address, so work_base comes off it: 0x501000 becomes offset 0x1000. The
  // sum is made in 64 bits so that it can't wrap, and the 8 bytes the callers read must fit. The
  // offset is written only on success.
  if (p < work_base || uint64_t(p - work_base) + 8 > b.work_ram.size()) return false;
  at = p - work_base;
  return true;
}

bool start_edge_at(const std::vector<uint16_t>& h, size_t i) {
  // A press is the bit set now and clear in the word before; a bit already set in the very first
  // word counts as one.
  return (h[i] & start_bit) && (i == 0 || !(h[i - 1] & start_bit));
}

// ZK2_ROOM2_PICK: "row,col,buttons,fighter;..."
std::vector<Online::Pick> read_test_picks() {
  // "0,3,1;0,5" gives two picks: the first with buttons 1, the second with buttons 0, and both
  // with fighter -1 for not known. Items with fewer than two numbers are passed over.
  std::vector<Online::Pick> out;
  const char* env = std::getenv("ZK2_ROOM2_PICK");
  if (!env) return out;
  std::string s = env;
  size_t at = 0;
  while (at <= s.size()) {
    size_t end = s.find(';', at);
    if (end == std::string::npos) end = s.size();
    const std::string item = s.substr(at, end - at);
    int v[4] = {-1, -1, 0, -1};
    if (std::sscanf(item.c_str(), "%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3]) >= 2)
      out.push_back({v[0], v[1], uint16_t(v[2]), v[3]});
    // After the last item this lands past the string's size, which ends the loop.
    at = end + 1;
  }
  return out;
}

}  // namespace

bool Online::sel_cursor(int player, int& row, int& col) const {
  size_t at = 0;
  // The record is believed only at the select, when it names this very player at offset 4 and has
  // the whole mask of state bits set; otherwise the pointer may still lead to something else.
  if (select_byte(board) != 7 || !select_record(board, player, at)) return false;
  const std::vector<uint8_t>& m = board.work_ram;
  if (le16(m, at + 4) != player) return false;
  const uint32_t state = le32(m, at);
  if ((state & 0x8000000Au) != 0x8000000Au) return false;
  const int column = le16(m, at + 6);
  // The row is always 0 here, so a target with another row is never reached by the cursor. A
  // column of 10 or more returns false although both values have been written.
  row = 0;
  col = column;
  return column < 10;
}

bool Online::sel_joined(int player) const {
  size_t at = 0;
  // At the select the state's top bit tells, read as a negative number; anywhere else the score's
  // byte of players in the game does, bit 0 for player 1.
  if (select_byte(board) == 7 && select_record(board, player, at) && le16(board.work_ram, at + 4) == player)
    return int32_t(le32(board.work_ram, at)) < 0;
  return (score.raw[2] >> player) & 1;
}

int Online::sel_fighter(int player) const {
  if (!work_ok(board) || player < 0 || player > 1) return -1;
  const uint32_t p = le32(board.work_ram, 0x804 + 4 * size_t(player));
  // One byte is read at 0x1B0 from the player's pointer, so that offset itself must be inside. -1
  // means it couldn't be read.
  if (p < work_base || uint64_t(p - work_base) + 0x1B0 >= board.work_ram.size()) return -1;
  return board.work_ram[p - work_base + 0x1B0];
}

// Returns true when there is a new frame to show. The edge and last_input come from the player's
// own input, before the rules below change this local copy.
bool Online::step(uint16_t input) {
  static uint16_t previous = 0;
  const bool edge = (input & start_bit) && !(previous & start_bit);
  previous = input;
  last_input = input;

  if (mode == 4) {
    if (edge && room2_ready_left() >= 0) room2_ready();
    if (!spectator) return false;
    spectator->now = now_ms;
    double budget = 10;
    if (!watch_live || spectator->state == zknet::watch::Spectator::catching_up) {
      if (unheard_query) {
        // Catching up runs faster than sound is heard, so the pass waits up to 30 ms for the queue
        // to drain. More than 600 frames behind, 120 may stay queued: at frame 4000 with 5000 live
        // the limit is 120, at 4500 it is 0.
        const uint32_t limit = spectator->live > spectator->next + 600 ? 120 : 0;
        const auto began = std::chrono::steady_clock::now();
        while (unheard_query() > limit && std::chrono::steady_clock::now() - began < std::chrono::milliseconds(30))
          std::this_thread::sleep_for(std::chrono::microseconds(500));
        // Still too much unheard: no frame is run in this pass, and the hold is counted for the
        // log line.
        if (unheard_query() > limit) {
          ++sound_holds;
          return false;
        }
      }
      // The start of a catch-up is noted once; 0 means that none is being timed.
      if (!watch_live && catch_up_start_ms == 0) {
        catch_up_start_ms = now_ms;
        catch_up_start_frame = spectator->next;
        sound_holds = 0;
      }
      // Behind the live point a pass gets four times the usual budget.
      budget = 40;
    }
    bool shown = false;
    if (spectator->tick(&shown, budget) > 0) score.frame(board);
    if (!shown) return false;
    if (watch_live) return true;
    // The first shown frame turns watching live, so the log line and the notice come once; later
    // frames leave just above.
    watch_live = true;
    if (catch_up_start_ms != 0) {
      const double elapsed = now_ms - catch_up_start_ms;
      const uint32_t frames = spectator->next - catch_up_start_frame;
      char line[160];
      std::snprintf(line, sizeof line,
                    "watching: caught up %u frames in %.1f s (%.0f a second), %d passes held for the sound", frames,
                    elapsed / 1000, frames * 1000.0 / std::max(elapsed, 1.0), sound_holds);
      online_detail::log(line);
      catch_up_start_ms = 0;
    }
    notices.push_back({notice_watching,
                       tr::line(tr::WATCHING_P1_VS_P2, {{"p1", tr::raw(online_menu::clean_name(watched_meta.p1))},
                                                        {"p2", tr::raw(online_menu::clean_name(watched_meta.p2))}})});
    return true;
  }

  if (mode == 3 && session) {
    const int sb = select_byte(board);
    if (sb != last_select_byte) {
      last_select_byte = sb;
      if (sb == 7)
        online_detail::log("the select's byte " + std::to_string(sb) + " at frame " + std::to_string(session->frames) +
                           ", " + std::to_string(session->confirmed()) + " confirmed)");
    }
  }
  // Runs before the session's step, because the word given to the session is what reaches the
  // other side: a Start taken out afterwards would already have been played.
  if (mode <= 3) room2_input(input, edge);

  if (session) snapper.before_step(*session);
  if (mode != 3 || !session) return false;
  // No frame was run in this pass, so the score books below are left alone.
  if (!session->step(input)) return false;
  if (first_frame_from_ms > 0) {
    char line[96];
    std::snprintf(line, sizeof line, "the match's first frame ran %.0f ms after it began",
                  clock_ms() - first_frame_from_ms);
    online_detail::log(line);
    first_frame_from_ms = 0;
  }
  score.frame(board);
  if (feed.started && !feed.given_up) {
    feed.take(*session);
    snapper.step(*session, game, feed.start.id, now_ms);
    // The tail holds single bytes, so counts above 255 stay at 255 instead of wrapping to 0.
    feed.tail[0] = uint8_t(std::min<uint32_t>(score.p1_matches, 255));
    feed.tail[1] = uint8_t(std::min<uint32_t>(score.p2_matches, 255));
    feed.tail[2] = uint8_t(std::min<uint32_t>(score.p1_rounds, 255));
    feed.tail[3] = uint8_t(std::min<uint32_t>(score.p2_rounds, 255));
    feed.tail[4] = 0;
  }
  // Set once and kept. A frame run again after a rollback writes over its slot, so a slot holds
  // the latest version by the time confirm_scores reads it. The frame's number is stored beside
  // the score to tell a slot still holding an older frame.
  if (!game.on_frame) {
    // The score of every frame the adapter runs, also of frames run again.
    game.on_frame = [this](uint32_t f) {
      FrameScore& slot = score_ring[f % score_ring.size()];
      uint8_t b[3];
      if (zk2net::Score::bytes(board, b)) {
        slot.r1 = b[0];
        slot.r2 = b[1];
        slot.in = b[2];
        slot.frame = f;
      }
    };
  }
  confirm_scores();
  if (score.code == 3) versus_begun = true;

  if (room2 && room2->seated) {
    // The three bytes are packed into one number, so that one comparison finds a change and the
    // line is logged only then.
    const int key = score.raw[2] | score.raw[0] << 8 | score.raw[1] << 16;
    if (key != room2_game_key) {
      room2_game_key = key;
      static const char* in[] = {"no one", "player 1 only", "player 2 only", "both"};
      online_detail::log(std::string("the game: in it ") + in[score.raw[2] & 3] + ", rounds " +
                         std::to_string(score.raw[0]) + "-" + std::to_string(score.raw[1]) + " (frame " +
                         std::to_string(session->local_inputs.size()) + ", this player " + (hosting ? "1" : "2") +
                         ", rounds to win " + std::to_string(rounds_to_win) + ")");
    }
    if (!versus_begun && (score.raw[2] == 1 || score.raw[2] == 2) && select_byte(board) != 7) {
      // Compared for equality, so a stretch of being alone is logged once, at its 300th frame in a
      // row.
      if (++room2_alone_frames == 300)
        online_detail::log(
            "Rooms 2: (check) one player alone in the game for 5 s at the seat's start: the board running them "
            "against the computer");
    } else {
      room2_alone_frames = 0;
    }
  }
  // Keeps who was left in when the settled state first fell from both players; rematch_coming
  // compares the present state with it.
  if (settled_players_in == 3 && score.code != 3) players_in_after = score.code;
  settled_players_in = score.code;
  // A player out: the board's frame they went out at, the first of the
  // frames run without them (the same frame on both sides, whichever step
  // it was seen in).
  for (int p = 0; p < 2; ++p) {
    // Only a player who was in at the last step and isn't now. The walk goes back while the frame
    // before also lacks them: with 101 frames run it starts at 100, and if slot 99 lacks them but
    // slot 98 has them, the result is 99. It stops at a slot with another frame's number and after
    // at most the ring's length.
    if (!(live_players_in >> p & 1) || (score.raw[2] >> p & 1)) continue;
    int64_t f = int64_t(session->frames) - 1;
    for (size_t n = 1; f > 0 && n < score_ring.size(); --f, ++n) {
      const FrameScore& before = score_ring[size_t(f - 1) % score_ring.size()];
      if (before.frame != uint32_t(f - 1) || (before.in >> p & 1)) break;
    }
    out_frame[p] = f;
  }
  // Updated after the loop, which needs the state of the step before.
  live_players_in = score.raw[2];

  // For tests: each state hash this side takes, so that two logs compare.
  static const bool hash_log = std::getenv("ZK2_TEST_HASH_LOG") != nullptr;
  if (hash_log)
    for (const auto& [frame, hash] : session->local_hashes)
      if (frame >= hash_logged_from) {
        char line[96];
        std::snprintf(line, sizeof line, "(test) the state hash of frame %u: %016llx", frame,
                      static_cast<unsigned long long>(hash));
        online_detail::log(line);
        // Moves past the frame just logged, so a hash that stays in the list for several steps is
        // logged once.
        hash_logged_from = frame + 1;
      }
  return true;
}

// Goes over frames that can't be rolled back any more, each one once, to follow matches without
// being misled by a guessed input. Its results are what line_poll acts on.
void Online::confirm_scores() {
  const uint32_t confirmed = session->confirmed();
  for (; confirmed_upto < confirmed; ++confirmed_upto) {
    const FrameScore& slot = score_ring[confirmed_upto % score_ring.size()];
    // The slot holds another frame, so this one has no score to go by and is passed over.
    if (slot.frame != confirmed_upto) continue;
    const uint8_t b[3] = {slot.r1, slot.r2, slot.in};
    confirmed_score.feed(b);
    // With a number of rounds outside 1 to 5 the score is still fed, but no match is followed and
    // no winner named.
    if (rounds_to_win < 1 || rounds_to_win > 5) continue;
    const int r1 = slot.r1, r2 = slot.r2;
    const bool reached = r1 >= rounds_to_win || r2 >= rounds_to_win;
    if (confirmed_match_on && reached && r1 != r2) {
      // With 2 rounds to win, 2-1 makes player 1 the winner. confirmed_match_on goes off with it,
      // so the same score staying on the board isn't counted again.
      confirmed_winner = r1 > r2 ? 1 : 2;
      confirmed_match_on = confirmed_tie = false;
    } else if (confirmed_match_on && r1 >= rounds_to_win && r2 >= rounds_to_win) {
      // Both reached the number at once, as at 2-2: no winner yet. If the score then goes to 0-0,
      // the match is closed with winner 0.
      confirmed_tie = true;
    } else if (confirmed_match_on && confirmed_tie && r1 == 0) {
      if (r2 == 0) {
        confirmed_winner = 0;
        confirmed_match_on = confirmed_tie = false;
      }
    } else if (!reached && r1 == 0 && r2 == 0 && slot.in == 3 && !confirmed_match_on) {
      // A new match needs 0-0 with both players in, and clears the last winner.
      confirmed_match_on = true;
      confirmed_tie = false;
      confirmed_winner = -1;
    }
  }
  if (confirmed_score.code == 3) confirmed_both_in = true;
}

// Rewrites the player's word before the session gets it. First it settles whether this seat has
// lost, then what becomes of a pressed Start (held, replayed or taken out), then adds the Start
// presses and cursor moves that the room makes for the player.
void Online::room2_input(uint16_t& input, bool edge) {
  const bool seated = room2 && room2->seated;
  const bool game_on = seated && mode == 3 && session && versus_begun;
  // Read from the board only until the versus game begins, so the number stays the same through
  // the match.
  if (!versus_begun) rounds_to_win = board.assignment(tesk2a::game_assignment::vs_rounds);
  const int own = hosting ? 0 : 1;
  const int mine = own == 0 ? score.raw[0] : score.raw[1], theirs = own == 0 ? score.raw[1] : score.raw[0];
  if (!game_on) {
    room2_lost = false;
  } else if (theirs > mine && (rounds_to_win < 1 || rounds_to_win > 5 || theirs >= rounds_to_win)) {
    // Lost means the other side leads and has reached the rounds to win, as at 1-2 with 2. When
    // that number is outside 1 to 5, the lead alone is enough. It stays set until both are in
    // again at 0-0.
    room2_lost = true;
  } else if (score.raw[2] == 3 && score.raw[0] == 0 && score.raw[1] == 0) {
    room2_lost = false;
  }
  if (seated && (input & start_bit) && room2_lost) room2->rematch_held = true;
  const int sb = select_byte(board);
  bool hold = false;
  if (game_on && room2_lost) {
    bool ready_entry = false;
    for (const Room2::Player& e : room2->line) ready_entry = ready_entry || e.ready;
    const std::string& ph = room2->phase;
    // Start is held back only if there is someone to make way for or the room is moving on, in one
    // of these four phases, and not at the select.
    hold = (ready_entry || room2_moving_on() || ph == "READY" || room2->pos != 0 || ph == "CONNECTING") &&
           (ph == "PLAYING" || ph == "DECIDED" || ph == "READY" || ph == "CONNECTING") && sb != 7;
  }
  if (!game_on) room2_start_held = room2_start_replay = 0;
  if (game_on && room2_lost) {
    if (room2_start_replay > 0) {
      input |= start_bit;
      --room2_start_replay;
    } else if (sb == 7) {
      room2_start_held = 0;
    } else if (room2_start_held > 0 || (input & start_bit)) {
      // While the room's state is unsure, a press is taken out but remembered, so it is neither
      // lost nor let through too early. After about 300 frames of waiting it is forgotten.
      if (room2_unsure(2000)) {
        if (input & start_bit) room2_start_held = std::max(room2_start_held, 1);
        input &= uint16_t(~start_bit);
        room2_start_held = room2_start_held < 300 ? room2_start_held + 1 : 0;
      } else if (room2_start_held > 0) {
        // Sure again: Start is put in now and for two more frames, three in all. The test below
        // still applies to it and may take it out.
        input |= start_bit;
        room2_start_replay = 2;
        room2_start_held = 0;
      }
    }
  } else if (game_on) {
    if (room2_start_replay > 0) {
      input |= start_bit;
      --room2_start_replay;
    } else {
      room2_start_held = 0;
    }
  }
  if ((input & start_bit) && game_on) {
    // The bit is 1 for player 1 and 2 for player 2, as in settled_players_in. A player still in
    // the game is stopped by hold alone, one who is out also by the room moving on.
    const int bit = own + 1;
    const bool in_game = settled_players_in == 3 || (settled_players_in & bit);
    if (in_game ? hold : (hold || room2_moving_on())) {
      input &= uint16_t(~start_bit);
      // The remembered press goes too, or it would be replayed later against the rule.
      room2_start_held = room2_start_replay = 0;
      static int logged_for = -1;
      if (edge && logged_for != room2->match_n) {
        logged_for = room2->match_n;
        online_detail::log("Rooms 2: Start for a rematch held back: " +
                           online_menu::clean_name(room2_next_name(*room2)) + " is next in the room's line");
      }
    }
  }
  // Presses Start for a seated player who hasn't joined: 6 frames out of 160, so that there are
  // releases between the presses and each one is new to the game.
  if (seated && mode == 3 && session && !versus_begun && !sel_joined(own) &&
      int64_t(session->local_inputs.size()) % 160 < 6)
    input |= start_bit;
  if (seated && mode == 3 && session) pick_driver(input);
  // Stands after pick_driver, because cursor_input can add Start for some fighters; with this rule
  // off none may reach the select.
  if (seated && mode == 3 && session && room2->rules_known && !room2->rules.quessa && sb == 7)
    input &= uint16_t(~start_bit);
}

// Follows the select through sel_phase: 0 before the first, 1 during one, 2 after. On the way in
// it decides whether to keep a pick, during it drives or records the cursor, and afterwards it
// checks which fighter came of it.
void Online::pick_driver(uint16_t& input) {
  static bool picks_read = false;
  static std::vector<Pick> picks;
  if (!picks_read) {
    picks_read = true;
    picks = read_test_picks();
  }
  static const bool sel_log = std::getenv("ZK2_TEST_SEL_LOG") != nullptr;
  static std::string sel_logged;

  const bool keep_allowed = !room2->rules_known || !room2->rules.change;
  const std::string side = hosting ? "a" : "b";
  const int own = hosting ? 0 : 1;
  const int sb = select_byte(board);
  const int64_t local = int64_t(session->local_inputs.size());

  if (sel_phase == 0 && !versus_begun) {
    // Before the first select, with a pick to be driven, nothing but Start passes, so a button
    // held down by the player can't choose early.
    if ((keep_allowed && room2->seated_holder == side && pick_kept.col >= 0) || !picks.empty()) input &= start_bit;
  }
  // A new select begins only when the check of the last one is closed; the test of sb == 7 below
  // closes it, so this waits one step at most.
  if (sb == 7 && sel_phase != 1 && !pick_check) {
    sel_phase = 1;
    sel_begin_frame = local;
    pick_now = Pick();
    // The first select is recorded; a later one only if no kept pick is due, since the driven
    // cursor isn't the player's own choice.
    pick_record = versus_begun ? !pick_keep_due : true;
    if (pick_keep_due && keep_allowed && room2->holder == side) {
      // With no pick kept from a win, the last recorded one is used so that the holder still keeps
      // a fighter.
      if (pick_kept.col < 0 && pick_last.col >= 0) {
        pick_kept = pick_last;
        online_detail::log("Rooms 2: the holder's pick not kept as a win's: their last pick kept instead");
      }
      pick_keeping = pick_kept.col >= 0;
      if (pick_keeping)
        online_detail::log("Rooms 2: the winner keeps their fighter: the cursor to row " +
                           std::to_string(pick_kept.row) + ", column " + std::to_string(pick_kept.col) +
                           ", picked with " + std::to_string(pick_kept.buttons) + ", fighter " +
                           std::to_string(pick_kept.fighter));
    } else {
      pick_keeping = false;
    }
  }
  if (sb != 7 && sel_phase == 1) {
    sel_phase = 2;
    ++sel_count;
    sel_end_frame = local;
    pick_check = true;
    // Copied to the check before the next lines clear them; a pick without a column seen isn't
    // checked as the player's own.
    pick_check_keep = pick_keeping;
    pick_check_own = pick_record && pick_now.col >= 0;
    pick_record = pick_keeping = false;
  }
  if (pick_check) {
    if (!pick_check_keep && !pick_check_own) {
      pick_check = false;
    } else {
      const int f = sel_fighter(own);
      const int c = board.select_slot_fighter(pick_now.col);
      // 13 and up are the same fighters in the other costume, so 16 is compared as 3. Fighter 9 is
      // accepted from any column.
      const int fighter_of = f >= 13 ? f - 13 : f;
      const bool matches = f >= 0 && f <= 25 && (c < 0 || fighter_of == c || fighter_of == 9);
      // The fighter's byte may take a while to be right, so the check goes on for up to 600 frames
      // or until the next select, then logs what it has.
      if (matches || local - sel_end_frame > 600 || sb == 7) {
        pick_check = false;
        if (pick_check_keep) {
          if (f >= 0 && pick_kept.fighter >= 0 && f % 13 == pick_kept.fighter % 13)
            online_detail::log("Rooms 2: the winner's fighter kept: " + std::to_string(f) +
                               (f != pick_kept.fighter ? " (the costume the game's: two on one fighter)" : ""));
          else
            online_detail::log("Rooms 2: the winner's fighter NOT kept: " + std::to_string(f) + ", not " +
                               std::to_string(pick_kept.fighter));
        }
        if (pick_check_own) {
          pick_now.fighter = f;
          pick_last = pick_now;
          online_detail::log("Rooms 2: this player's pick at the select: row " + std::to_string(pick_now.row) +
                             ", column " + std::to_string(pick_now.col) + ", with " + std::to_string(pick_now.buttons) +
                             ", fighter " + std::to_string(f) +
                             (matches ? std::string() : " (not the column's: " + std::to_string(c) + ")") + ", " +
                             std::to_string(local - sel_end_frame) + " frames after the select");
        }
      }
    }
  }
  if (sel_phase != 1) return;

  int row = -1, col = -1;
  const bool on = sel_cursor(own, row, col);
  Pick target;
  bool have_target = false;
  if (pick_keeping) {
    target = pick_kept;
    if (target.fighter >= 0)
      for (int k = 0; k < 10; ++k)
        if (board.select_slot_fighter(k) == target.fighter % 13) {
          target.col = k;
          break;
        }
    have_target = true;
  } else if (!picks.empty()) {
    // Goes round the list: with two picks, the third select uses the first again.
    target = picks[size_t(sel_count) % picks.size()];
    have_target = true;
  }
  if (have_target)
    input = online_detail::cursor_input(on, row, col, target, session->config.delay, local - sel_begin_frame);
  if (on && pick_record) {
    pick_now.row = row;
    pick_now.col = col;
    // Taken at the first frame of a press of the low three buttons, so holding them doesn't change
    // it. The mask leaves out 0x40 and 0x80, the sideways moves.
    if ((input & 7) && !(sel_last_input & 7)) pick_now.buttons = uint16_t(input & 0xFF3F);
  }
  if (sel_log) {
    const std::string readings = std::to_string(on ? 1 : 0) + " " + std::to_string(row) + " " + std::to_string(col) +
                                 " " + std::to_string(input);
    if (readings != sel_logged) {
      sel_logged = readings;
      online_detail::log("(test) select: on row col input " + readings + " k" +
                         std::to_string(local - sel_begin_frame) + " (frame " + std::to_string(local) + ")" +
                         (pick_keeping ? " (keeping)" : ""));
    }
  }
  sel_last_input = input;
}

namespace online_detail {

uint16_t cursor_input(bool on, int row, int col, const Online::Pick& t, int delay, int64_t since) {
  if (!on) return 0;
  // A move lasts 2 frames, then the word is released until the period ends, so that the delayed
  // input shows in the cursor before the next move. Delay 3 gives 16 frames, delay 6 gives 20. The
  // row is set first, then the column, then the button pressed.
  const int period = std::max(16, 2 * delay + 8);
  const int64_t ph = since % period;
  if (t.row != row) return ph < 2 ? uint16_t(row > t.row ? 0x20 : 0x10) : 0;
  if (t.col != col) return ph < 2 ? uint16_t(col > t.col ? 0x80 : 0x40) : 0;
  if (t.fighter < 0 || t.fighter > 25) {
    // Fighter not known: the recorded buttons are pressed on frames 3 and 4 of the period, with 1
    // in place of nothing. Around them, up to frame 7, the other held bits stay down.
    if (ph == 3 || ph == 4) return t.buttons <= 1 ? 1 : t.buttons;
    if (ph <= 7) return uint16_t(t.buttons & ~7);
    return 0;
  }
  // The mask takes out the low three buttons and Start; the rest is held the whole time. Start
  // comes back just for 9 and 22, which are one fighter in two costumes (22 - 13 = 9).
  uint16_t in = uint16_t(t.buttons & 0xFEF8);
  if (t.fighter == 9 || t.fighter == 22) in |= start_bit;
  if (ph == 3 || ph == 4) {
    const uint16_t b = t.buttons & 7;
    in |= b <= 1 ? 1 : b;
  }
  return in;
}

}  // namespace online_detail

// Tells whose Start is awaited: 1 this player's first, 2 the other's first, 3 this player's after
// going out, 4 the other's, 0 nobody's. Though const, it moves its reading places on, so each word
// of the inputs is read once.
int Online::start_wait() const {
  if (!session || mode != 3) return 0;
  // Ordered by player, not by side: the host is player 1, so h[0] is local for the host and remote
  // for the guest.
  const std::vector<uint16_t>* h[2] = {hosting ? &session->local_inputs : &session->remote_inputs,
                                       hosting ? &session->remote_inputs : &session->local_inputs};
  for (int p = 0; p < 2; ++p) {
    const std::vector<uint16_t>& v = *h[p];
    while (!start_seen[p] && start_seen_scan[p] < int64_t(v.size())) {
      if (v[size_t(start_seen_scan[p])] & start_bit) start_seen[p] = true;
      ++start_seen_scan[p];
    }
  }
  const int own = hosting ? 0 : 1;
  // A seated player's first Start is pressed by room2_input, so there is nothing to ask for.
  if (room2 && room2->seated && !versus_begun) return 0;
  if (!start_seen[own]) return 1;
  if (!start_seen[1 - own]) return 2;
  if (!versus_begun) return 0;
  bool waiting[2] = {false, false};
  for (int p = 0; p < 2; ++p) {
    const int bit = 1 << p;
    const std::vector<uint16_t>& v = *h[p];
    const int64_t len = int64_t(v.size());
    // The history since the out (when one was seen), up to its newest word.
    const auto scan = [&] {
      while (start_scan[p] >= 0 && !start_after_out[p] && start_scan[p] < len) {
        const int64_t i = start_scan[p]++;
        if (start_edge_at(v, size_t(i))) {
          start_after_out[p] = true;
          std::fprintf(stderr, "online: player %d pressed Start at frame %zu%s\n", p + 1, size_t(i),
                       i < out_seen_at[p] ? " (before the reading caught up: missed before)" : "");
        }
      }
    };
    // Back in: the Start that took them in may be in a word the game took
    // in the same step (at no input delay), so it is looked for first.
    if ((score.code | score.raw[2]) & bit) {
      scan();
      // Only the settled score ends the follow-up of this out. A player back in the live frame
      // alone may yet be rolled back, so the places are kept.
      if (score.code & bit) {
        start_scan[p] = -1;
        start_after_out[p] = false;
      }
      continue;
    }
    // -1 means that no out is being followed. Reading starts at the frame they went out, or at the
    // newest word when that isn't known.
    if (start_scan[p] == -1) {
      start_scan[p] = std::min(len, out_frame[p] < 0 ? len : out_frame[p]);
      // A press shortly before going out counts as well: out at frame 1000, frames 999 back to 828
      // are looked at, the latest press first.
      for (int64_t i = start_scan[p] - 1; i >= 0 && i >= start_scan[p] - 172; --i)
        if (start_edge_at(v, size_t(i))) {
          start_after_out[p] = true;
          std::fprintf(stderr, "online: player %d pressed Start at frame %zu, %zu frames before they went out at %zu\n",
                       p + 1, size_t(i), size_t(start_scan[p] - i), size_t(start_scan[p]));
          break;
        }
      out_seen_at[p] = len;
      std::fprintf(stderr, "online: player %d out of the game at frame %zu (seen at %zu)\n", p + 1,
                   size_t(start_scan[p]), size_t(len));
    }
    scan();
    waiting[p] = !start_after_out[p];
  }
  if (waiting[own]) return 3;
  if (waiting[1 - own]) return 4;
  return 0;
}

bool Online::rematch_coming() const {
  if (!session || mode != 3 || !versus_begun || players_in_after == 3) return false;
  // Called for its effect: it brings start_after_out up to the newest inputs, and the answer is
  // not needed.
  start_wait();
  const int a = score.code, b = players_in_after;
  // Someone who was left in after the match has gone too, so no rematch comes of it.
  if (b & ~a) return false;
  for (int p = 0; p < 2; ++p)
    if (!((a | b) >> p & 1) && start_after_out[p]) return true;
  return false;
}
