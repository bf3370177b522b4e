// The second game's sound on its way from the board: the master volume, a
// peak limiter, the test WAV and the recording's sound file, and the audio
// device's queue. Runs on the emulation thread, inside the board's frames.
#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

#include "base/wav.h"

namespace pello {

struct sound_sink {
  std::atomic<float> master_gain{16.0f};  // the volume setting x 16 / 100
  float limiter_gain = 1.0f;
  int sample_rate = 44100;
  std::vector<float> buffer;       // the last batch as it left
  wav_writer* test_wav = nullptr;  // ZK2_TEST_WAV
  std::atomic<bool>* record_started = nullptr;
  std::atomic<bool>* fast = nullptr;
  std::atomic<bool>* booting = nullptr;
  std::atomic<bool>* recording = nullptr;
  // The recording's sound file, once its first frame is reached.
  std::function<void(const float*, size_t bytes)> record_sound;
  // Queues the bytes on the device (null: no device).
  std::function<void(const float*, int bytes)> queue;
  std::function<void(const char*)> log;

  // One batch of interleaved stereo floats from the board.
  void operator()(const float* samples, int count);

  static float gain_of_volume(int volume) { return float(volume) * 16.0f / 100.0f; }
};

}  // namespace pello
