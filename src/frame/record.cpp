/*
 * Records a run by piping raw pictures to a child encoder and writing the sound to a WAV file.
 * begin starts the child and opens the sound file; until then samples and pictures are ignored.
 * The picture count is the clock: pass_frames derives from it how many game frames to run, and
 * held pictures determine how much silence is written. end closes the pipe before the sound file,
 * and the destructor calls it too. A failed start or a broken pipe clears the folder, which
 * switches recording off.
 */
#include "frame/record.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace {

// Text beyond 1023 characters is cut off.
std::string format(const char* f, auto... args) {
  char text[1024];
  std::snprintf(text, sizeof text, f, args...);
  return text;
}

}  // namespace

int record_rate(const char* text) {
  if (!text) return 60;
  // Text that doesn't start with a number parses as 0 and so becomes 1, not the default 60.
  const long v = std::strtol(text, nullptr, 10);
  return int(std::clamp<long>(v, 1, 240));
}

record_switches read_record_switches(const std::function<const char*(const char*)>& get) {
  record_switches sw;
  const char* folder = get("ZK2_RECORD");
  if (!folder || !*folder) return sw;
  sw.folder = folder;
  if (const char* from = get("ZK2_RECORD_FROM")) sw.from = std::strtoull(from, nullptr, 10);
  if (const char* to = get("ZK2_RECORD_TO")) sw.to = std::strtoull(to, nullptr, 10);
  sw.rate = record_rate(get("ZK2_RECORD_HZ"));
  return sw;
}

// Position matters: the options before "-i" describe the raw input on standard input, those after
// it the output. That is why "-pix_fmt" and its value appear twice.
std::vector<std::string> ffmpeg_arguments(int width, int height, int rate, const std::string& folder) {
  return {"ffmpeg",
          "-loglevel",
          "error",
          "-y",
          "-f",
          "rawvideo",
          "-pix_fmt",
          "rgba",
          "-s",
          std::to_string(width) + "x" + std::to_string(height),
          "-r",
          std::to_string(rate),
          "-i",
          "-",
          "-c:v",
          "libx264",
          "-preset",
          "slow",
          "-crf",
          "12",
          "-pix_fmt",
          "yuv420p",
          folder + "/video.mp4"};
}

recorder::recorder(const record_switches& sw, std::function<void(const std::string&)> log, std::string program,
                   const wav_format& sound)
    : sw_(sw), log_(std::move(log)), program_(std::move(program)), format_(sound) {
  if (!asked()) return;
  std::error_code ec;
  std::filesystem::create_directories(sw_.folder, ec);
}

recorder::~recorder() { end(); }

void recorder::begin(uint64_t frame, uint64_t done, int width, int height) {
  if (!asked() || begun_) return;
  sw_.from = frame;
  start_done_ = done;
  // Clears the lowest bit, so 641 becomes 640: yuv420p stores colour at half size in both
  // directions.
  width_ = width & ~1;
  height_ = height & ~1;
  if (width_ <= 0 || height_ <= 0) {
    say(format("record: the window has no size (%dx%d): no recording\n", width, height));
    give_up();
    return;
  }

  // ffmpeg gets an argument vector, never a shell: the folder is one argument.
  int fds[2];
  // Close-on-exec keeps the write end out of the child, which would otherwise hold its own input
  // open and never see it end. The copy made on descriptor 0 by adddup2 does survive the exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    say(format("record: couldn't make a pipe for %s (%s): no recording\n", program_.c_str(), std::strerror(errno)));
    give_up();
    return;
  }
  std::vector<std::string> args = ffmpeg_arguments(width_, height_, sw_.rate, sw_.folder);
  args[0] = program_;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  pid_t pid = -1;
  const int err = posix_spawnp(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (err != 0) {
    ::close(fds[1]);
    say(format("record: couldn't start %s (%s): no recording\n", program_.c_str(), std::strerror(err)));
    give_up();
    return;
  }
  pipe_ = fds[1];
  child_ = pid;
  begun_ = true;

  const std::string wav = sw_.folder + "/sound.wav";
  if (!sound_.open(wav, format_)) say("record: couldn't write " + wav + ": the video has no sound\n");
  say(format("record: from frame %llu, %dx%d\n", (unsigned long long)frame, width_, height_));
}

void recorder::give_up() {
  failed_ = true;
  // asked() tests the folder, so clearing it also keeps begin_due from trying again.
  sw_.folder.clear();
}

int recorder::pass_frames(double& owed, uint64_t& done, double frame_rate, int fast_forward) const {
  if (!begun_) {
    owed = double(done + uint64_t(fast_forward));
    done += uint64_t(fast_forward);
    return fast_forward;
  }
  // The + 1 counts the picture this pass is about to add; held pictures earn no game time. With
  // start_done_ 100, a frame rate of 54, 60 pictures a second and 9 unheld pictures, owed is 100 +
  // 10 * 54 / 60 = 109; if done is 108, one frame runs.
  owed = double(start_done_) + double(pictures_ - held_ + 1) * frame_rate / sw_.rate;
  // Never negative: when done is already level or ahead, no frame runs and done stays put.
  const int64_t n = std::max<int64_t>(0, int64_t(std::floor(owed)) - int64_t(done));
  done += uint64_t(n);
  return int(n);
}

void recorder::write_sound(const void* data, size_t size) {
  if (!sound_.is_open() || size == 0) return;
  // A WAV's sizes are 32-bit: the header must not wrap.
  const bool was_full = sound_.full();
  // The full state is taken before the append, so the message isn't repeated for each block that
  // arrives after the file has filled up.
  if (!sound_.append(data, size) && !was_full)
    say("record: sound.wav is full (4 GiB): the rest of the sound is not kept\n");
}

