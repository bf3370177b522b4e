#include "net/zk2net/adapter.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "net/zk2net/input_word.h"
#include "net/zk2net/match_blobs.h"
#include "net/zk2net/score.h"
#include "net/zknet/hash.h"
#include "tesk2/tesk2a.h"

namespace zk2net {

namespace {

constexpr size_t state_header = 24;
constexpr size_t eeprom_bytes = 128;
constexpr uint32_t snapshot_history = 14400;

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put_le32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

uint8_t work_byte(const tesk2a& b, size_t at) { return at < b.work_ram.size() ? b.work_ram[at] : 0; }

}  // namespace

Adapter::Adapter(tesk2a& b) : board(b) {}

std::vector<uint8_t> Adapter::host_blob(int secret_value) {
  if (!random_terms) return start_blob(board, secret_value);
  const uint32_t ticks = uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
  uint32_t seed = (ticks * 0x9e3779b1u) ^ 0x9e3779b9u;
  if (seed == 0) seed = 1;
  return start_blob_random(board, secret_value, own_fighter, seed);
}

uint64_t Adapter::hash(const std::vector<uint8_t>& state) {
  const size_t skip = state.size() < state_header ? state.size() : state_header;
  return zknet::hash64(state.data() + skip, state.size() - skip);
}

void Adapter::run_board_frame(bool progress, int i) {
  board.run_frame();
  board.samples.clear();  // the match's sound plays on the sound-only board
  if (progress && i % 60 == 59 && on_progress) on_progress();
}

bool Adapter::check_blob(const std::vector<uint8_t>& blob) {
  const size_t s = board.backup_ram.size();
  // The blob's shape.
  if (!random_terms) {
    if (blob.size() != s + 134 || std::memcmp(blob.data(), "ZK2B", 4) != 0) return false;
  } else {
    if (blob.size() < s + 139 || blob.size() != s + 139 + blob[138 + s] || std::memcmp(blob.data(), "ZK2C", 4) != 0)
      return false;
  }
  stage_digit = blob[133 + s] % 10;
  const int secret_value = blob[132 + s];
  if (secret_value != 0 && secret_value != 9 && secret_value != 11 && secret_value != 12) return false;

  // The players' fighters.
  p1_setting.clear();
  p2_setting.clear();
  p1_code.clear();
  p2_code.clear();
  if (random_terms) {
    p1_code.assign(blob.begin() + ptrdiff_t(139 + s), blob.end());
    p2_code = is_host ? peer_extra : own_fighter;
    if (!fighter_setting(p1_code, board, p1_setting) || !fighter_setting(p2_code, board, p2_setting)) return false;
  }
  return true;
}

bool Adapter::begin(const std::vector<uint8_t>& blob) {
  // 1 and 2. The blob and the players' fighters.
  if (!check_blob(blob)) return false;
  const size_t s = board.backup_ram.size();
  const int secret_value = blob[132 + s];
  const bool fighters_wanted = !p1_setting.empty() || !p2_setting.empty();

  // 3. The board set up for a match.
  if (before_state) before_state();
  if (on_begin) on_begin();
  board.bit14_flag = false;
  capturing = false;
  board.random_fighters_forget();
  board.set_scenery_culling(2);
  board.set_secret_character(secret_value);
  board.shorten_warning();
  board.hide_free_play_text();
  board.sound_only = false;
  board.link_mode_request = true;

  // 4. Power on with the host's backup RAM and EEPROM.
  board.power_on();
  std::memcpy(board.backup_ram.data(), blob.data() + 4, s);
  std::memcpy(board.eeprom.data, blob.data() + 4 + s, eeprom_bytes);

  // 5. The game's settings block, then free play and one versus match.
  for (int i = 0; board.coin_setting() < 0 && i < 300; ++i) run_board_frame(true, i);
  if (board.coin_setting() < 0 || board.assignment(tesk2a::game_assignment::row6) < 0) return false;
  board.set_coin_setting(25);
  board.set_assignment(tesk2a::game_assignment::row6, 0);
  // 6. The game starts anew from these settings.
  const std::vector<uint8_t> bram = board.backup_ram;
  uint16_t eeprom[64];
  std::memcpy(eeprom, board.eeprom.data, sizeof eeprom);
  board.power_on();
  board.backup_ram = bram;
  std::memcpy(board.eeprom.data, eeprom, sizeof eeprom);

  // 7. Random fighters.
  if (fighters_wanted) {
    board.set_random_seed(le32(blob.data() + 134 + s));
    set_players(board, p1_setting, p2_setting);
    board.set_random_opponents(false);
    if (!board.apply_random_fighters()) return false;
    board.random_fighters_decode();
  }

  // 8. Every byte the main board sends to the sound side is captured.
  board.uart_tap = [this](uint8_t b) {
    if (capturing) capture.push_back(b);
  };
  capturing = true;
  capture.clear();
  begin_sound.clear();

  // 9. Until the game has finished starting.
  for (int i = 0; !(work_byte(board, 0x6a) & 1) && i < 1200; ++i) {
    run_board_frame(true, i);
    begin_sound.push_back(std::move(capture));
    capture.clear();
  }

  // 10. A dump of the state begin made, for tests.
  next_frame = 0;
  if (!dump_begin.empty()) {
    const std::string& path = dump_begin;
    std::vector<uint8_t> state;
    std::vector<t2::StateSection> sections;
    board.save_state(state, &sections);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(state.data(), 1, state.size(), f);
      std::fclose(f);
    }
    if (FILE* f = std::fopen((path + ".txt").c_str(), "w")) {
      for (const auto& e : sections) std::fprintf(f, "%s %zu\n", e.name, size_t(e.offset));
      std::fclose(f);
    }
  }

