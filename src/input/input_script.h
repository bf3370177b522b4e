// Scripted test input: presses and releases at frame numbers, and named
// screenshots, read from a text file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct script_event {
  uint64_t frame = 0;
  bool press = false;
  int32_t port = 0;  // 0 in0, 1 in1, 2 in2, 3 sw
  uint8_t mask = 0;
};

struct input_script {
  std::vector<script_event> events;
  std::multimap<uint64_t, std::string> shots;
  // Test commands at frames: "readyon", "readyoff" (a Rooms 2 room's READY).
  std::multimap<uint64_t, std::string> commands;
  uint64_t end_frame = 0;
  uint64_t next_event = 0;
  uint8_t pressed[4] = {0, 0, 0, 0};

  // Reads the file's commands; false with the reason in error when it can't.
  bool load(const std::string& path, std::string& error);
  // The same over a text (the path only names it in errors).
  bool load_text(const std::string& text, const std::string& path, std::string& error);
  // Applies the events up to the frame and writes the four port bytes,
  // active low (in0, in1, in2, sw).
  void apply(uint64_t frame, uint8_t out[4]);
  // Writes the event list, one "frame port mask press" line per event.
  bool write_events(const std::string& path) const;
};

// Whether a screenshot name is a plain file name (no separators, no "..").
bool script_shot_name_ok(const std::string& name);
