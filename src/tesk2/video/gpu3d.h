// The abstract 3D back-end that draws the first board's polygons on a GPU.
#pragma once
#include <cstddef>
#include <cstdint>

struct gpu3d_poly {
  float x[8];
  float y[8];
  uint8_t n;
  uint8_t mode;  // 0 flat, 1 invisible, 2 textured, 3 textured translucent
  uint8_t checker;
  int16_t window[4];  // x0, x1, y0, y1 inclusive, scale 1
  float ooz[8];
  float uoz[8];
  float voz[8];
  uint32_t colour;
  uint16_t pal;
  uint16_t lumabase;
  uint16_t luma;
  int32_t texlod;
  uint8_t sheet1;
  uint16_t texw, texh;
  uint16_t texx, texy;
  uint8_t wrapx, wrapy;
  uint8_t mirrorx, mirrory;
  uint8_t utex, utexminlod;
  uint16_t utexx, utexy;
};

struct gpu3d_rams {
  const uint32_t* tex0 = nullptr;
  const uint32_t* tex1 = nullptr;
  const uint8_t* luma = nullptr;
  const uint16_t* xlat = nullptr;
  const uint8_t* gamma = nullptr;
  uint32_t tex0_changes = 0, tex1_changes = 0, luma_changes = 0, xlat_changes = 0;
};

struct gpu3d_target {
  int32_t width = 0, height = 0;
  int32_t scale = 1;
  int32_t ss = 1;
  bool smooth_edges = false;
  const uint32_t* bd = nullptr;
  const uint32_t* mid = nullptr;
  int32_t w = 0;
  int32_t pad = 32;
  int32_t bdx = 0, bdy = 0;
  uint8_t filter = 0;
  uint64_t serial = 0;
};

// Implementations reproduce the CPU rasteriser's owners and colours. All
// failures are results; no operation throws.
class gpu3d {
 public:
  virtual ~gpu3d() = default;
  virtual const char* name() = 0;
  // The memories the polygons read, which the caller keeps until it gives
  // others or forgets them with an empty record: a draw without them fails.
  virtual void set_rams(const gpu3d_rams& rams) = 0;
  virtual void set_fast(int32_t on) = 0;
  virtual int32_t fast() = 0;
  virtual bool draw_read(const gpu3d_poly* list, size_t count, int32_t width, int32_t height, int32_t scale,
                         uint32_t* owners, size_t owner_step, uint32_t* colours, size_t colour_step,
                         double* gpu_ms) = 0;
  virtual bool make_targets(int32_t width, int32_t height, int32_t count) = 0;
  virtual void* target_buffer(int32_t index) = 0;
  virtual bool rgba_order() { return false; }
  virtual bool draw(const gpu3d_poly* list, size_t count, const gpu3d_target& target, int32_t index) = 0;
  virtual bool finish(double* gpu_ms, double* cpu_ms) = 0;
  virtual bool busy() = 0;
  virtual bool finish_pipelined(double* gpu_ms, double* cpu_ms) = 0;
  virtual bool read_target(int32_t index, uint32_t* dst, size_t step) = 0;
  virtual bool read_picture(uint32_t*, int32_t) { return false; }

  int32_t repeat = 1;
  // While set, a wait for the GPU asks it every 0.1 ms whether to give up.
  // Once it says so the wait fails and the back-end never waits again: its
  // work in flight ends with the process, which is on its way out.
  bool (*give_up)() = nullptr;
};
