// A made-up fighting game's tables, laid into the program, data and texture
// images so that the random fighters recognise the program: the words and
// fingerprints they look for, 26 fighter records with body blocks, model
// tables, palettes, worn lists and move lists, texture headers in the
// texture region, compressed texture blocks with small unpacker routines of
// our own at the routines' addresses, and four bytes forged so that the
// tables' chained CRC-32 is the one expected.
#pragma once
#include <cstdint>
#include <vector>

namespace fighters_fixture {

// The scene's data goes this far into the data ROM when the fixture is laid
// beside it (the fixture's tables take the first 128 KB).
constexpr uint32_t scene_origin = 0x20000;

// Model j (0 to 38) of fighter-outfit s: 0-15 its body parts, 16-19 the
// torso's extras, 20 the head's extra, 21-23 the head chain's, 24-38 the
// head word tables'.
constexpr uint32_t model(int s, int j) { return 1 + 64 * uint32_t(s) + uint32_t(j); }
// The cell (column, row) of the 32 x 32 texture of a model of fighter f.
int model_column(int f, int j);
int model_row(int j);
// The texture region word number of a model's first header (side 0; side 1's follows).
constexpr uint32_t header_word(uint32_t model) { return 0x100000 + 8 * model; }
// The texel word the fixture's unpacker writes for texel row r, column c
// (0 to 15 each) of fighter f's block k.
constexpr uint16_t texel(int f, int k, int r, int c) { return uint16_t(0x1000 * (f + 1) + 0x100 * k + 16 * r + c); }
// The extra word the two-call chain's second routine writes (at word 0).
constexpr uint16_t chain_mark = 0xBEEF;
constexpr uint32_t chain_mark_word = 0;

// Lays the fixture; the images grow as needed (the program to 2 MB).
void lay(std::vector<uint8_t>& program, std::vector<uint8_t>& data, std::vector<uint8_t>& textures);

// CRC-32 of the random fighters' twelve table ranges over the images.
uint32_t tables_crc(const std::vector<uint8_t>& program, const std::vector<uint8_t>& data);
// Forges the four free bytes again after a change inside the ranges.
void forge_crc(std::vector<uint8_t>& program, std::vector<uint8_t>& data);

}  // namespace fighters_fixture
