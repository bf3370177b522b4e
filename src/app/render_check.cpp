// The GPU 3D check and Auto: one scene drawn several times on the gpu3d
// back-end and on the CPU, the fastest times kept and the verdict taken;
// Auto remembers it per scale and antialiasing in the setting `auto_3d`.
// At start the check runs in one go on a test scene; while playing it runs
// a step at a time in passes where it can't disturb the picture. Before a
// verdict the GPU's picture of the scene is read back and compared with
// the CPU's, so that a back-end whose pictures aren't the CPU's is not used.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "app/board_port.h"
#include "app/render.h"
#include "base/workers.h"
#include "frame/links.h"

namespace {

// The subtraction is done on whole nanoseconds and only then turned into milliseconds, so
// fractions of a millisecond survive.
double ms_since(uint64_t t0) { return double(SDL_GetTicksNS() - t0) / 1e6; }

// Read from the environment once, on first use; a variable that is set but empty counts as on.
bool auto_measure() {
  static const bool on = std::getenv("ZK2_AUTO_MEASURE") != nullptr;
  return on;
}

bool quit_asked() { return links::quit_signal() != 0; }

}  // namespace

// The colon closes the key, so the verdict letter follows directly: scale 4 with antialiasing 2
// gives "4x2:", stored as "4x2:g" or "4x2:c".
std::string render_frame::auto_3d_key() const {
  return std::to_string(effective) + "x" + std::to_string(antialiasing) + ":";
}

// Returns 1 for a remembered GPU verdict, 0 for the CPU and -1 when this scale and antialiasing
// have no entry.
int render_frame::auto_3d_learnt() const {
  const std::string key = auto_3d_key();
  const std::string& t = s.auto_3d;
  for (size_t at = t.find(key); at != std::string::npos; at = t.find(key, at + 1)) {
    // A match must start a word: the key "2x1:" is also found inside "12x1:g", which belongs to
    // another scale.
    if (at != 0 && t[at - 1] != ' ') continue;
    const size_t c = at + key.size();
    return c < t.size() && t[c] == 'g' ? 1 : 0;
  }
  return -1;
}

// Only leaves the request for check_3d_pass to pick up; a second request before then replaces the
// reason and the wait flag.
void render_frame::ask_3d_check(const std::string& reason, bool wait_for_scene) {
  g3d.check.requested = true;
  g3d.check.request_reason = reason;
  g3d.check.wait_for_scene = wait_for_scene;
}

// Sets up a check without drawing anything. Callers must look at c.running afterwards, as it stays
// false when there is no video or back-end. The scene is copied out here, so every turn on both
// sides draws the same polygons.
void render_frame::start_3d_check(const std::string& reason, bool game, int slices) {
  gpu3d_check& c = g3d.check;
  board.render_wait();
  tesk2_video* v = board.video3d();
  c.running = false;
  if (!v || !g3d.backend) return;
  const int newest = v->history[2];
  // A game scene with fewer than 400 polygons gives way to the test scene, even when the game's
  // was asked for.
  if (game && newest >= 0 && v->polygons_shown() >= 400) {
    v->bench_take(newest);
    c.scene = "the game's scene";
  } else {
    v->bench_make(1500);
    c.scene = "a test scene";
  }
  v->bench_export(c.polys);
  v->gpu_rams(c.rams);
  g3d.backend->set_rams(c.rams);
  c.running = true;
  c.game_scene = game;
  c.done = false;
  c.step_ms = 0;
  c.turn = 0;
  c.turns = 3;
  c.slice = 0;
  c.slices = std::clamp(slices, 1, 32);
  c.cpu_sum = 0;
  c.min_gpu_ms = c.min_cpu_ms = c.min_gpu_own_ms = 1e30;
  c.total_ms = 0;
  c.reason = reason;
  c.params = gpu3d_target{};
  c.params.width = board.picture_width() * effective;
  c.params.height = 384 * effective;
  c.params.scale = effective;
  c.params.ss = factor();
  c.started_scale = effective;
  c.started_aa = antialiasing;
}

