// Small files of picture kinds other than PNG, each claiming the size given:
// the decoder knows most of them, and sizes its buffers from the claim
// before it has read the picture (a short file reads on as zeros).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace other_pictures {

inline void put16le(std::vector<uint8_t>& o, uint32_t v) { o.insert(o.end(), {uint8_t(v), uint8_t(v >> 8)}); }
inline void put16be(std::vector<uint8_t>& o, uint32_t v) { o.insert(o.end(), {uint8_t(v >> 8), uint8_t(v)}); }

// A Radiance HDR picture: the decoder's float picture is 16 bytes a pixel.
inline std::vector<uint8_t> hdr(int width, int height) {
  const std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
                           std::to_string(width) + "\n";
  std::vector<uint8_t> o(head.begin(), head.end());
  o.resize(o.size() + 16, 0);
  return o;
}

// A GIF with one image and no colour table: the decoder takes 9 bytes a
// pixel before it finds none.
inline std::vector<uint8_t> gif(int width, int height) {
  std::vector<uint8_t> o = {'G', 'I', 'F', '8', '9', 'a'};
  put16le(o, uint32_t(width));
  put16le(o, uint32_t(height));
  o.insert(o.end(), {0, 0, 0, ','});
  put16le(o, 0);
  put16le(o, 0);
  put16le(o, uint32_t(width));
  put16le(o, uint32_t(height));
  o.insert(o.end(), {0, 2, 2, 0x44, 0x01, 0, ';'});
  return o;
}

// The 18-byte header of an uncompressed 24-bit TGA: 7 bytes a pixel.
inline std::vector<uint8_t> tga(int width, int height) {
  std::vector<uint8_t> o = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put16le(o, uint32_t(width));
  put16le(o, uint32_t(height));
  o.insert(o.end(), {24, 0});
  return o;
}

// A JPEG of `components` (1 or 3) at full resolution whose blocks are all
// flat mid grey, baseline or progressive (a progressive one's coefficients
// are 6 bytes a pixel more, 13 in all with 3 components).
inline std::vector<uint8_t> jpeg(int width, int height, int components, bool progressive) {
  std::vector<uint8_t> o = {0xFF, 0xD8, 0xFF, 0xDB};
  put16be(o, 67);
  o.push_back(0);
  o.resize(o.size() + 64, 1);  // quantisation table 0
  o.insert(o.end(), {0xFF, uint8_t(progressive ? 0xC2 : 0xC0)});
  put16be(o, uint32_t(8 + 3 * components));
  o.push_back(8);
  put16be(o, uint32_t(height));
  put16be(o, uint32_t(width));
  o.push_back(uint8_t(components));
  for (int c = 0; c < components; ++c) o.insert(o.end(), {uint8_t(c + 1), 0x11, 0});
  // Huffman tables DC 0 and AC 0: one code of one bit, for 0 (no change;
  // the block's end).
  for (const uint8_t table : {0x00, 0x10}) {
    o.insert(o.end(), {0xFF, 0xC4});
    put16be(o, 20);
    o.insert(o.end(), {table, 1});
    o.resize(o.size() + 15, 0);
    o.push_back(0);
  }
  o.insert(o.end(), {0xFF, 0xDA});
  put16be(o, uint32_t(6 + 2 * components));
  o.push_back(uint8_t(components));
  for (int c = 0; c < components; ++c) o.insert(o.end(), {uint8_t(c + 1), 0});
  o.insert(o.end(), {0, uint8_t(progressive ? 0 : 63), 0});
  o.resize(o.size() + 8, 0);
  o.insert(o.end(), {0xFF, 0xD9});
  return o;
}

}  // namespace other_pictures
