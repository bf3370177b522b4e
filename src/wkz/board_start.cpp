// The board's start, reset, scan-line work, native-code build policy,
// frame capture and saved data.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wkz/board.h"

namespace wkz {

namespace {

// Only presence counts, so a variable set to 0 gives true as well, unlike WKZ_REC, whose value is
// parsed below.
bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// A set WKZ_REC that is a non-zero number.
bool rec_requested() {
  const char* v = std::getenv("WKZ_REC");
  if (!v || !*v) return false;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 0);
  // Base 0 accepts decimal, hex and octal, and the whole string has to be a number: "1" and "0x10"
  // give true, while "0", "yes" and "1x" give false.
  return end && *end == '\0' && n != 0;
}

struct check_result {
  bool passed = false;
  std::string report;
};

// The SH-2 dovivailer's self-check, once per process (once native code is
// installed: a board started before that does not decide for later ones).
const check_result& sh2_check() {
  static const check_result none{false, "no native code in this build"};
  // This return comes before the static below is initialised, so an early call without native code
  // stores no verdict and a later call can still run the check.
  if (!native_code().sh2_self_check || !native_code().make_engine) return none;
  static const check_result r = [] {
    check_result c;
    native_provider& p = native_code();
    const auto t0 = std::chrono::steady_clock::now();
    c.passed = p.sh2_self_check(c.report);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (c.passed) std::fprintf(stderr, "SH-2 dovivailer: start-up self-check passed (%.0f ms)\n", ms);
    return c;
  }();
  return r;
}

// The BLQ DSP native code's self-check, once per process.
bool blqdsp_check() {
  // As in sh2_check, a missing self-check returns before the static is set and so isn't remembered
  // as a failure.
  if (!native_code().blqdsp_self_check) return false;
  static const bool passed = [] {
    native_provider& p = native_code();
    std::string report;
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = p.blqdsp_self_check(report);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (ok)
      std::fprintf(stderr, "BLQ DSP native code: start-up self-check passed (%.0f ms)\n", ms);
    else
      std::fprintf(stderr,
                   "BLQ DSP native code: the start-up self-check failed (%s): running it on the slower "
                   "interpreter instead\n",
                   report.c_str());
    return ok;
  }();
  return passed;
}

// When set, rec_frame never picks the boot list and waits until every entry of the full list holds
// an instruction. The environment is read once, at the first call.
bool no_boot_map() {
  static const bool on = env_set("WKZ_REC_NO_BOOT");
  return on;
}

}  // namespace

// Settles which processors may use native code, then creates the timers and starts the devices. It
// must run before reset(), which adjusts the scan timers allocated here.
void board::start() {
  if (rec_requested()) rec_on = true;
  if (rec_on) {
    if (env_set("WKZ_INTERP")) {
      // Clearing rec_on also skips the DSP block below, so WKZ_INTERP keeps both kinds of native
      // code from being set up here.
      rec_on = false;
      std::fputs("SH-2s on the interpreter (WKZ_INTERP)\n", stderr);
    } else if (!rec) {
      const check_result& c = sh2_check();
      if (c.passed) {
        // The SH-2s take it once it holds code (rec_frame): until then
        // they run on the plain interpreter.
        rec = native_code().make_engine();
        // make_engine may give null; rec then stays empty and scan_work never calls rec_frame.
        if (rec) rec->set_attached(true);
      } else {
        std::fprintf(stderr,
                     "SH-2 dovivailer: the start-up self-check failed (%s): running it on the slower interpreter "
                     "instead\n",
                     c.report.c_str());
      }
    }
  }
  // rec_on is still true after a failed SH-2 self-check, so the DSP's native code is decided by
  // its own check alone.
  if (rec_on) {
    if (env_set("WKZ_BLQDSP_INTERP")) {
      std::fputs("BLQ DSP on the interpreter (WKZ_BLQDSP_INTERP)\n", stderr);
    } else if (!blqdsp->native() && native_code().blqdsp_self_check && blqdsp_check()) {
      blqdsp->set_native(true);
      blqdsp->report_stats = true;
    }
  }

  sound_timer = scheduler.timer_alloc([this](int) { zavo.update_stream(); }, "sound_manager update");
  // First fires after 20 ms of emulated time and then every 20 ms, so the sound stream is brought
  // up to date at least 50 times a second.
  sound_timer->adjust(attotime::from_msec(20), 0, attotime::from_msec(20));

  maincpu->device_start();
  scan_timer[0] = scheduler.timer_alloc([this](int) { scanline(0); }, ":scantimer");
  slave->device_start();
  scan_timer[1] = scheduler.timer_alloc([this](int) { scanline(1); }, ":slave_scantimer");
  audiocpu.device_start();
  blq->device_start();
  blqdsp->start();
  wolm->device_start();
  wolm->rtc_clock_updated(1996, 1, 1, 2, 12, 0, 0);
  eeprom.reset();
  eeprom.load_default(eeprom_default);
  screen.start();
  zavo.device_start();
  v1.start();
}

