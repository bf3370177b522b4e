// A made-up first-game set: 36 ROM files in a zip, their set description,
// and three programs of ours that play a scene on the whole board.
//
// The i960 program sets the board up (palette, colour tables, luma and
// texture RAM, tiles, the UART, the interrupts), checks the identification
// table, uploads a geometry program to the DSP and then, every frame, sends
// a display list through the DSP to the 3D unit: a torus that turns (by
// itself, and with the first player's left and right) over a textured floor,
// with a backdrop and a frame counter in tiles over it. It sends sound
// commands (MIDI program changes) over the UART; the 68000 program
// receives them and plays a tune
// on the sound chip (two looping voices panned apart), a blip in the effects
// voice group, and an echo through the chip's effects DSP.
//
// Everything a test needs to check the picture and the sound from outside is
// below: the transform, the model, the glyphs, the tune.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tesk2/romset.h"

namespace synthset {

// How big the scene is. The defaults are what `make` and `write` build;
// `benchmark_options` is the heavy scene of the board-speed benchmark.
struct options {
  int ring_segments = 16;   // around the torus's ring
  int tube_segments = 10;   // around its tube
  int floor_columns = 8;    // floor quads across
  int floor_rows = 6;       // and in depth
  bool all_voices = false;  // with the tune, the other 29 voices hold a quiet chord
  bool moving_box = false;  // a square that slides to and fro, drawn as an object of its own
  // The tables of a made-up fighting game that the random fighters
  // recognise are laid in too (synthset/fighters.h); the scene's data then
  // starts further into the data ROM.
  bool random_fighters = false;
  // The description names the CRC-32s of the program's scenery culling
  // blocks (culling_crcs), so that wide pictures rewrite it as they do the
  // game's, and every frame the program adds the first byte of the first
  // flag array (0 as made, 1 at level 2) to `culling_sum`: a board's
  // culling level shows in its state.
  bool culling_probe = false;
  // At frame texture_churn_frame the program writes every word of texture
  // RAM 1 (which the scene leaves unused) four times over, each time with
  // other values: texture_churn_changes 3D RAM changes at once, more than
  // the board's log of them holds.
  bool texture_churn = false;
  // The program marks itself started (bit 0 of booted_byte) only from this
  // frame on, as a real game takes its time: 0 from the first frame.
  int late_start = 0;
  // The program keeps a versus match where the game keeps its records (the
  // players' energy and KO flags, the rounds each has won, two players in):
  // a fighter whose KO flag is set loses the round, the first to 3 rounds
  // wins the match, and 10 s later the next match begins.
  bool matches = false;
  // With matches: 10 s after a match the loser goes out of the game (the
  // players byte says the winner alone is in), and the loser's Start takes
  // them back in for the next match.
  bool rematch = false;
};
constexpr int texture_churn_frame = 32;
constexpr int texture_churn_changes = 4 * 0x40000;
options benchmark_options();
int polygons_per_frame(const options& o);  // the quads one display list sends

// ---- Marks the i960 program leaves in work RAM (i960 addresses).
constexpr uint32_t frames_counted = 0x500100;  // +1 each frame-start interrupt
constexpr uint32_t lists_built = 0x500104;     // frame number of the last display list finished
constexpr uint32_t overruns = 0x500108;        // display lists not finished within their frame
constexpr uint32_t yaw_word = 0x50010C;        // the torus's turn, 0x10000 a full turn
constexpr uint32_t id_status = 0x500110;       // 1 the identification table matched, 2 it did not
constexpr uint32_t uart_bytes_queued = 0x500114;
constexpr uint32_t culling_sum = 0x500118;  // with culling_probe
constexpr uint32_t booted_byte = 0x50006A;  // bit 0 set by the first frame's work
// With matches: the game's records the program keeps, and its own pause.
constexpr uint32_t fight_bytes[2] = {0x50002B, 0x500031};   // 9 while the round is fought
constexpr uint32_t players_byte = 0x50004C;                 // 2: both players in
constexpr uint32_t rounds_bytes[2] = {0x50004F, 0x500051};  // rounds won, per player
constexpr uint32_t energy_shorts[2] = {0x510B2C, 0x512B2C};
constexpr uint32_t ko_words[2] = {0x510980, 0x512980};  // bit 5: knocked out
constexpr uint32_t pause_word = 0x500180;               // frames until the next round
constexpr int rounds_to_win = 3, round_pause = 90, match_pause = 600, full_energy = 100;
constexpr uint32_t backup_ram = 0x1D00000;     // word 0: backup_mark; word 1: frames counted
constexpr uint32_t backup_mark = 0x5432'4B5A;  // "ZK2T" in memory order

// The identification table the program expects at 0x980030 (and that the
// set description gives the board).
std::array<uint8_t, 16> id_table();

// ---- The game's settings block in backup RAM, as the board reads it: the
// set description names its title (settings_title), and the program writes
// the block below at start-up while backup RAM holds another title (a new
// board), else keeps it. Coins 0, row 0 3, versus rounds 3, ring size 1
// (15 m), no flags; CRC A from offset 26.
constexpr uint32_t settings_block_at = 0x3300, settings_block_bytes = 0x60;
std::array<uint8_t, 16> settings_title();
std::vector<uint8_t> settings_block();  // the backup RAM bytes from settings_block_at

// ---- The picture. The 3D unit's window is the board's whole picture,
// centred at (centre_x, centre_y); a point in front of the eye at (x, y, z)
// (y up, z the depth) lands at picture column centre_x + ext + focal * x / z
// and row centre_y - focal * y / z (game pixels; ext is one widescreen side).
constexpr int centre_x = 248, centre_y = 192;
constexpr float focal = 400.0f;

// The picture after the board frame in which the counter first shows n
// shows the 3D that the program built for frame n - 1 (the display list of
// a frame is drawn at the next frame's start); with the scene sync holding
// the 3D back (this is a 3D scene: tilemap 2's scroll is positive), two
// frames more.
constexpr int shown_pose_lag = 1;

// The torus: centred at `object_position`, its axis along z at yaw 0,
// turned about the vertical axis by the yaw (0x10000 a turn):
// eye = R(yaw) * p + object_position, R(yaw) = [c 0 s; 0 1 0; -s 0 c],
// with c and s the DSP's sine table values (`sine_table`).
constexpr float object_position[3] = {0.0f, 0.6f, 9.0f};
constexpr float ring_radius = 2.2f, tube_radius = 0.7f;
// The turn: yaw_auto each frame, and yaw_turn more (or less) for each frame
// in which the first player's right (left) was held.
constexpr uint32_t yaw_auto = 0x200, yaw_turn = 0x400;
struct quad {
  float v[4][3];  // corners in order around the quad, object space
};
std::vector<quad> torus_quads(const options& o = {});
// The sine unit's table in the DSP's function ROM: entry i is sin(i / 0x4000
// of a quarter turn), a float.
float sine_table(uint32_t i);
// The sine unit's answer for an angle (0x10000 a turn), and the cosine.
float dsp_sin(uint32_t angle);
float dsp_cos(uint32_t angle);

// The moving box (with options::moving_box): a red square facing the eye,
// box_half on each side of its centre, at height box_y and depth box_z,
// drawn through the 3D unit's object command (its pose in the list). The
// list built for frame n puts its centre at x = box_x(n): it slides right
// by box_step a frame for 16 frames, then back.
// It is drawn as box_objects objects of one model at the one pose, and
// (without the random fighters' game) it is the first player's fighter as
// the game keeps one (a fighter record
// pointed at from work RAM, the ROM tables naming its model), so that the
// free camera finds it.
constexpr float box_y = 2.4f, box_z = 9.0f, box_half = 0.35f, box_left = -5.2f, box_step = 0.1f;
constexpr int box_period = 32, box_objects = 4;
float box_x(uint32_t frame);

// The floor: the plane y = floor_y in front of the eye, from z = floor_near
// to floor_far and x = -floor_half_width to floor_half_width. Its texture
// is bands across the depth: dark and light, each floor_band deep, the
// first (light) one starting at floor_near.
constexpr float floor_y = -2.4f, floor_near = 3.0f, floor_far = 39.0f, floor_half_width = 18.0f;
constexpr float floor_band = 0.5f;

// Colours: the torus's pixels have red and no green or blue; the floor's
// blue and no red; the backdrop green only; the counter white.
// The counter: `counter_digits` digits of 8 x 8 game pixels from column
// counter_x, row counter_y (middle picture, before the widescreen side),
// most significant first, each the glyph of its digit.
constexpr int counter_x = 8, counter_y = 8, counter_digits = 5;
// Glyph rows, most significant bit the leftmost pixel; set bits are white.
std::array<uint8_t, 8> digit_glyph(int digit);

// ---- The sound.
// One sequencer tick of the 68000 program, in output samples (44,100 Hz).
constexpr int tick_samples = 221;
// Voices: the tune's two (music group), the blip (effects group).
struct voice {
  int slot;
  int attack_rate, release_rate;  // the chip's 5-bit rate fields
  int pan;                        // -1 left, 1 right (the other side 24 dB down), 0 both
  int wave;                       // 0 the looping wave, 1 the blip
  bool effects;                   // in the effects voice group (else music)
};
std::array<voice, 3> voices();
// A note: pitch octave (-8..7) and frequency number (0..1023) of the chip,
// held `ticks` ticks, then a rest of `rest_ticks`; with rest_octave, a rest
// of `ticks`.
struct note {
  int octave, fnum, ticks, rest_ticks;
};
constexpr int rest_octave = -9;
// Part 0 the melody (voice 0), 1 the bass (voice 1), which waits for the
// first melody note to end.
std::vector<note> tune_part(int part);
// The looping wave's length in samples (one cycle: its fundamental is the
// note's playback rate over this) and the share of each harmonic.
constexpr int wave_length = 64;
// Frames (counted by the i960 program) at which it sends the tune and the
// blip: MIDI program changes on channel 0 (0xC0 and the program).
constexpr int tune_frame = 10, blip_frame = 120;
constexpr int sound_tune = 1, sound_blip = 2, sound_chord = 3;  // the chord: with all_voices
// The echo: the effects DSP repeats the blip's send every echo_delay
// samples, each time echo_feedback as loud.
constexpr int echo_delay = 4410;
constexpr float echo_feedback = 0.5f;

// ---- The set.
// Its 36 files, region by region: the offsets in the region and the mode
// of each, as the set description lists them.
struct file_group {
  uint32_t region;
  std::vector<uint32_t> offsets;
  uint32_t mode;
};
const std::vector<file_group>& file_layout();

// The 2 MB program region the zip's four program files make.
std::vector<uint8_t> program_region(const options& o = {});

// The ten ROM regions and the identification table, loaded as the zip would
// give them (for benchmarks that need no zip).
romset::result scene_set(const options& o = {});

struct files {
  std::vector<uint8_t> zip;
  std::string description;  // the text of zk2.set
};
files make(const options& o = {});

// Writes folder/zk2.zip and folder/zk2.set, both or neither (the folder made
// when missing); false with the file and the system's reason on failure.
bool write(const std::string& folder, std::string& error, const options& o = {});

}  // namespace synthset