  // 11. The sound state, with frame 0 where begin left the sound stream.
  secret = secret_value;
  frames_again = drawn_again = 0;
  reset_sound();
  resync = false;
  start_sound_pending = false;
  return true;
}

void Adapter::take_tests(const zknet::Tests& tests) {
  host_ko = read_ko_text(tests.host);
  guest_ko = read_ko_text(tests.guest);
  ko_on = tests.on && host_ko.player && guest_ko.player;
  const ko_test& mine = is_host ? host_ko : guest_ko;
  const ko_test& peer = is_host ? guest_ko : host_ko;
  if (!log || (!ko_on && !own_ko.player && !peer.player)) return;
  if (ko_on)
    log("(test) the KO test on both copies: " + ko_text(mine) + " here, " + ko_text(peer) + " there");
  else if (!peer.player)
    log("(test) the KO test is off: the opponent's copy has no KO switch");
  else if (!own_ko.player)
    log("(test) the KO test is off: the opponent's copy has a KO switch, this one none");
  else  // the host had this copy's text damaged or cut
    log("(test) the KO test is off: the opponent's copy has a KO switch and didn't get this one's whole");
}

void Adapter::save(std::vector<uint8_t>& out) {
  if (before_state) before_state();
  board.save_state(out);
  put_le32(out, next_frame);
}

bool Adapter::load(const std::vector<uint8_t>& state) {
  if (state.size() < 4) return false;
  if (before_state) before_state();
  capture.clear();
  if (!board.load_state(state.data(), state.size() - 4)) return false;
  next_frame = le32(state.data() + state.size() - 4);  // only from a state the board took
  return true;
}

void Adapter::advance(const uint16_t inputs[2], bool resimulating) {
  unpack(inputs[0], inputs[1], board);
  // The KO test, as the host decided it: by the session's frame (a state's
  // own), so both boards and every rollback knock out alike.
  if (ko_on)
    for (const ko_test* ko : {&host_ko, &guest_ko})
      if (next_frame >= ko->from && next_frame <= ko->to)
        knock_out(board.work_ram.data(), board.work_ram.size(), ko->player - 1);
  // Both machines put the blob's stage on the character select, once a match.
  if (work_byte(board, 0x2b) == 7 && work_byte(board, 0x56) == 1 && work_byte(board, 0x5b) == 0 &&
      work_byte(board, 0xa2) == 0 && stage_digit != 0) {
    board.work_ram[0x64] = uint8_t(stage_digit);
    board.work_ram[0x5b] = uint8_t(stage_digit);
  }
  if (start_sound_pending) {
    start_sound_pending = false;
    if (start_sound) start_sound();
  }
  if (on_unheard)
    for (const auto& p : pending_sound) on_unheard(p);
  pending_sound.clear();

  {
    // A frame run again is never shown: its picture is not drawn. The
    // owner's choice for the frame comes back even when the frame throws.
    struct kept_draw {
      tesk2a& b;
      const uint8_t was = b.draw_flag;
      ~kept_draw() { b.draw_flag = was; }
    } kept{board};
    if (resimulating) board.draw_flag = 0;
    const uint64_t drawn = board.video3d->raster_runs;
    if (on_run_frame)
      on_run_frame(resimulating);
    else
      board.run_frame();
    if (resimulating) frames_again += 1, drawn_again += board.video3d->raster_runs - drawn;
  }

  std::vector<uint8_t> bytes;
  take_sound(bytes);
  if (catching_up) {
    if (on_unheard)
      on_unheard(bytes);
    else if (!bytes.empty())
      resync = true;
  } else if (!bytes.empty() && on_sound) {
    if (resync) {
      size_t i = 0;
      while (i < bytes.size() && bytes[i] < 0x80) ++i;
      bytes.erase(bytes.begin(), bytes.begin() + ptrdiff_t(i));
      resync = false;
    }
    if (!bytes.empty()) on_sound(bytes);
  }
  if (on_frame) on_frame(next_frame);
  next_frame += 1;
}

