// PNG files from 32-bit 0xAARRGGBB pixels, and the check that a PNG read
// from outside keeps to its header before it is decoded.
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

// Why a decoder mustn't be given the file, "" when it may (also for a file
// that isn't a PNG): a chunk that claims more bytes than the file holds (the
// decoder sizes its buffer from the claim), or image data that inflates past
// what the header's size needs (the decoder would take as much memory as it
// inflates to). The inflating stops there, in a small buffer.
std::string png_refusal(const uint8_t* bytes, size_t size);
