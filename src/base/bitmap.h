// Picture types shared by both boards and the frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Inclusive minimum and maximum x and y.
struct rectangle {
  // The defaults make an empty rectangle: max -1 lies below min 0, so width() gives -1 - 0 + 1 =
  // 0.
  int min_x = 0, max_x = -1, min_y = 0, max_y = -1;
  rectangle() = default;
  rectangle(int x0, int x1, int y0, int y1) : min_x(x0), max_x(x1), min_y(y0), max_y(y1) {}
  int width() const { return max_x - min_x + 1; }
  int height() const { return max_y - min_y + 1; }
  bool empty() const { return max_x < min_x || max_y < min_y; }
  bool contains(int x, int y) const { return x >= min_x && x <= max_x && y >= min_y && y <= max_y; }
  // Intersects in place. Ranges that don't meet end up inverted: x 0..9 with 20..29 leaves 20..9,
  // whose width() is -10, so test empty() before using the sizes.
  rectangle& operator&=(const rectangle& o) {
    if (o.min_x > min_x) min_x = o.min_x;
    if (o.max_x < max_x) max_x = o.max_x;
    if (o.min_y > min_y) min_y = o.min_y;
    if (o.max_y < max_y) max_y = o.max_y;
    return *this;
  }
  bool operator==(const rectangle&) const = default;
};

// A 32-bit picture (0xAARRGGBB) with its row pitch in pixels. It owns its
// pixels unless it was pointed at someone else's with wrap().
struct bitmap_rgb32 {
  int width = 0;
  int height = 0;
  int pitch = 0;
  uint32_t* pixels = nullptr;
  std::vector<uint32_t> storage;

  bitmap_rgb32() = default;
  bitmap_rgb32(int w, int h) { allocate(w, h); }
  bitmap_rgb32(const bitmap_rgb32& o) { *this = o; }
  // The copy owns its pixels even when the source was wrapped, and its rows are packed: the
  // source's pitch isn't kept. Without the self test, allocate() would zero the pixels before they
  // were read.
  bitmap_rgb32& operator=(const bitmap_rgb32& o) {
    if (this == &o) return *this;
    allocate(o.width, o.height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) pix(y, x) = o.pix(y, x);
    return *this;
  }
  bitmap_rgb32(bitmap_rgb32&& o) noexcept { *this = std::move(o); }
  bitmap_rgb32& operator=(bitmap_rgb32&& o) noexcept {
    // Ownership has to be read before the storage moves, since the comparison needs the source's
    // own data pointer. A wrapped picture just hands its pointer on.
    bool owned = o.pixels == o.storage.data();
    width = o.width, height = o.height, pitch = o.pitch;
    storage = std::move(o.storage);
    pixels = owned ? storage.data() : o.pixels;
    o.width = o.height = o.pitch = 0;
    o.pixels = nullptr;
    return *this;
  }

  void allocate(int w, int h) {
    width = w > 0 ? w : 0;
    height = h > 0 ? h : 0;
    pitch = width;
    // Clears the picture even when the size stays the same, and may move the buffer, so earlier
    // row pointers are no longer valid.
    storage.assign(size_t(width) * size_t(height), 0);
    pixels = storage.empty() ? nullptr : storage.data();
  }
  // The memory stays the caller's and must outlive this use; row_pitch counts pixels, not bytes.
  void wrap(uint32_t* p, int w, int h, int row_pitch) {
    storage.clear();
    pixels = p, width = w, height = h, pitch = row_pitch;
  }
  uint32_t* row(int y) { return pixels + size_t(y) * size_t(pitch); }
  const uint32_t* row(int y) const { return pixels + size_t(y) * size_t(pitch); }
  uint32_t& pix(int y, int x) { return row(y)[x]; }
  const uint32_t& pix(int y, int x) const { return row(y)[x]; }
  rectangle bounds() const { return rectangle(0, width - 1, 0, height - 1); }
  void fill(uint32_t c) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) pix(y, x) = c;
  }
};
