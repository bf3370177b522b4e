// The second board's GPU renderer as the host adapter uses it: frame
// packets drawn on an SDL_GPU device into an output texture, smooth
// in-between pictures and a self-check against the software renderer.
// create() gives null where the device cannot host it; the reason is then
// in SDL_GetError.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "wkz/video/frame_packet.h"
#include "wkz/video/quirks.h"

struct SDL_GPUTexture;

namespace wkz {

class gpu_renderer {
 public:
  // What a smooth picture was made from.
  struct smooth_info {
    uint64_t first = 0, last = 0;  // the first and last frame used
    double t = 0;                  // the blend time
    uint64_t pxu2_frame = 0;
    unsigned blended = 0, total = 0;
  };

  static std::unique_ptr<gpu_renderer> create(int scale, const tarv_quirks& quirks, void* device);
  static bool self_check(void* device, int scale, const tarv_quirks& quirks, const std::vector<frame_packet>& packets,
                         std::string& text);

  virtual ~gpu_renderer() = default;
  virtual void* device() const = 0;
  virtual std::string device_name() const = 0;
  virtual void set_scale(int scale) = 0;
  virtual void set_tarv_quirks(const tarv_quirks& quirks) = 0;
  virtual double aspect() const = 0;
  virtual void set_aspect(double aspect) = 0;
  virtual void set_hud_layers(int layers) = 0;
  virtual void set_3d(bool on) = 0;
  virtual void set_sharp(bool on) = 0;
  virtual void set_edge_aa(bool on) = 0;
  virtual void set_backdrop_filter(bool on) = 0;
  virtual void set_smooth_shadows(bool on) = 0;
  virtual void set_hide_thrown(bool on) = 0;
  virtual void set_floor_with_3d(bool on) = 0;
  virtual void set_floor_plane(bool on) = 0;
  virtual void set_wait(bool wait, bool second) = 0;
  virtual bool smooth() const = 0;
  virtual void set_smooth(bool on) = 0;
  virtual void reset() = 0;
  virtual void apply(const frame_packet& packet, bool compose) = 0;
  virtual void compose(const frame_packet& packet) = 0;
  virtual bool compose_smooth(double g, const std::vector<const frame_packet*>& packets, smooth_info& info) = 0;
  virtual std::pair<double, double> last_timing() const = 0;
  virtual std::vector<uint32_t> picture() = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual SDL_GPUTexture* texture() const = 0;
  virtual uint64_t texture_generation() const = 0;
};

}  // namespace wkz
