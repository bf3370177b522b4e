// Recording a run: the window's pixels as raw RGBA frames through a pipe into
// an outside ffmpeg, and the game's sound into a WAV file beside the video.
// Game time follows the pictures recorded, so the video plays at true speed.
#pragma once
#include <SDL3/SDL.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/wav.h"

// The recording switches, read once at start-up.
struct record_switches {
  std::string folder;        // ZK2_RECORD; empty: no recording
  uint64_t from = 0;         // ZK2_RECORD_FROM
  uint64_t to = UINT64_MAX;  // ZK2_RECORD_TO
  int rate = 60;             // ZK2_RECORD_HZ, 1..240
};

// ZK2_RECORD_HZ's value: unset 60, else clamped to 1..240.
int record_rate(const char* text);
// The switches from the environment (getenv).
record_switches read_record_switches(const std::function<const char*(const char*)>& get);

// The ffmpeg argument vector (argv[0] is "ffmpeg").
std::vector<std::string> ffmpeg_arguments(int width, int height, int rate, const std::string& folder);

class recorder {
 public:
  // The program looked for on PATH; tests may name another. The sound
  // file takes the game's samples in the format given.
  recorder(const record_switches& sw, std::function<void(const std::string&)> log, std::string program = "ffmpeg",
           const wav_format& sound = wav_pcm16_stereo);
  ~recorder();
  recorder(const recorder&) = delete;
  recorder& operator=(const recorder&) = delete;

  // Recording was asked for (and not given up): no sound to the device.
  bool asked() const { return !sw_.folder.empty(); }
  bool begun() const { return begun_; }
  // Before it begins: the frame counter has reached the from frame.
  bool begin_due(uint64_t frames_run) const { return asked() && !begun_ && frames_run >= sw_.from; }
  // Starts ffmpeg and the WAV; the size is rounded down to even numbers.
  // When ffmpeg can't be started the recording is given up with a log line.
  void begin(uint64_t frame, uint64_t done, int width, int height);
  // The frames a pass runs while recording is asked for: fast_forward
  // until it begins, then as many as the pictures recorded owe at the
  // game's frame rate. Moves owed and done.
  int pass_frames(double& owed, uint64_t& done, double frame_rate, int fast_forward) const;
  // A frame's samples (interleaved 16-bit stereo) to the WAV.
  void add_samples(const int16_t* samples, size_t count);
  // Samples in the sound file's own format.
  void add_sound(const void* bytes, size_t size);
  // One picture: rows of at least width RGBA pixels, pitch bytes apart; a
  // picture that couldn't be read (null) repeats the previous one, so that
  // the video keeps the game's time. held: the game was held in this pass
  // (silence is recorded for it).
  void add_picture(const uint8_t* rgba, int pitch, int rows, bool held);
  // The to frame has been reached.
  bool end_due(uint64_t frames_run) const { return begun_ && frames_run >= sw_.to; }
  // Closes the pipe (waiting for ffmpeg), finishes the WAV, logs the summary.
  void end();

  // A recording that was asked for but couldn't start or stopped on an error.
  bool failed() const { return failed_; }
  uint64_t pictures() const { return pictures_; }
  uint64_t held_pictures() const { return held_; }
  uint32_t data_bytes() const { return sound_.data_bytes(); }
  uint64_t silence_frames() const { return silence_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int rate() const { return sw_.rate; }
  uint64_t from() const { return sw_.from; }

 private:
  bool write_pipe(const void* data, size_t size);
  void close_pipe();
  void write_sound(const void* data, size_t size);
  void give_up();
  void say(const std::string& line) const {
    if (log_) log_(line);
  }

  record_switches sw_;
  std::function<void(const std::string&)> log_;
  std::string program_;
  uint64_t pictures_ = 0, start_done_ = 0, held_ = 0;
  bool begun_ = false;
  int pipe_ = -1;
  pid_t child_ = -1;
  wav_format format_;
  wav_writer sound_;
  bool failed_ = false;
  uint64_t silence_ = 0;
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> row_buffer_;
};

// The recording's frame of a pass: reads the whole render output back with
// the logical presentation off, and hands it to the recorder.
void record_window(SDL_Renderer* renderer, recorder& r, bool held);
// Starts the recording when its from frame is reached, at the render output's size.
void record_begin_if_due(SDL_Renderer* renderer, recorder& r, uint64_t frames_run, uint64_t done);
