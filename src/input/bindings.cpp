/*
 * Holds the tables that tie each action to its settings word and player bits, and builds the
 * shipped bindings for either player; every row relies on the order of input_action.
 */
#include "input/bindings.h"

const char* const action_words[action_count] = {
    "up",          "down",       "left",       "right",     "guard", "punch", "kick",
    "guard_punch", "punch_kick", "guard_kick", "all_three", "start", "coin",  "menu",
};

// A combined action is the OR of its parts: guard_punch is 4 | 1 = 5.
const uint8_t action_bits[action_count] = {32, 16, 128, 64, 4, 1, 2, 5, 3, 6, 7, 0, 0, 0};

player_bindings default_bindings(int player) {
  player_bindings b;
  static const int32_t keys1[action_count] = {82, 81, 80, 79, 29, 27, 6, 0, 0, 0, 0, 30, 0, 0};
  static const int32_t keys2[action_count] = {12, 14, 13, 15, 5, 17, 16, 0, 0, 0, 0, 31, 0, 0};
  static const int32_t pads[action_count] = {-1, -1, -1, -1, 2, 0, 1, 3, 10, 9, 101, 6, -1, 4};
  for (int a = 0; a < action_count; a++) {
    b.key[a] = player == 0 ? keys1[a] : keys2[a];
    b.pad[a] = pads[a];
    b.key2[a] = 0;
    b.pad2[a] = -1;
  }
  b.pad_choice = "auto";
  return b;
}
