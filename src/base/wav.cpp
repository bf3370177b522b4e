/*
 * Writes samples to disk behind a little-endian RIFF/WAVE header. open puts down a header for zero
 * bytes, append counts the whole frames that reached the file in bytes_, and close goes back to
 * the start to store that count. open keeps limit_ within capacity, so bytes_ plus the header's
 * share fits the 32-bit size fields.
 */
#include "base/wav.h"

#include <cstring>

namespace {

void put16(uint8_t*& p, uint16_t v) { *p++ = uint8_t(v), *p++ = uint8_t(v >> 8); }
void put32(uint8_t*& p, uint32_t v) { put16(p, uint16_t(v)), put16(p, uint16_t(v >> 16)); }
void put4(uint8_t*& p, const char* s) {
  std::memcpy(p, s, 4);
  p += 4;
}

uint32_t block_of(const wav_format& f) { return uint32_t(f.channels) * (f.bits / 8u); }

}  // namespace

std::array<uint8_t, 44> wav_header(const wav_format& f, uint32_t data_bytes) {
  std::array<uint8_t, 44> h{};
  uint8_t* p = h.data();
  put4(p, "RIFF");
  // The RIFF size leaves out its own tag and size field: 44 - 8 = 36.
  put32(p, data_bytes + 36);
  put4(p, "WAVE");
  put4(p, "fmt ");
  put32(p, 16);
  put16(p, f.tag);
  put16(p, f.channels);
  put32(p, f.rate);
  put32(p, f.rate * block_of(f));
  put16(p, uint16_t(block_of(f)));
  put16(p, f.bits);
  put4(p, "data");
  put32(p, data_bytes);
  return h;
}

uint32_t wav_writer::capacity(const wav_format& f) {
  const uint32_t most = UINT32_MAX - 36;
  // A zero block counts as 1, as the remainder below can't divide by zero.
  const uint32_t block = block_of(f) ? block_of(f) : 1;
  return most - most % block;
}

bool wav_writer::open(const std::string& path, const wav_format& f, uint32_t limit) {
  close();
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return false;
  format_ = f;
  limit_ = limit == 0 || limit > capacity(f) ? capacity(f) : limit;
  bytes_ = 0;
  full_ = false;
  const auto h = wav_header(f, 0);
  std::fwrite(h.data(), 1, h.size(), file_);
  return true;
}

bool wav_writer::append(const void* data, size_t size) {
  if (!file_ || size == 0) return !full_;
  const uint32_t block = block_of(format_) ? block_of(format_) : 1;
  const size_t room = limit_ - bytes_;
  size_t take = size < room ? size : room;
  // Cuts to whole frames: 10 bytes of room with 4-byte frames take 8.
  take -= take % block;
  if (take > 0) bytes_ += uint32_t(std::fwrite(data, 1, take, file_) / block * block);
  if (take < size) full_ = true;
  return take == size;
}

void wav_writer::close() {
  if (!file_) return;
  const auto h = wav_header(format_, bytes_);
  std::fseek(file_, 0, SEEK_SET);
  std::fwrite(h.data(), 1, h.size(), file_);
  std::fseek(file_, 0, SEEK_END);
  std::fclose(file_);
  file_ = nullptr;
}
