// UTF-8 helpers for text that reaches the markup.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ui {
// The code point at byte i, i moved past it; invalid bytes give U+FFFD.
char32_t utf8_next(std::string_view s, std::size_t& i);
// At most max_bytes bytes, never ending inside a UTF-8 sequence.
std::string cut_utf8_bytes(const std::string& s, std::size_t max_bytes);
// The first max_chars characters (code points), whole.
std::string cut_utf8_chars(const std::string& s, std::size_t max_chars);
std::size_t count_utf8_chars(const std::string& s);
}  // namespace ui