// Does one piece of the check and returns true when nothing is left to do; c.running then tells a
// completed check (still true) from a failed one (false). Turn 0 draws on the GPU alone, turns 1
// to 4 on the GPU and then the CPU. With one slice that takes 5 calls; with 4 slices each later
// turn takes 1 + 4 calls, so 21 in all.
bool render_frame::step_3d_check() {
  gpu3d_check& c = g3d.check;
  if (!c.running) return true;
  // Times taken at another size can't be mixed with new ones, so a changed scale, antialiasing or
  // width starts the check over from turn 0.
  if (effective != c.started_scale || antialiasing != c.started_aa ||
      board.picture_width() * effective != c.params.width) {
    start_3d_check(c.reason, c.game_scene, c.slices);
    if (!c.running) return true;
  }
  board.render_wait();
  tesk2_video* v = board.video3d();
  if (!v) {
    c.running = false;
    return true;
  }
  const uint64_t t0 = SDL_GetTicksNS();
  const auto cpu_slice = [&] {
    // c.slice is one more than the slice to draw, because 0 means that the GPU's drawing comes
    // next. The CPU's time counts only once all slices of a turn are summed.
    const int drawn = c.slice - 1;
    c.cpu_sum += v->bench_cpu(drawn, c.slices);
    c.slice += 1;
    c.total_ms += ms_since(t0);
    if (drawn != c.slices - 1) return false;
    c.slice = 0;
    c.min_cpu_ms = std::min(c.min_cpu_ms, c.cpu_sum);
    const int r = c.turn;
    c.turn = r + 1;
    // The old turn number is compared, so with turns at 3 the check ends after turn 4.
    return r > c.turns;
  };
  if (c.slice > 0) return cpu_slice();
  double own = 0;
  if (!g3d.backend->draw(c.polys.data(), c.polys.size(), c.params, -1) || !g3d.backend->finish(&own, nullptr)) {
    c.running = false;
    // A drawing given up because of a quit signal also returns false, and must not be taken for a
    // failing GPU.
    if (!quit_asked()) gpu_3d_fell_back("a test picture failed", true);
    return true;
  }
  // The GPU's first two drawings are left out of the times, so its minimum comes from turns 2, 3
  // and 4.
  if (c.turn >= 2) {
    c.min_gpu_ms = std::min(c.min_gpu_ms, ms_since(t0));
    c.min_gpu_own_ms = std::min(c.min_gpu_own_ms, own);
  }
  c.cpu_sum = 0;
  if (c.turn == 0) {
    c.turn = 1;
    c.total_ms += ms_since(t0);
    return false;
  }
  c.slice = 1;
  if (c.slices > 1) {
    c.total_ms += ms_since(t0);
    return false;
  }
  return cpu_slice();
}

