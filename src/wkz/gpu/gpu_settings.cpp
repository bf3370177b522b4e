// The GPU renderer's picture options, lights and self-check.
#include <algorithm>
#include <cmath>

#include "wkz/gpu/gpu_state.h"
#include "wkz/video/renderer.h"
#include "wkz/video/test_scene.h"

namespace wkz {

// Picture options are kept as fields of the shared state, some of them copied into its p1 and p2
// parts, where the copies must stay equal. The setters draw nothing; set_aspect alone reaches the
// device, by resizing. sample_light picks one light out of the stored set for a floor angle and a
// time, and zk_zuvel_lights builds such a set. self_check plays the same packets through a GPU and
// a software renderer and compares the pictures they end on.
void gpu_renderer::set_scale(int scale) { s_->requested_scale = scale < 2 ? 1 : scale > 8 ? 8 : scale; }
int gpu_renderer::scale() const { return s_->requested_scale; }
void gpu_renderer::set_tarv_quirks(const tarv_quirks& q) { s_->quirks = q; }

void gpu_renderer::set_aspect(double a) {
  state& s = *s_;
  a = std::clamp(a, 4.0 / 3.0, 4.0);
  if (a == s.p2.aspect) return;
  s.p2.aspect = a;
  // The width is 528 times the aspect, and each side gets half of what exceeds 704, plus one so
  // that an odd excess is covered. An aspect of 16/9 gives 939, so 235 over and a side of 118; 4/3
  // gives exactly 704 and no side.
  const long total = std::lround(704 * a * 3 * 0.25);
  const int32_t side = total >= 705 ? int32_t(((total - 704) >> 1) + 1) : 0;
  s.p1.margin = side;
  s.p2.side_limit = side;
  if (side == 0) s.p1.ext_left = s.p1.ext_right = s.p1.ext_from = 0;
  // Resizes at the scale in use, not the requested one, so a pending scale change is not applied
  // here.
  if (s.device) s.resize(s.p1.scale);
}
double gpu_renderer::aspect() const { return s_->p2.aspect; }
void gpu_renderer::set_hud_layers(int layers) { s_->p2.hud_layers = layers; }
void gpu_renderer::set_3d(bool on) { s_->p1.use_3d = on; }
bool gpu_renderer::use_3d() const { return s_->p1.use_3d; }
void gpu_renderer::set_sharp(bool on) { s_->sharp = s_->p1.sharp = s_->p2.sharp = on; }
bool gpu_renderer::sharp() const { return s_->sharp; }
void gpu_renderer::set_edge_aa(bool on) { s_->edge_aa = s_->p1.edge_aa = on; }
bool gpu_renderer::edge_aa() const { return s_->edge_aa; }
void gpu_renderer::set_backdrop_filter(bool on) { s_->p2.backdrop_filter = on; }
bool gpu_renderer::backdrop_filter() const { return s_->p2.backdrop_filter; }
void gpu_renderer::set_smooth_shadows(bool on) { s_->p1.smooth_shadows = s_->p2.smooth_shadows = on; }
bool gpu_renderer::smooth_shadows() const { return s_->p2.smooth_shadows; }
void gpu_renderer::set_hide_thrown(bool on) { s_->hide_thrown = s_->p1.hide_thrown = on; }
bool gpu_renderer::hide_thrown() const { return s_->hide_thrown; }
void gpu_renderer::set_floor_with_3d(bool on) { s_->floor_with_3d = on; }
bool gpu_renderer::floor_with_3d() const { return s_->floor_with_3d; }
void gpu_renderer::set_floor_plane(bool on) { s_->p2.floor_plane = on; }
bool gpu_renderer::floor_plane() const { return s_->p2.floor_plane; }

void gpu_renderer::set_lighting(int mode, const light_set& set) {
  state& s = *s_;
  s.lighting = std::clamp(mode, 0, 2);
  s.lights = set;
  s.p2.lighting_on = s.lighting > 0;
}
int gpu_renderer::lighting() const { return s_->lighting; }

// The light's direction comes back with its brightness factor as its length. A stage without an
// entry gets the default light, index -1 and no turning.
gpu_renderer::light_sample gpu::sample_light(const gpu_renderer::light_set& set, const floor_angle& fa, double t) {
  gpu_renderer::light_sample r;
  r.floor_known = fa.known;
  r.floor_angle = fa.angle;
  const gpu_renderer::light* l = &set.default_light;
  if (fa.known && fa.stage >= 0 && size_t(fa.stage) < set.lights.size()) {
    l = &set.lights[size_t(fa.stage)];
    r.index = fa.stage;
  }
  double x = l->x, y = l->y, z = l->z;
  const double n = x * x + y * y + z * z;
  // A zero direction can't be normalised: the sample keeps x, y, z, a and b at zero, though its
  // index may already be set.
  if (!(n > 0)) return r;
  double h = 1;
  if (l->pulse) {
    // Wraps the time into 0 to 256, adding 256 first so that negative times work too: -200 gives
    // 56 and a factor of 1.62. The factor climbs from 0.5 to 1.7 over 60, holds for 4, falls back
    // over 60 and then rests at 0.5.
    const double p = t - 256 * std::trunc(t / 256) + 256;
    const double phase = p - 256 * std::trunc(p / 256);
    h = phase < 60 ? 0.02 * phase + 0.5 : phase < 64 ? 1.7 : phase < 124 ? 1.7 - 0.02 * (phase - 64) : 0.5;
  }
  x = x * h / std::sqrt(n);
  y = y * h / std::sqrt(n);
  z = z * h / std::sqrt(n);
  if (r.index >= 0 && l->turns_with_floor) {
    const double c = std::cos(fa.angle), sn = std::sin(fa.angle);
    const double x2 = x * c + z * sn, z2 = z * c - x * sn;
    x = x2;
    z = z2;
  }
  r.x = float(x), r.y = float(y), r.z = float(z), r.a = l->a, r.b = l->b;
  return r;
}

gpu_renderer::light_set gpu_renderer::zk_zuvel_lights() {
  struct row {
    int stage;
    float x, y, z, theta, a, b;
    uint8_t pulse;
  };
  static const row rows[9] = {
      {8, -0.818f, 0.349f, -0.457f, 31.93f, 0.62f, 0.5f, 0},  {5, -0.282f, 0.941f, -0.188f, 33.53f, 0.75f, 0.38f, 0},
      {7, -0.066f, 0.996f, -0.066f, 34.03f, 0.75f, 0.38f, 0}, {6, -0.815f, 0.349f, -0.463f, 34.89f, 0.62f, 0.5f, 0},
      {2, -0.566f, 0.662f, -0.491f, 20.77f, 0.75f, 0.38f, 0}, {4, -0.566f, 0.707f, -0.424f, 30.71f, 0.75f, 0.38f, 0},
      {3, 0.25f, -0.9f, -0.35f, 27.43f, 0.4f, 0.8f, 1},       {1, -0.385f, 0.881f, -0.275f, 33.53f, 0.75f, 0.38f, 0},
      {9, -0.818f, 0.349f, -0.457f, 33.47f, 0.62f, 0.5f, 0},
  };
  light_set set;
  for (const row& r : rows) {
    // Rows are not in stage order, so the list grows as needed; stage 0 has no row and keeps a
    // default light.
    if (set.lights.size() < size_t(r.stage) + 1) set.lights.resize(size_t(r.stage) + 1);
    const double th = double(r.theta) * M_PI / 180;
    light l;
    // Turns the row's direction by theta the opposite way to sample_light, so that at a floor
    // angle of theta the sample points along the row's own x, y and z.
    l.x = float(double(r.x) * std::cos(th) - double(r.z) * std::sin(th));
    l.y = r.y;
    l.z = float(double(r.x) * std::sin(th) + double(r.z) * std::cos(th));
    l.a = r.a;
    l.b = r.b;
    l.pulse = r.pulse;
    l.turns_with_floor = 1;
    set.lights[size_t(r.stage)] = l;
  }
  return set;
}

void gpu_renderer::set_wings(int style) { s_->p2.wings = std::clamp(style, -1, 3); }

// Any call, even one that changes nothing, drops the history, so compose_smooth returns false
// until two new entries are recorded.
void gpu_renderer::set_smooth(bool on) {
  state& s = *s_;
  s.smooth = on;
  s.history.clear();
  s.last_recorded = 0;
  s.glide = gpu_pxu2::glide_state{};
}
bool gpu_renderer::smooth() const { return s_->smooth; }
void gpu_renderer::set_wait(bool gpu, bool pxu1) {
  s_->wait_gpu = gpu;
  s_->wait_pxu1 = pxu1;
}

std::vector<frame_packet> gpu_renderer::test_scene() { return wkz::test_scene(); }

namespace {

// The reset matters because self_check runs two packet lists on one GPU renderer. Packets build on
// each other's state, but just the last picture is compared.
bool compare(gpu_renderer& g, int scale, const tarv_quirks& q, const std::vector<frame_packet>& packets,
             const char* name, std::string& reason) {
  g.reset();
  renderer cpu(scale, q);
  for (const frame_packet& p : packets) {
    g.apply(p, true);
    cpu.apply(p, true);
  }
  if (packets.empty()) return true;
  const std::vector<uint32_t>& a = g.picture();
  const std::vector<uint32_t>& b = cpu.picture();
  if (a.empty() && g.width() > 0) {
    reason = std::string(name) + ": the GPU picture could not be read back";
    return false;
  }
  if (g.width() != cpu.width() || g.height() != cpu.height() || a.size() != b.size()) {
    reason = std::string(name) + ": the pictures' sizes differ";
    return false;
  }
  size_t differ = 0;
  // The top byte is masked off, as it is no part of the colour.
  for (size_t i = 0; i < a.size(); ++i) differ += ((a[i] ^ b[i]) & 0xFFFFFF) != 0;
  if (differ > 0) {
    reason = std::string(name) + ": " + std::to_string(differ) + " pixels differ";
    return false;
  }
  return true;
}

}  // namespace

bool gpu_renderer::self_check(SDL_GPUDevice* device, int scale, const tarv_quirks& quirks,
                              const std::vector<frame_packet>& packets, std::string* reason) {
  std::string why;
  std::unique_ptr<gpu_renderer> g = create(scale, quirks, device);
  bool ok = false;
  if (!g) {
    why = "no GPU renderer";
  } else {
    // The software renderer takes the scale the GPU renderer reports, not the argument, so that
    // both sizes follow from one value. The second list is skipped when the first fails, which
    // leaves the first reason in place.
    ok = compare(*g, g->scale(), quirks, test_scene(), "the test scene", why) &&
         compare(*g, g->scale(), quirks, packets, "the first pictures", why);
  }
  if (reason) *reason = ok ? std::string() : why;
  return ok;
}

}  // namespace wkz
