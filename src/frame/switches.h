// Test and diagnostic switches of the environment, each read once on first
// use and kept for the run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace switches {

bool hidden();                          // ZK2_HIDDEN set (any value)
int64_t quit_after();                   // ZK2_QUIT_AFTER (atoll), -1 when unset
bool quit_after_set();                  // ZK2_QUIT_AFTER set
bool test_saves();                      // ZK2_TEST_SAVES set
bool pace_log();                        // ZK2_PACE_LOG set
const std::string* script();            // ZK2_SCRIPT, null when unset
const std::vector<int64_t>& shot_at();  // ZK2_SHOT_AT passes

// A comma-separated list of decimal numbers (atoll each); empty items are skipped.
std::vector<int64_t> parse_number_list(const char* text);

}  // namespace switches