size_t Adapter::hash_skip() const {
  return desync_test_frame != 0 && next_frame >= desync_test_frame ? state_header + 1 : state_header;
}

uint32_t Adapter::snap_format() const {
  const std::string text = "zk2|v0.1.16|1|" + std::to_string(board.backup_ram.size()) + "|" +
                           std::to_string(board.work_ram.size()) + "|8";
  uint32_t h = 0x811c9dc5u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h ? h : 1;
}

std::pair<size_t, size_t> Adapter::snap_state_bytes() const {
  const size_t fixed = board.fixed_state_size();
  return {fixed + 4, fixed + 262144};
}

void Adapter::snap_extra(uint32_t f, std::vector<uint8_t>& out) {
  out.assign({'Z', 'K', '2', 'T'});
  // The history entries of an unbroken run of frames that ends at f - 1,
  // at most 14,400 frames back.
  size_t end = history.size();
  while (end > 0 && history[end - 1].frame >= f) --end;
  size_t begin = end;
  if (end > 0 && history[end - 1].frame + 1 == f) {
    begin = end - 1;
    while (begin > 0 && history[begin - 1].frame + 1 == history[begin].frame &&
           f - history[begin - 1].frame <= snapshot_history)
      --begin;
  }
  const uint32_t count = uint32_t(end - begin);
  put_le32(out, count ? history[begin].frame : f);
  put_le32(out, count);
  for (size_t i = begin; i < end; ++i) {
    const auto& b = history[i].bytes;
    const size_t n = b.size() < 65535 ? b.size() : 65535;
    out.push_back(uint8_t(n));
    out.push_back(uint8_t(n >> 8));
    out.insert(out.end(), b.begin(), b.begin() + ptrdiff_t(n));
  }
  const auto rec = records.find(f);
  if (rec == records.end()) {
    out.push_back(0);
    out.push_back(0);
    return;
  }
  const auto& partial = rec->second.start.partial;
  const size_t n = partial.size() < 255 ? partial.size() : 255;
  out.push_back(rec->second.start.status);
  out.push_back(uint8_t(n));
  out.insert(out.end(), partial.begin(), partial.begin() + ptrdiff_t(n));
}

namespace {

// Data bytes a message with this first byte has in all (0 when it is no
// status of a channel message).
size_t message_length(uint8_t first) {
  if (first >= 0xC0 && first <= 0xDF) return 2;
  if ((first >= 0x80 && first <= 0xBF) || (first >= 0xE0 && first <= 0xEF)) return 3;
  return 0;
}

}  // namespace

bool Adapter::load_snap(const std::vector<uint8_t>& state, const std::vector<uint8_t>& extra, uint32_t frame) {
  const auto range = snap_state_bytes();
  if (state.size() < range.first || state.size() > range.second || board.random_fighters_on()) return false;
  save(aside_);
  if (!load(state) || next_frame != frame) {
    load(aside_);
    return false;
  }
  records.clear();
  settled = checked = next_frame;
  pending_sound.clear();
  resync = false;

  // The sound from the snapshot's extra, when it is all there; else the
  // state alone (its sound goes on from the next frame's commands).
  const auto unused = [this](const std::string& why) {
    if (log) log("the snapshot's sound section isn't used (" + why + "): the sound goes on without it");
    return true;
  };
  const uint8_t* p = extra.data();
  const uint8_t* end = p + extra.size();
  if (extra.size() < 12 || std::memcmp(p, "ZK2T", 4) != 0)
    return unused(extra.empty() ? "there is none" : "not this game's");
  const uint32_t first = le32(p + 4), count = le32(p + 8);
  if (count > snapshot_history || uint64_t(first) + count != next_frame)
    return unused(std::to_string(count) + " frames from frame " + std::to_string(first) + ", not up to frame " +
                  std::to_string(next_frame));
  p += 12;
  std::vector<std::vector<uint8_t>> entries;
  entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (end - p < 2) return unused("cut short");
    const size_t n = size_t(p[0]) | size_t(p[1]) << 8;
    p += 2;
    if (size_t(end - p) < n) return unused("cut short");
    entries.emplace_back(p, p + n);
    p += n;
  }
  if (end - p < 2) return unused("cut short");
  const uint8_t status = p[0];
  const size_t n = p[1];
  p += 2;
  if (size_t(end - p) < n) return unused("cut short");
  splitter start;
  start.status = status >= 0x80 && status <= 0xEF ? status : 0;
  // Only an unfinished message of a channel message: a status byte and
  // fewer data bytes than it needs (anything else would never finish).
  if (n > 0 && message_length(p[0]) > n) {
    bool data_only = true;
    for (size_t i = 1; i < n; ++i) data_only = data_only && p[i] < 0x80;
    if (data_only) start.partial.assign(p, p + n);
  }
  records[next_frame].start = std::move(start);
  pending_sound = std::move(entries);
  return true;
}

}  // namespace zk2net
