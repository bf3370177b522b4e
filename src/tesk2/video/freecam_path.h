// A scripted flight of the free camera for tests: keys (where the camera
// stands and looks at a moment), orbits around the fighters and timed
// events, read from a small text file; and the pilot that flies it.
//
//   # comment                         notoast
//   aim H                             at TIME NAME
//   key TIME game|rel R A H|pos X Y Z lookat game|lookat fighters|look YAW PITCH
//   orbit START END through DEGREES [radius R] [height H]
//
// Times are test-clock values (a leading "+" counts from the previous
// time; an orbit's end from its start); angles are in degrees.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tesk2/video/tesk2_video.h"

namespace freecam {

struct Key {
  double time = 0;
  int32_t place = 0;  // 0 game, 1 rel, 2 pos
  double values[3] = {0, 0, 0};
  int32_t look = 0;           // 0 game, 1 fighters, 2 angles
  double yaw = 0, pitch = 0;  // radians
};

struct Orbit {
  double start_time = 0, end_time = 0;
  double through = 0;  // radians
  bool has_radius = false, has_height = false;
  double radius = 0, height = 0;
  bool started = false;
  double start_rel[3] = {0, 0, 0};
  double start_yaw = 0, start_pitch = 0;
};

struct Event {
  double time = 0;
  std::string name;
  bool done = false;
};

struct Path {
  std::vector<Key> keys;
  std::vector<Orbit> orbits;
  std::vector<Event> events;
  bool notoast = false;
  bool loaded = false;
  double aim = 0;
  bool mid_valid = false;
  double mid[3] = {0, 0, 0};
  double mid_time = 0;
  std::string error;

  // Reads the file; false with `error` set at the first line it rejects.
  bool read(const std::string& file);
  // One step of the pilot at the clock: may change the state's pos, yaw
  // and pitch.
  void fly(tesk2_video::freecam_pilot_state& st, double clock);
  // The keys (sorted by time) at time t: a rel triple, a yaw and a pitch.
  void eval_keys(const std::vector<Key>& keys, double t, const tesk2_video::freecam_pilot_state& st, double game_yaw,
                 double game_pitch, double rel[3], double& yaw, double& pitch) const;
};

}  // namespace freecam
