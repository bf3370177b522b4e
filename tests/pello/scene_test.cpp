// The made-up set's scene through the real program, hidden. A recording
// (into an ffmpeg that keeps nothing) paces the board so that each picture
// shot is the board's own picture of exactly its frame: the pictures as
// stored, the same on native code and on the interpreter and on the GPU
// renderer, changing every frame; the player's sprite under held
// directions; the tune with its echo, the same on both engines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "app/hidden_run.h"
#include "support/spectrum.h"
#include "support/temp_folder.h"
#include "wkzset/wkzset.h"

namespace {

struct picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  uint32_t rgb(int x, int y) const {
    const uint8_t* p = &rgba[4 * (size_t(y) * size_t(w) + size_t(x))];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

picture load(const std::string& path) {
  picture p;
  int n = 0;
  unsigned char* d = stbi_load(path.c_str(), &p.w, &p.h, &n, 4);
  if (!d) return {};
  p.rgba.assign(d, d + size_t(p.w) * size_t(p.h) * 4);
  stbi_image_free(d);
  return p;
}

// FNV-1a over the picture's size and colours.
uint64_t hash_of(const picture& p) {
  uint64_t h = 0xCBF29CE484222325ull;
  const auto add = [&h](uint32_t v) {
    for (int k = 0; k < 4; ++k) h = (h ^ ((v >> (8 * k)) & 0xFF)) * 0x100000001B3ull;
  };
  add(uint32_t(p.w));
  add(uint32_t(p.h));
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) add(p.rgb(x, y));
  return h;
}

size_t pixels_differing(const picture& a, const picture& b) {
  if (a.w != b.w || a.h != b.h) return size_t(std::max(a.w * a.h, b.w * b.h));
  size_t n = 0;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) n += a.rgb(x, y) != b.rgb(x, y);
  return n;
}

const std::string under_x = "/usr/bin/xvfb-run";

struct shots {
  game_run run;
  std::map<int, picture> at;  // by frame
};

// Runs the second game at 1x, 4:3, with the board's pictures of `frames`
// saved; `program` "" runs it directly, under_x under an X server with
// SDL's X11 driver.
shots shoot(const temp_folder& tmp, const std::vector<int>& frames, std::vector<std::string> env,
            const std::vector<std::string>& args, const std::string& program = "") {
  shots s;
  std::string error;
  EXPECT_TRUE(wkzset::write(tmp / "roms", error)) << error;
  put_file(tmp / "bin/ffmpeg", "#!/bin/sh\nexec /bin/cat > /dev/null\n");
  ::chmod((tmp / "bin/ffmpeg").c_str(), 0755);
  std::string list;
  for (int f : frames)
    list += (list.empty() ? "" : ",") + std::to_string(f) + ":" + tmp / ("f" + std::to_string(f) + ".png");
  const int first = *std::min_element(frames.begin(), frames.end());
  const int last = *std::max_element(frames.begin(), frames.end());
  // 60 pictures a second, a little more than the board's frames (59.77 a
  // second): every frame has a picture of its own (now and then two).
  env.insert(env.end(), {"PATH=" + tmp / "bin" + ":/usr/bin:/bin", "ZK2_RECORD=" + tmp / "rec",
                         "ZK2_RECORD_FROM=" + std::to_string(first - 10), "ZK2_RECORD_TO=" + std::to_string(last + 2),
                         "ZK2_RECORD_HZ=60", "ZK2_WINDOW=320x240", "ZK2_PELLO_SHOT_AT=" + list});
  std::vector<std::string> all = {"--game", "pello", "--aspect", "4:3", "--scale", "1", "--no-sound"};
  all.insert(all.end(), args.begin(), args.end());
  if (program.empty()) {
    s.run = run_game(tmp, env, all);
  } else {
    all.insert(all.begin(), {"-a", "env", "SDL_VIDEODRIVER=x11", ZK2_PROGRAM});
    s.run = run_game(tmp, env, all, program);
  }
  EXPECT_EQ(s.run.code, 0) << s.run.log;
  for (int f : frames) {
    const std::string path = tmp / ("f" + std::to_string(f) + ".png");
    EXPECT_NE(s.run.log.find("test: frame " + std::to_string(f) + "'s picture to " + path + " (320x224)\n"),
              std::string::npos)
        << "the picture of exactly frame " << f << "\n"
        << s.run.log;
    s.at[f] = load(path);
  }
  return s;
}

// The top-left corner of the player's sprite (the only pixels of its
// colour), or (-1, -1) when they aren't all there.
std::pair<int, int> player_at(const picture& p) {
  int x0 = p.w, y0 = p.h, x1 = -1, y1 = -1;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x)
      if (p.rgb(x, y) == wkzset::player_colour)
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  if (x1 - x0 != wkzset::player_size - 1 || y1 - y0 != wkzset::player_size - 1) return {-1, -1};
  return {x0, y0};
}

}  // namespace

