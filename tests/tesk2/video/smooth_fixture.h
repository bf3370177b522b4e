// Recorded frames for the motion smoothing and free camera tests: records
// built directly, and display lists of flat quads parsed by the geometrizer.
#pragma once
#include <algorithm>
#include <cmath>
#include <vector>

#include "tesk2/video/poses.h"
#include "tesk2/video/video_fixture.h"

namespace smooth_test {

using rec = tesk2_video::smooth_rec;

// A pose: rotation by `yaw` (radians) about the vertical axis, then the
// translation.
struct pose {
  float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  static pose at(float x, float y, float z, float yaw = 0) {
    pose p;
    const float c = std::cos(yaw), s = std::sin(yaw);
    const float m[12] = {c, 0, -s, 0, 1, 0, s, 0, c, x, y, z};
    std::copy(m, m + 12, p.m);
    return p;
  }
};

struct object {
  uint32_t key;
  pose p;
};

inline std::shared_ptr<rec> record(uint64_t frame, const std::vector<object>& objects) {
  auto r = std::make_shared<rec>();
  r->frame = frame;
  for (const object& o : objects) {
    tesk2_video::smooth_object so;
    so.key = o.key;
    std::copy(o.p.m, o.p.m + 12, so.matrix);
    r->objects.push_back(so);
  }
  return r;
}

// The camera pose Q applied to every object of a list (N = Q * O).
inline std::vector<object> seen_by(const pose& Q, const std::vector<object>& in) {
  std::vector<object> out = in;
  double q[12];
  t2pose::from_floats(Q.m, q);
  for (object& o : out) {
    double p[12];
    t2pose::from_floats(o.p.m, p);
    t2pose::multiply(q, p, p);
    for (int k = 0; k < 12; ++k) o.p.m[k] = float(p[k]);
  }
  return out;
}

// A unit with its 3D memories and display lists of flat quads, 2 x 2 units
// each (their model at polygon RAM index `key`), seen through a focal
// length of 200 from a window over the whole picture centred at (248, 192).
struct scene {
  fake_board board;
  std::unique_ptr<tesk2_video> video = make_video(board);
  scene() {
    video->set_regs(0, 0, 0xFF);
    board.palette[0x1000] = 0x7FFF;
  }
  struct light {
    float x, y, z;
  };
  // One frame's list, parsed and ended as frame `frame`.
  void frame(uint64_t frame, const std::vector<object>& objects, std::vector<light> lights = {{0, 0, 1}},
             float focal = 200) {
    std::fill(board.buffer.begin(), board.buffer.end(), 0);
    list_builder l(board.buffer);
    l.window(0, 0, 495, 383, 248, 192).focal(focal, focal);
    l.op(4).w(0x800010).w(8);
    for (int k = 0; k < 8; ++k) l.w(0);            // texture points
    l.op(4).w(0x800100).w(4).w(0).w(0).w(0).w(0);  // flat, palette colour
    l.op(6).w(0).w(1).w(0x00001464).f(1);          // diffuse 100, ambient 20
    std::vector<uint32_t> keys;
    for (const object& o : objects)
      if (std::find(keys.begin(), keys.end(), o.key) == keys.end()) keys.push_back(o.key);
    for (uint32_t key : keys) {
      // A, B, then one quad record: attribute, normal, P, Q.
      const float words[] = {-1, -1, 0, -1, 1, 0};
      l.op(5).w(key).w(17);
      for (float f : words) l.f(f);
      l.w(0x100 | 0x20000 | 1);
      for (float f : {0.0f, 0.0f, 1.0f, 1.0f, -1.0f, 0.0f, 1.0f, 1.0f, 0.0f}) l.f(f);
      l.w(0);
    }
    for (size_t i = 0; i < objects.size(); ++i) {
      const light& li = lights[std::min(i, lights.size() - 1)];
      if (i < lights.size()) l.light(li.x, li.y, li.z);
      l.matrix(objects[i].p.m);
      l.op(1).w(0x800010).w(0x800100).w(objects[i].key).w(1);
    }
    l.end();
    video->geo_frame = frame;
    video->geo_parse();
    video->frame_end(false, frame);
  }
};

// The middles of a drawn list's polygons, top to bottom, then left to right.
struct middle {
  float x, y;
};
inline std::vector<middle> middles(const std::vector<tesk2_video::drawn_poly>& list) {
  std::vector<middle> out;
  for (const auto& d : list) {
    middle m{0, 0};
    for (int k = 0; k < d.count; ++k) m.x += d.verts[k].x / float(d.count), m.y += d.verts[k].y / float(d.count);
    out.push_back(m);
  }
  std::sort(out.begin(), out.end(), [](const middle& a, const middle& b) {
    const float ay = std::round(a.y), by = std::round(b.y);
    return ay != by ? ay < by : a.x < b.x;
  });
  return out;
}

}  // namespace smooth_test
