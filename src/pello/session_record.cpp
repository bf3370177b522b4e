// Recording the second game in step with its frames, F12 screenshots and
// the test shots of the game's picture and of the whole window.
#include <SDL3/SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "base/png.h"
#include "frame/screenshots.h"
#include "pello/session.h"
#include "pello/text.h"

namespace pello {

double session::record_time() const {
  if (!rec || !rec->begun()) return 0;
  // The game frame that the next recorded picture belongs to. From frame 100, at 57.5 frames a
  // second and 60 pictures a second, 60 pictures lead to 100 + 57.5 = 157.5. Pictures recorded
  // during a hold are taken off, as the game didn't move in them.
  const double target = double(rec->from()) +
                        board->frame_rate() * double(rec->pictures() - rec->held_pictures()) / rec->rate();
  return target / 60.0;
}

// Begins the recording when its first frame is reached, then keeps the emulation thread in step
// with the pictures. During a hold it does nothing, so the limit stays where it was.
void session::recording_step() {
  if (!rec || shared.hold.load()) return;
  if (!rec->begun() && !rec->failed() && shared.frame_published.load() >= record.from) {
    int w = 0, h = 0;
    SDL_GetCurrentRenderOutputSize(win.renderer, &w, &h);
    // begin, end and the adding of a picture all run under record_lock.
    std::lock_guard<std::mutex> lock(record_lock);
    rec->begin(shared.frame_published.load(), 0, w, h);
  }
  if (rec->failed()) {
    give_up_recording();
    return;
  }
  if (!rec->begun()) return;
  const double target = double(rec->from()) +
                        board->frame_rate() * double(rec->pictures() - rec->held_pictures()) / rec->rate();
  // A target of 157.5 gives a limit of 157 + 2 = 159. The loop below waits until that many frames
  // are published, so the picture doesn't depend on the speed of the machine.
  shared.record_limit.store(uint64_t(std::floor(target)) + 2);
  // The emulation thread runs up to the limit; a quit (ZK2_QUIT_AFTER holds
  // the thread) or a quit event ends the wait.
  while (shared.frame_published.load() < shared.record_limit.load() && running && !shared.hold.load() &&
         !SDL_HasEvent(SDL_EVENT_QUIT))
    std::this_thread::sleep_for(std::chrono::nanoseconds(100'000));
}

void session::give_up_recording() {
  // The exchange lets only the first call through, so the message and the exit code come once
  // though several places notice the failure.
  if (!shared.recording.exchange(false)) return;
  // With the limit gone, the emulation thread isn't held back for a recording that has stopped.
  shared.record_limit.store(UINT64_MAX);
  if (hidden) {
    // Nobody watches this run: it ends, and says so by its exit code.
    say("record: the recording failed: the run ends\n");
    running = false;
    result = 1;
  }
}

// Called between the drawing and the present. The lock is in its own block, so it is free again
// before give_up_recording runs.
void session::record_picture() {
  if (!rec || !rec->begun()) return;
  {
    std::lock_guard<std::mutex> lock(record_lock);
    record_window(win.renderer, *rec, shared.hold.load());
  }
  if (rec->failed()) {
    give_up_recording();
    return;
  }
  // The last frame ends the run, and shutdown then closes the recording.
  if (shared.frame_published.load() >= record.to) running = false;
}

// Saves the board's picture, not the window, so the menu and screen filter aren't in it. The count
// of pixels is checked against the size before they are read, in size_t so that the product can't
// overflow an int.
void session::screenshot() {
  int w = 0, h = 0;
  const std::vector<uint32_t> pixels = board->screenshot(&w, &h);
  if (w <= 0 || h <= 0 || pixels.size() < size_t(w) * size_t(h)) {
    say("screenshot: no picture yet: none saved\n");
    return;
  }
  const std::string folder = st.data_folder + "/Screenshots";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  static int counter = 0;  // for the whole process
  const std::string path = next_screenshot(folder, "zkpello", counter,
                                           [](const std::string& p) { return std::filesystem::exists(p); });
  if (path.empty()) {
    say("screenshot: couldn't write " + folder + "\n");
    return;
  }
  if (!write_png(path, pixels.data(), w, h, false)) {
    say("screenshot: couldn't write " + path + "\n");
    // Kept for tell_save_failures, which shows it to the player when no other toast is up.
    save_failures.failed(save_notices::screenshot);
    return;
  }
  say(format("saved %s (%dx%d)\n", path.c_str(), w, h));
}

// Takes at most one shot a pass and looks only at the front of the list, so the shots must be in
// order of their frames.
void session::test_picture_shot() {
  if (shots_at.empty() || shared.frame_published.load() < uint64_t(shots_at.front().when)) return;
  const shot s = shots_at.front();
  // Removed before the picture is read, so a shot without a picture is skipped and doesn't block
  // those after it.
  shots_at.erase(shots_at.begin());
  int w = 0, h = 0;
  const std::vector<uint32_t> pixels = board->screenshot(&w, &h);
  if (w <= 0 || h <= 0 || pixels.size() < size_t(w) * size_t(h)) return;
  if (save_png(s.path, pixels.data(), w, h))
    say(format("test: frame %llu's picture to %s (%dx%d)\n", (unsigned long long)shared.frame_published.load(),
               s.path.c_str(), w, h));
}

void session::window_shot() {
  if (window_shots_at.empty()) return;
  const shot& s = window_shots_at.front();
  // The sign of when picks the counter: 300 waits for pass 300, -300 for frame 300.
  const bool due = s.when >= 0 ? pass_count >= uint64_t(s.when) : shared.frame_published.load() >= uint64_t(-s.when);
  if (!due) return;
  // s refers into the list, so the path is copied before the erase makes it invalid.
  const std::string path = s.path;
  window_shots_at.erase(window_shots_at.begin());
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  if (win.read_window(pixels, w, h) && save_png(path, pixels.data(), w, h))
    say(format("test: pass %lld's window to %s (%dx%d)\n", (long long)pass_count, path.c_str(), w, h));
}

}  // namespace pello