void recorder::add_samples(const int16_t* samples, size_t count) {
  if (begun_) write_sound(samples, count * sizeof(int16_t));
}

void recorder::add_sound(const void* bytes, size_t size) {
  if (begun_) write_sound(bytes, size);
}

bool recorder::write_pipe(const void* data, size_t size) {
  // A closed pipe gives EPIPE here, not a signal that ends the program.
  sigset_t pipe_signal, old, pending;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigpending(&pending);
  // Remembers a SIGPIPE that was waiting before this write, so that the cleanup below doesn't
  // swallow it.
  const bool was_pending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  const char* p = static_cast<const char*>(data);
  bool ok = true;
  int err = 0;
  // A pipe may accept only part of a picture, so the loop goes on with the rest; an interrupted
  // write is tried again.
  while (size > 0) {
    const ssize_t n = ::write(pipe_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      err = errno;
      break;
    }
    p += n;
    size -= size_t(n);
  }
  // The failed write left a SIGPIPE pending behind the block. It is taken here without waiting,
  // because restoring the old mask would otherwise deliver it.
  if (!ok && err == EPIPE && !was_pending) {
    const timespec none{0, 0};
    sigtimedwait(&pipe_signal, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!ok)
    say(format("record: %s stopped taking pictures (%s): the recording ends\n", program_.c_str(), std::strerror(err)));
  return ok;
}

void recorder::add_picture(const uint8_t* rgba, int pitch, int rows, bool held) {
  if (!begun_ || pipe_ < 0) return;
  const size_t row = size_t(width_) * 4;
  // Rows the read-back lacks keep the previous picture's (black at first).
  row_buffer_.resize(row * size_t(height_), 0);
  // The size is fixed while recording, so the resize leaves earlier contents alone, and null
  // pixels send the whole last picture again. Each source row must hold at least width_ * 4 bytes.
  if (rgba)
    for (int y = 0; y < std::min(rows, height_); ++y)
      std::memcpy(&row_buffer_[row * size_t(y)], rgba + size_t(pitch) * size_t(y), row);
  if (!write_pipe(row_buffer_.data(), row_buffer_.size())) {
    // The game's time must not wait for pictures that never come.
    end();
    // Comes after end, whose summary still prints the folder cleared here.
    give_up();
    return;
  }
  ++pictures_;
  if (held) {
    ++held_;
    if (sound_.is_open()) {
      // Works from the total held count, so rounding doesn't add up. At 44100 Hz and 240 pictures
      // a second, successive targets are 183, 367, 551 and 735 sample frames.
      const uint64_t target = held_ * format_.rate / uint64_t(sw_.rate);
      if (target > silence_) {
        const size_t frame = size_t(format_.channels) * (format_.bits / 8u);
        const std::vector<uint8_t> zeros(size_t(target - silence_) * frame, 0);
        write_sound(zeros.data(), zeros.size());
      }
      silence_ = target;
    }
  }
  if (pictures_ % (10 * uint64_t(sw_.rate)) == 0) say(format("record: %.0f s\n", double(pictures_) / sw_.rate));
}

void recorder::close_pipe() {
  // Must come before the wait: closing the pipe is what tells the child its input is over, and
  // waiting first would hang both.
  if (pipe_ >= 0) ::close(pipe_);
  pipe_ = -1;
  if (child_ <= 0) return;
  int status = 0;
  pid_t got;
  do got = ::waitpid(child_, &status, 0);
  while (got < 0 && errno == EINTR);
  if (got == child_ && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    // -1 stands for a child that didn't exit by itself, such as one ended by a signal.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    say(format("record: %s failed (status %d): the video may be unusable\n", program_.c_str(), code));
  }
  child_ = -1;
}

void recorder::end() {
  close_pipe();
  sound_.close();
  if (begun_)
    say(format("record: %llu pictures, %.2f s, to %s\n", (unsigned long long)pictures_, double(pictures_) / sw_.rate,
               sw_.folder.c_str()));
  begun_ = false;
}

void record_begin_if_due(SDL_Renderer* renderer, recorder& r, uint64_t frames_run, uint64_t done) {
  if (!r.begin_due(frames_run)) return;
  int w = 0, h = 0;
  // Without a renderer the size stays 0x0, and begin gives the recording up.
  if (renderer) SDL_GetCurrentRenderOutputSize(renderer, &w, &h);
  r.begin(frames_run, done, w, h);
}

void record_window(SDL_Renderer* renderer, recorder& r, bool held) {
  if (!r.begun() || !renderer) return;
  int lw = 0, lh = 0;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
  SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &mode);
  SDL_SetRenderLogicalPresentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
  SDL_Surface* read = SDL_RenderReadPixels(renderer, nullptr);
  // On a little-endian machine this packed format lies in memory as R, G, B, A, the byte order the
  // encoder is told to expect.
  SDL_Surface* rgba = read ? SDL_ConvertSurface(read, SDL_PIXELFORMAT_ABGR8888) : nullptr;
  SDL_SetRenderLogicalPresentation(renderer, lw, lh, mode);
  // A narrower read-back would make the row copy run past its row, so it counts as unread. Missing
  // rows are fine, and extra width is cut off.
  if (rgba && rgba->w >= r.width())
    r.add_picture(static_cast<const uint8_t*>(rgba->pixels), rgba->pitch, rgba->h, held);
  else
    r.add_picture(nullptr, 0, 0, held);  // the previous picture keeps the video's time
  SDL_DestroySurface(rgba);
  SDL_DestroySurface(read);
}