// Needs a check whose turns have all been drawn. Both ways out through the fallback return before
// a verdict is stored, so `auto_3d` and last_verdict_ns stay as they were here.
void render_frame::finish_3d_check() {
  gpu3d_check& c = g3d.check;
  c.running = false;
  c.requested = false;
  c.last_cpu_ms = c.min_cpu_ms;
  c.last_gpu_ms = c.min_gpu_ms;
  c.last_gpu_own_ms = c.min_gpu_own_ms;
  const bool previous = g3d.on_gpu;

  // The GPU's picture of the scene against the CPU's, which the last turn
  // left in the bench picture: the exact way must agree in all but a few
  // pixels, the fast way in where it drew.
  tesk2_video* v = board.video3d();
  if (v && g3d.backend) {
    const int W = c.params.width * c.params.ss, H = c.params.height * c.params.ss;
    std::vector<uint32_t> gpu(size_t(W) * size_t(H));
    if (!g3d.backend->draw_read(c.polys.data(), c.polys.size(), W, H, c.params.scale * c.params.ss, nullptr, 0,
                                gpu.data(), size_t(W), nullptr)) {
      if (!quit_asked()) gpu_3d_fell_back("a test picture failed", true);
      return;
    }
    const bitmap_rgb32& cpu = v->bench_bitmap;
    const bool fast = g3d.backend->fast() != 0;
    uint64_t same = 0;
    // A CPU picture smaller than the GPU's leaves `same` at 0, which counts as disagreement.
    if (cpu.width >= W && cpu.height >= H)
      for (int y = 0; y < H; ++y) {
        const uint32_t* row = cpu.row(y);
        for (int x = 0; x < W; ++x) {
          const uint32_t g = gpu[size_t(y) * size_t(W) + size_t(x)];
          same += fast ? (g != 0) == (row[x] != 0) : g == row[x];
        }
      }
    const uint64_t all = uint64_t(W) * uint64_t(H);
    // Of 1,000,000 pixels the exact way may differ in 1,000 and the fast way in 30,000.
    const bool agrees = fast ? same * 100 >= all * 97 : same * 1000 >= all * 999;
    char line[300];
    std::snprintf(line, sizeof line, "the 3D (%s, %s): the GPU's picture of %s is the CPU's in %llu of %llu pixels%s\n",
                  mode_name(g3d.mode), c.reason.c_str(), c.scene.c_str(), (unsigned long long)same,
                  (unsigned long long)all, fast ? " (where it drew: the fast way)" : "");
    say(line);
    // With the running check asked for (ZK2_GPU3D_CHECK) the pictures are
    // compared while playing instead: the GPU stays to be looked at.
    if (!agrees && g3d.checks.check_every <= 0) {
      gpu_3d_fell_back("its pictures aren't the CPU's", true);
      return;
    }
  }

  bool verdict = true;
  // Elsewhere the times are only logged and a matching picture is enough for the GPU. The two
  // limits differ so that close times don't switch back and forth: at 10 ms on the CPU and 14 on
  // the GPU, a 3D on the GPU stays there (14 is not above 15), and one put on the CPU by an
  // earlier verdict stays too (13 is below 14).
  if (g3d.mode == 2 && (auto_measure() || facts.software)) {
    if (!previous && c.last_verdict_ns != 0)
      verdict = c.last_cpu_ms * 1.3 >= c.last_gpu_ms || c.last_gpu_ms < 12;
    else
      verdict = !(c.last_gpu_ms > c.last_cpu_ms * 1.5 && c.last_gpu_ms > 14);
    if (!verdict && facts.software) note_gpu_fallback(tr::CPU_WHY_NO_DRIVER, tr::CPU_TODO_INSTALL);
  }
  // This key's old entry is dropped and the new one appended, the others keeping their order:
  // "4x2:c 1x1:g" becomes "1x1:g 4x2:g". A mere change of order also marks the settings dirty.
  if (g3d.mode == 2) {
    const std::string key = auto_3d_key();
    std::istringstream words(s.auto_3d);
    std::string word, text;
    while (words >> word)
      if (word.compare(0, key.size(), key) != 0) text += (text.empty() ? "" : " ") + word;
    text += (text.empty() ? "" : " ") + key + (verdict ? "g" : "c");
    if (text != s.auto_3d) {
      s.auto_3d = text;
      dirty = true;
    }
  }
  g3d.on_gpu = verdict;
  g3d.verdict_taken = true;
  c.last_verdict_ns = SDL_GetTicksNS();
  const int f = board.render_scale() / std::max(1, effective);
  const char* aa = antialiasing == 0 ? "Low" : f < 2 ? "off" : f == 2 ? "2x" : "3x";
  char line[400];
  std::snprintf(line, sizeof line,
                "the 3D (%s, %s): a picture %.2f ms on the CPU (%d threads), %.2f on the GPU (%.2f its own; %s, %s, "
                "%dx, antialiasing %s): on the %s%s; the check took %.0f ms in all\n",
                mode_name(g3d.mode), c.reason.c_str(), c.last_cpu_ms, threads, c.last_gpu_ms, c.last_gpu_own_ms,
                g3d.backend && g3d.backend->fast() ? "fast" : "exact", c.scene.c_str(), effective, aa,
                verdict ? "GPU" : "CPU", verdict != previous ? " (switched)" : "", c.total_ms);
  say(line);
}

