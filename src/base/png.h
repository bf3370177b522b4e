// PNG files from 32-bit 0xAARRGGBB pixels.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The whole PNG file for the pixels (rows width pixels apart); empty when
// compression fails.
std::vector<uint8_t> png_bytes(const uint32_t* pixels, int width, int height, bool alpha);
// Writes the file whole (temporary file and rename); true only when the file
// now holds the picture.
bool write_png(const std::string& path, const uint32_t* pixels, int width, int height, bool alpha);