// Every frame's picture from the SH-2s' program through the PXU1 and the
// PXU2 to the saved shot: on native code as on the interpreter, a new one
// each frame, and two of them as stored.
TEST(PelloScene, EachFrameAsStoredOnNativeCodeAndOnTheInterpreter) {
  std::vector<int> frames;
  for (int f = 150; f < 160; ++f) frames.push_back(f);
  frames.push_back(240);
  temp_folder native_tmp, interp_tmp;
  const shots native = shoot(native_tmp, frames, {"ZK2_3D=cpu"}, {});
  const shots interp = shoot(interp_tmp, frames, {"ZK2_3D=cpu"}, {"--interp"});
  EXPECT_NE(native.run.log.find("SH-2 dovivailer: dovivailed "), std::string::npos) << native.run.log;
  EXPECT_NE(interp.run.log.find("Pello: the SH-2s on the interpreter (--interp"), std::string::npos) << interp.run.log;
  for (int f : frames) {
    ASSERT_EQ(native.at.at(f).w, 320) << f;
    ASSERT_EQ(native.at.at(f).h, 224) << f;
    EXPECT_EQ(pixels_differing(native.at.at(f), interp.at.at(f)), 0u) << "frame " << f;
  }
  for (int f = 151; f < 160; ++f)
    EXPECT_GT(pixels_differing(native.at.at(f), native.at.at(f - 1)), 1000u)
        << "frame " << f << " against the one before";

  // What the pictures hold: the back screen over the top band; the player's
  // sprite where it starts, in front of everything.
  const picture& last = native.at.at(240);
  size_t band = 0;
  for (int y = 0; y < wkzset::back_band_lines; ++y)
    for (int x = 0; x < last.w; ++x) band += last.rgb(x, y) == wkzset::back_colour;
  EXPECT_EQ(band, size_t(wkzset::back_band_lines * last.w));
  EXPECT_EQ(player_at(last), std::make_pair(wkzset::player_start_x, wkzset::player_start_y));
  EXPECT_EQ(hash_of(native.at.at(150)), 0x1FD89B113B80AFDDull);
  EXPECT_EQ(hash_of(last), 0xA14C3CAEDE5EB4B4ull);
}

// The GPU renderer (on Mesa's software Vulkan device, under an X server)
// draws the frames the CPU draws.
TEST(PelloScene, TheGpuRendererDrawsTheFramesAsTheCpuDoes) {
  ZK_SKIP_WITHOUT(on_path("xvfb-run"), "xvfb-run");
  const std::vector<int> frames = {150, 151, 240};
  temp_folder gpu_tmp, cpu_tmp;
  const shots gpu = shoot(gpu_tmp, frames, {"ZK2_3D=gpu"}, {}, under_x);
  const shots cpu = shoot(cpu_tmp, frames, {"ZK2_3D=cpu"}, {}, under_x);
  EXPECT_NE(gpu.run.log.find("Pello: the picture on the GPU ("), std::string::npos) << gpu.run.log;
  EXPECT_EQ(cpu.run.log.find("Pello: the picture on the GPU ("), std::string::npos) << cpu.run.log;
  for (int f : frames) {
    ASSERT_EQ(gpu.at.at(f).w, 320) << f;
    EXPECT_EQ(pixels_differing(gpu.at.at(f), cpu.at.at(f)), 0u) << "frame " << f;
  }
}

// Player 1's directions on the test pad move his sprite player_step dots a
// frame while held, and only then: right for frames 150-157, down for
// 170-177.
TEST(PelloScene, HeldDirectionsMoveThePlayersSprite) {
  std::vector<int> frames;
  for (int f = 146; f <= 168; ++f) frames.push_back(f);
  frames.push_back(190);
  temp_folder tmp;
  const shots s = shoot(tmp, frames, {"ZK2_3D=cpu", "ZK2_TEST_PAD=dpright@150,dpdown@170"}, {});
  EXPECT_NE(s.run.log.find("test: a virtual pad: a gamepad to SDL"), std::string::npos) << s.run.log;
  const int x0 = wkzset::player_start_x, y0 = wkzset::player_start_y, step = wkzset::player_step;
  EXPECT_EQ(player_at(s.at.at(146)), std::make_pair(x0, y0));
  int moves = 0;
  for (int f = 147; f <= 168; ++f) {
    const auto was = player_at(s.at.at(f - 1)), now = player_at(s.at.at(f));
    ASSERT_NE(now.first, -1) << "frame " << f;
    const int dx = now.first - was.first;
    EXPECT_TRUE(dx == 0 || dx == step) << "frame " << f << ": " << dx;
    EXPECT_EQ(now.second, y0) << "frame " << f;
    moves += dx == step;
  }
  EXPECT_EQ(moves, 8);
  EXPECT_EQ(player_at(s.at.at(168)), std::make_pair(x0 + 8 * step, y0));
  EXPECT_EQ(player_at(s.at.at(190)), std::make_pair(x0 + 8 * step, y0 + 8 * step));
}