// Runs the check to its end before returning, in single-slice steps. Any request or check under
// way is dropped first, since this placement replaces it.
void render_frame::place_3d(const std::string& reason, bool game_scene) {
  gpu3d_check& c = g3d.check;
  c.requested = false;
  c.running = false;
  if (g3d.backend && !g3d.failed && g3d.mode != 0) {
    // The whole check holds the program: a quit signal gives it up at once,
    // without waiting for the GPU's picture in flight.
    const uint64_t verdict_before = c.last_verdict_ns;
    g3d.backend->give_up = quit_asked;
    start_3d_check(reason, game_scene, 1);
    while (c.running && !quit_asked() && !step_3d_check()) {
    }
    if (c.running && !quit_asked()) finish_3d_check();
    // Cleared again so that drawings outside this check don't stop on a quit signal.
    g3d.backend->give_up = nullptr;
    if (c.last_verdict_ns == verdict_before && quit_asked()) {
      c.running = false;
      g3d.on_gpu = false;
      say(std::string("the 3D (") + mode_name(g3d.mode) + ", " + reason + "): the check given up for " +
          links::signal_name(links::quit_signal()) + "\n");
      return;
    }
    if (!g3d.on_gpu) release_gpu_targets();
    return;
  }
  if (g3d.on_gpu || !g3d.verdict_taken) {
    const char* why = g3d.mode == 0 ? "the player's setting" : g3d.failed ? "the GPU failed" : "no GPU 3D here";
    say(std::string("the 3D (") + mode_name(g3d.mode) + ", " + reason + "): on the CPU (" + why + ")\n");
  }
  g3d.on_gpu = false;
  g3d.verdict_taken = true;
  c.last_verdict_ns = SDL_GetTicksNS();
  release_gpu_targets();
}

// Called once per pass; does at most one step, except without scene sync, where the whole check
// runs in this pass.
void render_frame::check_3d_pass(const check_pass& p, std::string& tags) {
  gpu3d_check& c = g3d.check;
  if (std::find(c.recheck_passes.begin(), c.recheck_passes.end(), p.pass) != c.recheck_passes.end())
    ask_3d_check("a test (ZK2_AUTO_RECHECK)");
  const bool quiet = p.scene_holds || p.no_scene_sync || (!p.frames_owed && p.picture_held && !p.thread_ran);
  if (!c.requested || g3d.mode != 2 || !g3d.backend || g3d.failed) return;
  tesk2_video* v = board.video3d();
  if (c.wait_for_scene && (!v || v->polygons_drawn(0) < 400)) return;
  // The last step's time predicts the next one; before the first step the last GPU time stands in,
  // at least 1 ms.
  const double est = c.running && c.step_ms > 0 ? c.step_ms : std::max(1.0, c.last_gpu_ms);
  bool spare = false;
  if (!p.frames_owed && !p.no_scene_sync && !p.thread_ran && !p.async_picture && est > 0) {
    // A step may use 40% of a screen refresh, less what the pass has already spent: at 60 Hz 6.67
    // ms, so 3 ms into the pass a 3 ms step fits and a 4 ms one doesn't.
    const double budget = p.screen_rate > 0 && !p.hidden ? 0.4 * 1000 / std::min(p.screen_rate, 240.0) : 3.3333333;
    spare = budget > est + ms_since(p.pass_start);
  }
  if (!spare && !quiet && !c.anytime) return;
  const bool previous = g3d.on_gpu;
  const uint64_t t0 = SDL_GetTicksNS();
  // One slice per millisecond of the last CPU time, so 7.4 ms gives 8 slices; start_3d_check caps
  // them at 32.
  if (!c.running)
    start_3d_check(c.request_reason, true, p.no_scene_sync ? 1 : int(std::ceil(std::max(1.0, c.last_cpu_ms))));
  if (c.running && !c.done) {
    bool over = step_3d_check();
    while (p.no_scene_sync && !over) over = step_3d_check();
    // Kept across passes, because a completed check may have to wait for a quiet pass before its
    // verdict is taken.
    if (over && c.running) c.done = true;
  }
  c.step_ms = ms_since(t0);
  tags += quiet ? "auto3d-quiet," : "auto3d-spare,";
  if (c.done && c.running) {
    bool take = quiet;
    if (!take) {
      // Outside a quiet pass the verdict is taken only when the times suggest no switch. On the
      // GPU with 8 ms for the CPU and 9 for the GPU, the guess is a move to the CPU, so it waits.
      const bool guess = g3d.on_gpu ? c.min_cpu_ms >= c.min_gpu_ms : c.min_cpu_ms * 1.2 > c.min_gpu_ms;
      take = guess == g3d.on_gpu || c.anytime || g3d.mode != 2;
    }
    if (take) {
      c.wait_for_scene = false;
      c.done = false;
      finish_3d_check();
      tags += "auto3d-done,";
    }
  }
  // Covers a fallback during a step as well as a verdict; the governor's measurements belong to
  // the old placement and start again.
  if (g3d.on_gpu != previous) {
    if (!g3d.on_gpu) release_gpu_targets();
    if (restart_governor) restart_governor(governor_restart::placement);
    log_renderer("Auto's check");
  }
}
