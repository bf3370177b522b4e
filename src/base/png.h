// PNG files from 32-bit 0xAARRGGBB pixels, and the check that a PNG read
// from outside keeps to its header before it is decoded.
#pragma once
#include <cstdint>
#include <initializer_list>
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
// decoder sizes its buffer from the claim), image data that inflates past
// what the header's size needs (the decoder would take as much memory as it
// inflates to), image data zlib refuses (the decoder would read on past
// the damage), or a file that ends before its end chunk. The inflating
// stops there, in a small buffer.
std::string png_refusal(const uint8_t* bytes, size_t size);
// Why the decoder refused a picture of width x height, from its reason
// (stbi_failure_reason): "outofmem" is its allocations' bound, not the
// machine's memory.
std::string decoder_refusal(const char* reason, int width, int height);
// The size a PNG's header gives (a side past 2^31 - 1 as that), also when the
// decoder won't size it; false for a file that isn't a PNG with its header.
bool png_header_size(const uint8_t* bytes, size_t size, int& width, int& height);

// The kind of picture a file's first bytes say it holds, of the kinds the
// image decoder knows by them ("PNG", "JPEG", "BMP", "GIF", "PSD", "PIC",
// "PNM", "Radiance HDR"); "" for any other file.
std::string picture_format(const uint8_t* bytes, size_t size);
// Why a file that holds none of the kinds taken is refused ("it is a GIF
// picture, not a PNG or JPEG", "it is not a PNG or JPEG picture"); "" when
// it holds one of them.
std::string picture_format_refusal(const uint8_t* bytes, size_t size, std::initializer_list<const char*> taken);

// The image decoder's allocator (its STBI_MALLOC, STBI_REALLOC, STBI_FREE):
// each allocation is held to the bound of the picture being decoded, and
// one past it fails, and with it the decoding.
void* bounded_malloc(size_t bytes);
void* bounded_realloc(void* p, size_t bytes);
void bounded_free(void* p);
// What one of the decoder's allocations may take for a picture of width x
// height from a file of file_bytes: the file's data twice over and 16 bytes
// a pixel (with the margins of a JPEG's blocks).
size_t decoder_allocation_bound(int width, int height, size_t file_bytes);
// The bound of the decoder's allocations on this thread while it lives.
struct decoder_bound {
  explicit decoder_bound(size_t bytes);
  ~decoder_bound();
  decoder_bound(const decoder_bound&) = delete;
  decoder_bound& operator=(const decoder_bound&) = delete;
  size_t before;
};