namespace {

struct sound {
  std::vector<double> left, right;
  std::string bytes;
  std::string log;  // the run's
};

// The test WAV: 32-bit floats, left then right, after a 44-byte header.
sound load_wav(const std::string& path) {
  sound s;
  s.bytes = get_file(path);
  for (size_t i = 44; i + 7 < s.bytes.size(); i += 8) {
    float l = 0, r = 0;
    std::memcpy(&l, s.bytes.data() + i, 4);
    std::memcpy(&r, s.bytes.data() + i + 4, 4);
    s.left.push_back(l);
    s.right.push_back(r);
  }
  return s;
}

sound play(const temp_folder& tmp, const std::vector<std::string>& args) {
  std::string error;
  EXPECT_TRUE(wkzset::write(tmp / "roms", error)) << error;
  const game_run r = run_game(
      tmp, {"ZK2_QUIT_AFTER=520", "ZK2_TEST_FAST=1", "ZK2_3D=cpu", "ZK2_TEST_WAV=" + tmp / "sound.wav"}, args);
  EXPECT_EQ(r.code, 0) << r.log;
  sound s = load_wav(tmp / "sound.wav");
  s.log = r.log;
  return s;
}

// The tick of each note's start.
std::vector<int> starts(const std::vector<wkzset::note>& part) {
  std::vector<int> t;
  int at = 0;
  for (const wkzset::note& n : part) t.push_back(at), at += n.ticks;
  return t;
}

double db(double ratio) { return 20 * std::log10(ratio); }

}  // namespace

// The 68000's tune through the sound chip: each melody note at its pitch on
// the left and each bass note on the right, neither on the other side; in
// the melody's rest, the effect DSP's echo of the last note a quarter of a
// second later at 12 dB down, and of the note before at 18 dB down (fed
// back at half level). The interpreter's run gives the same samples.
TEST(PelloScene, TheTuneAndItsEchoOnNativeCodeAndOnTheInterpreter) {
  temp_folder native_tmp, interp_tmp;
  const sound s = play(native_tmp, {"--game", "pello"});
  const sound i = play(interp_tmp, {"--game", "pello", "--interp"});
  EXPECT_NE(s.log.find("SH-2 dovivailer: dovivailed "), std::string::npos) << s.log;
  EXPECT_NE(i.log.find("Pello: the SH-2s on the interpreter (--interp"), std::string::npos) << i.log;
  ASSERT_GT(s.left.size(), size_t(7 * 44100));
  size_t t0 = 0;
  while (t0 < s.left.size() && std::fabs(s.left[t0]) < 0.01) ++t0;
  ASSERT_LT(t0, size_t(44100)) << "the tune starts";
  const auto tick = [&](int k) { return t0 + size_t(k) * wkzset::tick_samples; };
  constexpr int settled = 12;  // ticks into a note: the note before has faded

  const std::vector<wkzset::note> melody = wkzset::tune_part(0), bass = wkzset::tune_part(1);
  const std::vector<int> melody_at = starts(melody), bass_at = starts(bass);
  std::vector<double> level(melody.size(), 0);
  for (size_t k = 0; k < melody.size(); ++k) {
    if (melody[k].pitch == wkzset::rest) continue;
    SCOPED_TRACE("melody note " + std::to_string(k));
    const double hz = wkzset::note_hz(melody[k].pitch);
    const size_t at = tick(melody_at[k] + settled);
    EXPECT_NEAR(peak_hz(s.left, at, 4096), hz, hz * 0.005);
    level[k] = level_at(s.left, at, 4096, hz);
    EXPECT_GT(level[k], 0.1);
    EXPECT_LT(level_at(s.right, at, 4096, hz), level[k] / 100);
  }
  for (size_t k = 0; k < bass.size(); ++k) {
    SCOPED_TRACE("bass note " + std::to_string(k));
    const double hz = wkzset::note_hz(bass[k].pitch);
    const size_t at = tick(bass_at[k] + settled);
    EXPECT_NEAR(peak_hz(s.right, at, 8192), hz, hz * 0.01);
    const double on_right = level_at(s.right, at, 8192, hz);
    EXPECT_GT(on_right, 0.1);
    EXPECT_LT(level_at(s.left, at, 8192, hz), on_right / 100);
  }
  const size_t rest = melody.size() - 1;
  ASSERT_EQ(melody[rest].pitch, wkzset::rest);
  const size_t at = tick(melody_at[rest] + settled);
  for (size_t back : {size_t(1), size_t(2)}) {
    const size_t k = rest - back;
    const double hz = wkzset::note_hz(melody[k].pitch);
    EXPECT_NEAR(db(level_at(s.left, at, 4096, hz) / level[k]), -6.0 - 6.0 * double(back), 2.0)
        << "the echo of melody note " << k;
  }

  ASSERT_GT(i.bytes.size(), size_t(7 * 352800));
  const size_t n = std::min(s.bytes.size(), i.bytes.size());
  EXPECT_EQ(s.bytes.compare(44, n - 44, i.bytes, 44, n - 44), 0) << "the interpreter's samples";
}
