// The second board's GPU renderer on SDL_GPU: the same frame packets the
// software renderer draws, drawn and composed by fourteen compute kernels
// into a ring of output textures, with in-between pictures between frames
// and a self-check against the software renderer.
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "wkz/video/frame_packet.h"
#include "wkz/video/quirks.h"

namespace wkz {

class gpu_renderer {
 public:
  struct gpu_timing {
    double record_ms = 0, gpu_wait_ms = 0, pxu1_wait_ms = 0;
    uint32_t work_items = 0, dispatches = 0;
  };
  struct light {
    uint8_t turns_with_floor = 0;
    float x = -0.4f, y = 0.75f, z = -0.5f, a = 0.75f, b = 0.38f;
    uint8_t pulse = 0;
  };
  struct light_set {
    std::vector<light> lights;  // by stage number
    light default_light;
    float params[5] = {1.61f, 351.0f, 27.0f, 0.5f, 849.4911f};
  };
  struct light_sample {
    bool floor_known = false;
    double floor_angle = 0;
    int32_t index = -1;
    float x = 0, y = 0, z = 0, a = 0, b = 0;
  };
  struct smooth_info {
    uint64_t older_frame = 0, newer_frame = 0, pxu2_frame = 0;
    double t = 0;
    uint32_t blended = 0, total = 0;
    uint8_t planes_mixed = 0;
  };
  struct state;

  // A renderer without a device, good only for destruction (the ones that
  // draw are made by create); subclasses stand in for it in tests.
  gpu_renderer();
  virtual ~gpu_renderer();
  gpu_renderer(const gpu_renderer&) = delete;
  gpu_renderer& operator=(const gpu_renderer&) = delete;

  // A renderer on `device` (borrowed), or on a device of its own when null;
  // null when it can't be made (the reasons are logged).
  static std::unique_ptr<gpu_renderer> create(int scale, const tarv_quirks& quirks, SDL_GPUDevice* device);

  virtual void reset();
  virtual int width() const;
  virtual int height() const;
  virtual SDL_GPUTexture* texture() const;
  virtual uint64_t texture_generation() const;
  // The presenter holds wrappers of the textures of `generation` only: the
  // textures retired before it may go.
  void presented(uint64_t generation);
  virtual SDL_GPUDevice* device() const;
  virtual const char* device_name() const;
  virtual gpu_timing last_timing() const;
  std::vector<std::string> unported() const;
  // False once a picture was beyond what this GPU can hold; the caller then
  // draws on the CPU.
  virtual bool usable() const;

  // The drawing of a packet's PXU1 events and, when asked, its picture.
  virtual void apply(const frame_packet& packet, bool compose);
  virtual void compose(const frame_packet& packet);
  // The current picture as 0x00RRGGBB, width x height; empty before the
  // first picture and when it could not be read back.
  virtual const std::vector<uint32_t>& picture();
  virtual bool compose_smooth(double time, const std::vector<const frame_packet*>& packets, smooth_info* info);

  virtual void set_scale(int scale);
  int scale() const;
  virtual void set_tarv_quirks(const tarv_quirks& quirks);
  virtual void set_aspect(double aspect);
  virtual double aspect() const;
  virtual void set_hud_layers(int layers);
  virtual void set_3d(bool on);
  bool use_3d() const;
  virtual void set_sharp(bool on);
  bool sharp() const;
  virtual void set_edge_aa(bool on);
  bool edge_aa() const;
  virtual void set_backdrop_filter(bool on);
  bool backdrop_filter() const;
  virtual void set_smooth_shadows(bool on);
  bool smooth_shadows() const;
  virtual void set_hide_thrown(bool on);
  bool hide_thrown() const;
  virtual void set_floor_with_3d(bool on);
  bool floor_with_3d() const;
  virtual void set_floor_plane(bool on);
  bool floor_plane() const;
  void set_lighting(int mode, const light_set& set);
  int lighting() const;
  static light_set zk_zuvel_lights();
  void set_wings(int style);
  virtual void set_smooth(bool on);
  virtual bool smooth() const;
  virtual void set_wait(bool gpu, bool pxu1);

  static std::vector<frame_packet> test_scene();
  static bool self_check(SDL_GPUDevice* device, int scale, const tarv_quirks& quirks,
                         const std::vector<frame_packet>& packets, std::string* reason = nullptr);

  // Tests: a framebuffer's cells read back (0, 1 or 2), and the inner state.
  std::vector<uint32_t> read_framebuffer(int index);
  state& inner() { return *s_; }

 private:
  std::unique_ptr<state> s_;
};

// The floor angle of a packet: the rotation layer's matrix turning about the
// vertical axis.
struct floor_angle {
  bool known = false;
  double angle = 0;
  int32_t stage = -1;
};
floor_angle floor_angle_of(const frame_packet& packet);
bool same_floor_angle(const frame_packet& a, const frame_packet& b);

}  // namespace wkz
