// Log lines of the input code: standard error, or a sink a test installs.
#pragma once

#include <functional>
#include <string>

void input_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Replaces where the lines go (an empty function restores standard error).
void set_input_log_sink(std::function<void(const std::string&)> sink);