// Puts the processors and devices in their power-on state with the master SH-2 alone left free to
// run; the slave, the 68000 and the DSP end up held in reset.
void board::reset() {
  for (int n = 0; n < 2; ++n) {
    core_device& d = cpu_device(n);
    d.resume(emu::SUSPEND_ANY_REASON);
    cpu(n).device_reset();
    d.reset_input_lines();
    scan_first[n] = true;
    scan_timer[n]->adjust(attotime::zero, 0, attotime::never);
  }
  audiocpu.resume(emu::SUSPEND_ANY_REASON);
  audiocpu.execute_reset();
  audiocpu.reset_input_lines();

  blq->device_reset();
  blqdsp_device->resume(emu::SUSPEND_ANY_REASON);
  blqdsp->device().execute_reset();
  blqdsp_device->reset_input_lines();
  // The reset line is asserted last, after the input lines have been reset, so that step can't
  // undo it. The slave and the 68000 follow the same order below.
  blqdsp_device->set_input_line(emu::INPUT_LINE_RESET, emu::ASSERT_LINE);

  wolm->device_reset();
  // Only the ready time is cleared; the EEPROM's stored words survive a board reset.
  eeprom.ready_time = 0;
  zavo.device_reset();
  sound_irq_level = 0;

  slave_device->set_input_line(emu::INPUT_LINE_RESET, emu::ASSERT_LINE);
  audiocpu.set_input_line(emu::INPUT_LINE_RESET, emu::ASSERT_LINE);
  sound_cpu_running = 0;

  master_device->set_clock(slow_clock);
  slave_device->set_clock(slow_clock);
  // No 16-bit mode value equals -1, so the remembered mode matches none after a reset.
  last_mode = -1;
}

void board::scanline(int which) {
  int line = 0;
  if (scan_first[which]) {
    scan_first[which] = false;
    line = -1;  // line 0 comes next
  } else {
    line = screen.vpos();
    scan_work(which, line);
  }
  int next = line + 1;
  if (next >= screen.height()) next = 0;
  scan_timer[which]->adjust(screen.time_until_pos(next, 0), 0, attotime::never);
}

void board::scan_work(int which, int line) {
  const int ystep = get_ystep_count();
  const int vbstart = get_vblank_start_position();
  const int vblank_line = ystep * vbstart;
  if (which == 1) {
    if (line == vblank_line)
      slave_device->set_input_line(6, emu::HOLD_LINE, 0x43);
    else if (line < vblank_line && line % ystep == 0)
      slave_device->set_input_line(2, emu::HOLD_LINE, 0x41);
    return;
  }
  if (line == 0) {
    blq->vblank_out_w(1);
  } else if (line == vblank_line) {
    // Runs before frame_count goes up, so the frame number in the build message is the count of
    // vblanks already finished.
    if (rec) rec_frame();
    frame_count += 1;
    blq->vblank_in_w(1);
    odd_field ^= 1;
    v1.video_update();
  } else if (line < vblank_line && line % ystep == 0) {
    blq->hblank_in_w(1);
  }
  if (line == ystep * (vbstart + 1) && (v1.registers[pxu1::tv_mode] & 8)) v1.erase_pending = true;
  if (line == ystep * (vbstart + 8)) blq->pxu1_end_w(1);
  blq->check_scanline_timers(line, ystep);
}

