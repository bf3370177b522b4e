// Fuzz entry points for the markup and sheet parsers, shared by the libFuzzer
// targets and the quick gtest run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace uifuzz {
void markup_one(const std::uint8_t* data, std::size_t size);  // SetInnerRML, Update, Render, a mouse pass
void sheet_one(const std::uint8_t* data, std::size_t size);   // a document with the bytes as its sheet
void shutdown();
}  // namespace uifuzz
