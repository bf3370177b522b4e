// WAV files of a recording or a test run: a 44-byte header, then the
// samples; the header is written again with the real length at the end.
// A WAV's sizes are 32-bit, so a file stops taking samples at 4 GiB.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct wav_format {
  uint16_t tag = 1;  // 1 PCM, 3 IEEE float
  uint16_t channels = 2;
  uint32_t rate = 44100;
  uint16_t bits = 16;
};
inline constexpr wav_format wav_pcm16_stereo{1, 2, 44100, 16};
inline constexpr wav_format wav_float_stereo{3, 2, 44100, 32};

std::array<uint8_t, 44> wav_header(const wav_format& f, uint32_t data_bytes);

class wav_writer {
 public:
  wav_writer() = default;
  ~wav_writer() { close(); }
  wav_writer(const wav_writer&) = delete;
  wav_writer& operator=(const wav_writer&) = delete;

  // Creates the file with a header for no samples; false when it can't.
  // `limit` caps the sample bytes (a test's small file); 0: capacity(f).
  bool open(const std::string& path, const wav_format& f, uint32_t limit = 0);
  bool is_open() const { return file_ != nullptr; }
  // Appends whole sample frames; false once the file is full (and for the
  // part that didn't fit), so that the caller can say so once.
  bool append(const void* data, size_t bytes);
  uint32_t data_bytes() const { return bytes_; }
  bool full() const { return full_; }
  // Writes the header with the length and closes the file.
  void close();

  // The most sample bytes a file holds: its RIFF size must fit 32 bits.
  static uint32_t capacity(const wav_format& f);

 private:
  std::FILE* file_ = nullptr;
  wav_format format_;
  uint32_t bytes_ = 0, limit_ = 0;
  bool full_ = false;
};