// Called once per vblank. It picks a list of entry points, waits until the code they cover is
// valid and unchanged since the last hash, then builds. Most calls return early, leaving whatever
// code exists in place.
void board::rec_frame() {
  native_provider& p = native_code();
  if (!rec || rec_failed) return;
  code_map full = p.code_maps ? p.code_maps(game_id, false) : code_map{};
  code_map boot = p.code_maps ? p.code_maps(game_id, true) : code_map{};
  // One filled map is enough to replace both of the provider's, so the other may become empty.
  if (!code_maps[0].empty() || !code_maps[1].empty()) {
    full = {code_maps[0].data(), code_maps[0].size()};
    boot = {code_maps[1].data(), code_maps[1].size()};
  }
  auto word_at = [this](uint32_t entry) {
    // Folds the address into 1 MB and clears bit 0, as instructions are 16-bit aligned: 0x06001235
    // reads the big-endian word at offset 0x01234.
    const uint32_t o = entry & 0xFFFFE;
    return uint16_t((wram_h[o] << 8) | wram_h[o + 1]);
  };
  const bool had_code = rec->has_code();
  // Without maps: what the SH-2s' vector tables in WRAM-H lead to (the
  // vectors whose word is no instruction skipped), built again whenever
  // that list changes.
  std::vector<uint32_t> vectors;
  bool vectors_changed = false;
  if (full.count == 0 && boot.count == 0) {
    const uint32_t vbrs[2] = {maincpu->st.VBR, slave->st.VBR};
    const std::vector<uint32_t> found = rec->vector_entries(wram_h, vbrs, 2);
    for (uint32_t e : found)
      if (rec->valid(word_at(e))) vectors.push_back(e);
    // full only points into vectors, which therefore has to stay alive and unmodified until the
    // build below is done.
    full = {vectors.data(), vectors.size()};
    vectors_changed = vectors != rec_vectors;
    if (vectors.empty() && !had_code) {
      char why[160];
      if (found.empty())
        std::snprintf(why, sizeof why, "no vector of the SH-2s' tables (VBR %08X, %08X) leads into work RAM", vbrs[0],
                      vbrs[1]);
      else
        std::snprintf(why, sizeof why, "none of the %zu vectors into work RAM leads to an instruction", found.size());
      no_code_yet(why);
      return;
    }
  }
  bool full_ok = true;
  // Once the full list has been built this scan is skipped and full_ok stays true, so later
  // rebuilds never drop back to the boot list.
  if (!rec_full) {
    for (size_t i = 0; i < full.count; ++i)
      if (!rec->valid(word_at(full.entries[i]))) {
        full_ok = false;
        break;
      }
  }
  if (had_code) {
    const size_t changed = rec->recheck();
    // With unchanged code there are two reasons left to go on: the full list has become valid
    // while only the boot list was built, or the vector list differs from the one last used.
    if (changed == 0 && !(full_ok && !rec_full) && !vectors_changed) return;
  }
  const bool use_full = full_ok || no_boot_map();
  const code_map& list = use_full ? full : boot;
  if (list.count == 0) {  // nothing to build from
    if (!had_code) no_code_yet("the game's code map is empty and no boot map is given");
    return;
  }

  // The span the list covers, hashed 8 bytes at a time.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (use_full ? 1 : 0);
  if (list.count > 0) {
    uint32_t lo = 0xFFFFFFFF, hi = 0;
    for (size_t i = 0; i < list.count; ++i) {
      const uint32_t o = list.entries[i] & 0xFFFFF;
      if (o < lo) lo = o;
      if (o > hi) hi = o;
    }
    lo &= 0xFFFF8;
    // 4096 bytes past the highest entry are included to cover code following it. Entries at
    // offsets 0x10004 and 0x12000 hash 0x10000 up to 0x13000, cut at the end of the RAM.
    uint64_t top = uint64_t(hi) + 4096;
    if (top > wram_h.size()) top = wram_h.size();
    for (uint64_t g = lo; g + 8 <= top; g += 8) {
      uint64_t v = 0;
      std::memcpy(&v, wram_h.data() + g, 8);  // little-endian hosts only, as the build targets
      h ^= v;
      h *= 0x100000001B3ull;
      h ^= h >> 29;
    }
  }
  const uint64_t previous = rec_hash;
  rec_hash = h;
  if (h != previous) return;  // the code must be the same two frames running

  if (!rec_full) {
    // A boot list may have one entry in twenty without an instruction: with 100 entries five are
    // tolerated and the sixth stops the build. Lists under 20 entries, and the full list, tolerate
    // none.
    const size_t allowance = use_full ? 0 : list.count / 20;
    size_t bad = 0;
    for (size_t i = 0; i < list.count; ++i)
      if (!rec->valid(word_at(list.entries[i])) && ++bad > allowance) {
        if (!had_code) {
          char why[160];
          std::snprintf(why, sizeof why, "the %s map's entry %08X holds no instruction yet",
                        use_full ? "game's" : "boot", list.entries[i]);
          no_code_yet(why);
        }
        return;
      }
  }
  native_build_stats stats;
  const auto t0 = std::chrono::steady_clock::now();
  if (rec->build(wram_h, list.entries, list.count, stats)) {
    // Both SH-2s share the one engine, and are given it only after a successful build, so they
    // never see it empty.
    maincpu->dovivailer = slave->dovivailer = &rec->dovivailer();
    rec_vectors = vectors;
    rec_waiting.clear();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // Reads rec_full before it is updated below; otherwise the first full build after a boot build
    // would be reported as made again.
    const char* label = !use_full                ? "the BIOS's boot dovivailed:"
                        : (had_code && rec_full) ? "made again (the program changed):"
                                                 : "dovivailed";
    std::fprintf(stderr,
                 "SH-2 dovivailer: %s %zu instructions (%zu native) to %zu KB of native code in %.0f ms (frame %llu)\n",
                 label, stats.instructions, stats.native_instructions, stats.code_bytes / 1024, ms,
                 (unsigned long long)frame_count);
    rec_full = use_full;
  } else {
    // Permanent for this board: rec_frame returns at its top from now on, so the build isn't
    // retried every frame and the message appears once.
    rec_failed = true;
    std::fputs(
        "SH-2 dovivailer: couldn't dovivaile the game (no executable memory?): running it on the slower "
        "interpreter instead\n",
        stderr);
  }
}

void board::no_code_yet(const char* why) {
  // Logs a reason only when its text differs from the last, since rec_frame can arrive here every
  // frame. The text is copied because callers pass a local buffer.
  if (rec_waiting == why) return;
  rec_waiting = why;
  std::fprintf(stderr, "SH-2 dovivailer: no native code yet: %s; the SH-2s run on the interpreter\n", why);
}

// Copies the video state into the packet but moves the PXU1 events out, so each event reaches one
// packet; a second capture with no new events gets an empty list.
void board::capture(frame_packet& packet, uint64_t frame) {
  packet.frame = frame;
  packet.vblank_count = frame_count;
  packet.pxu2_regs.assign(pxu2_regs.begin(), pxu2_regs.begin() + pxu2_reg_words);
  packet.pxu2_vram = pxu2_vram;
  packet.color_ram = pxu2_cram;
  packet.odd_field = uint8_t(odd_field);
  packet.display_fb = uint8_t(v1.display_fb);
  packet.fb_mode = uint8_t(v1.fb_mode);
  packet.double_interlace = uint8_t(v1.double_interlace);
  packet.pxu1_tv_mode = v1.registers[pxu1::tv_mode];
  packet.pxu1_fb_control = v1.registers[pxu1::fb_control];
  switch (game_id) {
    case game::zkzuvel: packet.game_state = wram_h[0x9EA91]; break;
    case game::zkpello: packet.game_state = wram_h[0xE0003]; break;
    default: packet.game_state = 0; break;
  }
  packet.events = std::move(v1.events);
  // A moved-from vector has an unspecified content, so it is cleared explicitly before new events
  // are added.
  v1.events.clear();
}

// The image is the EEPROM's 64 words, high byte first (0x1234 becomes 12 34), followed by the
// backup RAM; load_nvram relies on this layout.
std::vector<uint8_t> board::save_nvram() const {
  std::vector<uint8_t> out;
  out.reserve(nvram_size);
  for (uint16_t w : eeprom.data) {
    out.push_back(uint8_t(w >> 8));
    out.push_back(uint8_t(w));
  }
  out.insert(out.end(), backup_ram.begin(), backup_ram.end());
  return out;
}

bool board::load_nvram(const std::vector<uint8_t>& image) {
  // The size is checked before anything is written, so a rejected image leaves the EEPROM and
  // backup RAM as they were.
  if (image.size() != 128 + backup_ram.size()) return false;
  for (int i = 0; i < 64; ++i) eeprom.data[i] = uint16_t((image[2 * i] << 8) | image[2 * i + 1]);
  std::memcpy(backup_ram.data(), image.data() + 128, backup_ram.size());
  return true;
}

}  // namespace wkz
