// The made-up set's scene in the real program, hidden: the picture at chosen
// frames against the scene's own transform, the scripted turn, and the
// recorded sound against the tune.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/hidden_run.h"
#include "support/spectrum.h"
#include "support/temp_folder.h"
#include "synthset/synthset.h"

namespace {

// ---------------------------------------------------------------- pictures

struct picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  int r(int x, int y) const { return rgba[4 * (size_t(y) * size_t(w) + size_t(x))]; }
  int g(int x, int y) const { return rgba[4 * (size_t(y) * size_t(w) + size_t(x)) + 1]; }
  int b(int x, int y) const { return rgba[4 * (size_t(y) * size_t(w) + size_t(x)) + 2]; }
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

// The picture's render scale and widescreen side, from its size.
struct geometry {
  int scale = 0, ext = 0;
};
geometry geometry_of(const picture& p) {
  geometry g;
  g.scale = p.h / 384;
  if (g.scale > 0) g.ext = (p.w / g.scale - 496) / 2;
  return g;
}

// The counter's digits, each matched against the glyphs; -1 when one isn't a digit.
int read_counter(const picture& p, const geometry& g) {
  int value = 0;
  for (int i = 0; i < synthset::counter_digits; ++i) {
    std::array<uint8_t, 8> rows{};
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const int px = (synthset::counter_x + g.ext + 8 * i + x) * g.scale + g.scale / 2;
        const int py = (synthset::counter_y + y) * g.scale + g.scale / 2;
        if (p.r(px, py) > 200 && p.g(px, py) > 200 && p.b(px, py) > 200) rows[size_t(y)] |= uint8_t(0x80 >> x);
      }
    int digit = -1;
    for (int d = 0; d < 10; ++d)
      if (synthset::digit_glyph(d) == rows) digit = d;
    if (digit < 0) return -1;
    value = value * 10 + digit;
  }
  return value;
}

// Where the torus should cover the picture when turned by `yaw`: every quad
// projected with the scene's transform and filled at pixel centres.
std::vector<uint8_t> torus_cover(const geometry& g, int w, int h, uint32_t yaw) {
  std::vector<uint8_t> m(size_t(w) * size_t(h), 0);
  const float c = synthset::dsp_cos(yaw), s = synthset::dsp_sin(yaw);
  for (const synthset::quad& q : synthset::torus_quads()) {
    double px[4], py[4];
    for (int k = 0; k < 4; ++k) {
      const float* v = q.v[k];
      const double x = c * v[0] + s * v[2] + synthset::object_position[0];
      const double y = v[1] + synthset::object_position[1];
      const double z = -s * v[0] + c * v[2] + synthset::object_position[2];
      px[k] = (synthset::centre_x + g.ext + synthset::focal * x / z) * g.scale;
      py[k] = (synthset::centre_y - synthset::focal * y / z) * g.scale;
    }
    const int x0 = std::max(0, int(std::floor(*std::min_element(px, px + 4))));
    const int x1 = std::min(w - 1, int(std::ceil(*std::max_element(px, px + 4))));
    const int y0 = std::max(0, int(std::floor(*std::min_element(py, py + 4))));
    const int y1 = std::min(h - 1, int(std::ceil(*std::max_element(py, py + 4))));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        int pos = 0, neg = 0;
        for (int k = 0; k < 4; ++k) {
          const int n = (k + 1) % 4;
          const double e = (px[n] - px[k]) * (y + 0.5 - py[k]) - (py[n] - py[k]) * (x + 0.5 - px[k]);
          pos += e >= 0, neg += e <= 0;
        }
        if (pos == 4 || neg == 4) m[size_t(y) * size_t(w) + size_t(x)] = 1;
      }
  }
  return m;
}

bool torus_pixel(const picture& p, int x, int y) {
  const int r = p.r(x, y);
  return r >= 16 && p.g(x, y) * 4 < r && p.b(x, y) * 4 < r;
}

// Pixels that disagree with the expected cover, leaving out a band of
// `margin` pixels along its edge; and the cover's area.
struct agreement {
  size_t area = 0, wrong = 0;
};
agreement compare_cover(const picture& p, const std::vector<uint8_t>& m, int margin) {
  agreement a;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const uint8_t want = m[size_t(y) * size_t(p.w) + size_t(x)];
      a.area += want;
      bool edge = false;
      for (int dy = -margin; dy <= margin && !edge; ++dy)
        for (int dx = -margin; dx <= margin && !edge; ++dx) {
          const int xx = std::clamp(x + dx, 0, p.w - 1), yy = std::clamp(y + dy, 0, p.h - 1);
          edge = m[size_t(yy) * size_t(p.w) + size_t(xx)] != want;
        }
      if (!edge && torus_pixel(p, x, y) != bool(want)) ++a.wrong;
    }
  return a;
}

// The floor's band edges down one column of the middle picture: the rows
// where its blue crosses halfway between the light and the dark band.
std::vector<double> band_edges(const picture& p, const geometry& g, int game_x, int from_row, int to_row) {
  const int x = (g.ext + game_x) * g.scale + g.scale / 2;
  int lo = 255, hi = 0;
  for (int y = from_row * g.scale; y < to_row * g.scale; ++y)
    lo = std::min(lo, p.b(x, y)), hi = std::max(hi, p.b(x, y));
  const int mid = (lo + hi) / 2;
  std::vector<double> edges;
  for (int y = from_row * g.scale; y + 1 < to_row * g.scale; ++y)
    if ((p.b(x, y) > mid) != (p.b(x, y + 1) > mid)) edges.push_back(double(y + 1) / g.scale);
  return edges;
}

struct scene_shot {
  game_run run;
  picture pic;
  geometry geo;
};

scene_shot shoot(const temp_folder& tmp, const std::string& script, const std::string& shot, int quit_after,
                 const std::vector<std::string>& args) {
  put_file(tmp / "script.txt", script);
  scene_shot s;
  s.run = run_game(tmp, {"ZK2_SCRIPT=" + tmp / "script.txt", "ZK2_QUIT_AFTER=" + std::to_string(quit_after)}, args);
  s.pic = load(tmp / ("build/host_" + shot + ".png"));
  s.geo = geometry_of(s.pic);
  return s;
}

}  // namespace

// At render scale 1 and 2, with and without widescreen sides: the counter
// reads the frame, the torus covers what the scene's transform says for
// that frame's turn, and the floor's bands fall where perspective puts them.
// With the scene sync on, the 3D of this game-like scene (tilemap 2's scroll
// says 3D) comes two frames later.
TEST(Scene, PictureMatchesTheScenesTransform) {
  struct config {
    const char* scale;
    const char* aspect;
    int ext;
    bool sync;
  };
  for (const config& c : {config{"1", "4:3", 0, false}, config{"2", "4:3", 0, false}, config{"2", "16:9", 83, false},
                          config{"1", "4:3", 0, true}}) {
    SCOPED_TRACE(std::string("scale ") + c.scale + ", " + c.aspect + (c.sync ? ", scene sync" : ""));
    temp_folder tmp;
    make_set(tmp);
    const int frame = 40;
    std::vector<std::string> args = {"--scale", c.scale, "--aspect", c.aspect, "--no-sound"};
    if (!c.sync) args.push_back("--no-scene-sync");
    const scene_shot s = shoot(tmp, "at " + std::to_string(frame) + "\nshot scene\n", "scene", frame + 2, args);
    ASSERT_EQ(s.run.code, 0) << s.run.log;
    ASSERT_GT(s.pic.w, 0) << "the shot";
    EXPECT_EQ(s.geo.scale, std::atoi(c.scale));
    EXPECT_EQ(s.geo.ext, c.ext);
    EXPECT_EQ(s.pic.w, s.geo.scale * (496 + 2 * c.ext));

    // The counter: the frame-start interrupts since the reset, one more
    // than the frames the script has counted.
    const int counter = read_counter(s.pic, s.geo);
    EXPECT_EQ(counter, frame + 1);

    // The torus, as the program turned it for the frame the 3D shows.
    const uint32_t yaw = uint32_t(counter - synthset::shown_pose_lag - (c.sync ? 2 : 0)) * synthset::yaw_auto;
    const std::vector<uint8_t> cover = torus_cover(s.geo, s.pic.w, s.pic.h, yaw);
    const agreement a = compare_cover(s.pic, cover, s.geo.scale);
    EXPECT_GT(a.area, size_t(20000 * s.geo.scale * s.geo.scale)) << "the torus fills much of the picture";
    EXPECT_LT(a.wrong, a.area / 200) << "pixels away from the torus's outline that disagree";
    for (int other : {-1, 1}) {
      const uint32_t other_yaw = yaw + uint32_t(other) * synthset::yaw_auto;
      EXPECT_GT(compare_cover(s.pic, torus_cover(s.geo, s.pic.w, s.pic.h, other_yaw), s.geo.scale).wrong, a.area / 50)
          << "the torus of the frame " << (other < 0 ? "before" : "after") << " is not the one shown";
    }

    // The floor's band edges down column 48 (left of the torus) where a band
    // is at least 4 rows deep: each within a row of its perspective place.
    const std::vector<double> edges = band_edges(s.pic, s.geo, 48, 250, 384);
    int matched = 0;
    for (int k = 5; k <= 15; ++k) {
      const double z = synthset::floor_near + k * synthset::floor_band;
      const double row = synthset::centre_y - synthset::focal * synthset::floor_y / z;
      double nearest = 1e9;
      for (double e : edges) nearest = std::min(nearest, std::fabs(e - row));
      EXPECT_LT(nearest, 1.0) << "band edge at depth " << z << ", row " << row;
      matched += nearest < 1.0;
    }
    EXPECT_EQ(matched, 11);

    // The floor's near rows cover the whole width: the first and the last
    // game column of each is the floor's colour of that row (a row of the
    // floor is one depth, one colour), as the columns beside them are.
    int edges_short = 0;
    for (int y = 300 * s.geo.scale; y < 384 * s.geo.scale; ++y) {
      const int inner = 8 * s.geo.scale;
      for (const int x : {0, s.pic.w - 1}) {
        const int beside = x == 0 ? inner : s.pic.w - 1 - inner;
        edges_short += s.pic.r(x, y) != s.pic.r(beside, y) || s.pic.g(x, y) != s.pic.g(beside, y) ||
                       s.pic.b(x, y) != s.pic.b(beside, y);
      }
    }
    EXPECT_EQ(edges_short, 0) << "edge pixels of the floor's rows that are not the floor's";

    if (c.ext > 0) {
      // Wide: the floor reaches into the sides.
      int blue = 0;
      for (int y = 300; y < 384; ++y) blue += s.pic.b((c.ext / 2) * s.geo.scale, y * s.geo.scale) > 40;
      EXPECT_GT(blue, 70) << "the floor in the left side";
    }
  }
}

// The program on the interpreter (--interp) and as native code draws the
// same pictures: the DSP's FIFOs, the interrupts and the list port behave
// the same under both.
TEST(Scene, InterpreterAndNativeCodeDrawTheSame) {
  std::vector<uint8_t> pictures[2];
  for (int interp = 0; interp < 2; ++interp) {
    temp_folder tmp;
    make_set(tmp);
    std::vector<std::string> args = {"--scale", "1", "--aspect", "4:3", "--no-scene-sync", "--no-sound"};
    if (interp) args.push_back("--interp");
    const scene_shot s = shoot(tmp, "at 30\nshot same\n", "same", 32, args);
    ASSERT_EQ(s.run.code, 0) << s.run.log;
    EXPECT_EQ(s.run.log.find("dovivailed") == std::string::npos, bool(interp)) << s.run.log;
    EXPECT_EQ(read_counter(s.pic, s.geo), 31);
    pictures[interp] = s.pic.rgba;
  }
  ASSERT_FALSE(pictures[0].empty());
  EXPECT_TRUE(pictures[0] == pictures[1]);
}

// Holding the first player's right turns the torus by yaw_turn a frame on
// top of its own turn, left back again: the shot after both shows the turn
// of exactly the frames held, and neither one more nor one less.
TEST(Scene, ScriptedInputsTurnTheTorus) {
  temp_folder tmp;
  make_set(tmp);
  const scene_shot s = shoot(tmp,
                             "at 20\nhold p1right\nat 32\nrelease p1right\n"
                             "at 36\nhold p1left\nat 39\nrelease p1left\nat 48\nshot turned\n",
                             "turned", 50, {"--scale", "1", "--aspect", "4:3", "--no-scene-sync", "--no-sound"});
  ASSERT_EQ(s.run.code, 0) << s.run.log;
  ASSERT_GT(s.pic.w, 0);
  const int counter = read_counter(s.pic, s.geo);
  ASSERT_EQ(counter, 49);
  const uint32_t own = uint32_t(counter - synthset::shown_pose_lag) * synthset::yaw_auto;
  auto wrong_when_held = [&](int held) {
    const uint32_t yaw = own + uint32_t(held) * synthset::yaw_turn;
    return compare_cover(s.pic, torus_cover(s.geo, s.pic.w, s.pic.h, yaw), 1);
  };
  const int held = 12 - 3;  // frames 20-31 right, 36-38 left
  const agreement a = wrong_when_held(held);
  EXPECT_LT(a.wrong, a.area / 200);
  for (int other : {held - 1, held + 1}) EXPECT_GT(wrong_when_held(other).wrong, a.area / 100) << other;
}

namespace {

// ---------------------------------------------------------------- sound

struct sound {
  std::vector<double> left, right;  // full scale 1
  std::string bytes;                // the whole file
};

sound load_wav(const std::string& path) {
  sound s;
  s.bytes = get_file(path);
  for (size_t i = 44; i + 3 < s.bytes.size(); i += 4) {
    auto sample = [&](size_t at) {
      return double(int16_t(uint8_t(s.bytes[at]) | uint8_t(s.bytes[at + 1]) << 8)) / 32768;
    };
    s.left.push_back(sample(i));
    s.right.push_back(sample(i + 2));
  }
  return s;
}

double rms(const std::vector<double>& x, size_t at, size_t n) {
  double sum = 0;
  for (size_t i = at; i < at + n && i < x.size(); ++i) sum += x[i] * x[i];
  return std::sqrt(sum / double(n));
}

double db(double ratio) { return 20 * std::log10(ratio); }

// The chip's playback of the looping wave at a pitch: the step per output
// sample (1/4096 of a sample) over the wave's length.
double note_hz(const synthset::note& n) {
  const uint32_t f = 1024 + uint32_t(n.fnum);
  const uint32_t step = n.octave >= -2 ? f << (n.octave + 2) : f >> (-n.octave - 2);
  return 44100.0 * step / 4096 / synthset::wave_length;
}

// The tick of each note's start, from the tune's start.
std::vector<int> starts(const std::vector<synthset::note>& part) {
  std::vector<int> t;
  int at = 0;
  for (const synthset::note& n : part) t.push_back(at), at += n.ticks + n.rest_ticks;
  return t;
}

// Where the blip comes after the tune's start: the frames between the two
// commands.
const size_t blip_after_tune = size_t((synthset::blip_frame - synthset::tune_frame) * 44100 / 57.52416);

sound record_scene(const temp_folder& tmp, const std::string& folder, const std::vector<std::string>& args) {
  const game_run r = run_game(tmp,
                              {"ZK2_RECORD=" + tmp / folder, "ZK2_RECORD_FROM=0", "ZK2_RECORD_TO=170",
                               "ZK2_WINDOW=320x240", "ZK2_QUIT_AFTER=300"},
                              args);
  EXPECT_EQ(r.code, 0) << r.log;
  return load_wav(tmp / (folder + "/sound.wav"));
}

// The first sample from `from` louder than `level` on either side.
size_t onset(const sound& s, size_t from, double level) {
  for (size_t i = from; i < s.left.size(); ++i)
    if (std::fabs(s.left[i]) > level || std::fabs(s.right[i]) > level) return i;
  return s.left.size();
}

}  // namespace

// The tune as recorded: each note at its pitch, the melody left and the bass
// right by the pan's 24 dB, the melody's attack and release at their rates;
// then the blip and its echoes through the effects DSP; and the same bytes
// when run again.
TEST(Scene, RecordedTuneAndEcho) {
  ZK_SKIP_WITHOUT(on_path("ffmpeg"), "ffmpeg");
  temp_folder tmp;
  make_set(tmp);
  const sound s = record_scene(tmp, "rec", {});
  ASSERT_GT(s.left.size(), size_t(44100 * 2));
  const size_t tick = synthset::tick_samples;
  const size_t t0 = onset(s, 0, 0.01);
  ASSERT_LT(t0, size_t(44100)) << "the tune starts";

  const std::vector<synthset::note> melody = synthset::tune_part(0), bass = synthset::tune_part(1);
  const std::vector<int> melody_at = starts(melody), bass_at = starts(bass);
  for (size_t k = 0; k < melody.size(); ++k) {
    SCOPED_TRACE("melody note " + std::to_string(k));
    const size_t at = t0 + size_t(melody_at[k] + 8) * tick;
    const double want = note_hz(melody[k]);
    EXPECT_NEAR(peak_hz(s.left, at, 4096), want, want * 0.005);
    EXPECT_NEAR(db(level_at(s.left, at, 4096, want) / level_at(s.right, at, 4096, want)), 24.0, 1.0);
  }
  for (size_t k = 0; k < bass.size(); ++k) {
    if (bass[k].octave == synthset::rest_octave) continue;
    SCOPED_TRACE("bass note " + std::to_string(k));
    const size_t at = t0 + size_t(bass_at[k] + 10) * tick;
    const double want = note_hz(bass[k]);
    EXPECT_NEAR(peak_hz(s.right, at, 8192), want, want * 0.005);
    EXPECT_NEAR(db(level_at(s.right, at, 8192, want) / level_at(s.left, at, 8192, want)), 24.0, 1.0);
  }

  // The first melody note (alone) and its envelope over two periods of the
  // wave at a time: a straight attack (from the level a slot starts at) at
  // full scale per 24 ms; after the key-off a fall of 96 dB over the
  // release's 460 ms.
  const double hz = note_hz(melody[0]);
  const size_t periods = size_t(std::lround(2 * 44100 / hz));
  const double full = rms(s.left, t0 + 15 * tick, periods);
  double count = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = t0; i < t0 + 10 * tick; ++i) {
    const double level = rms(s.left, i, periods) / full, x = double(i - t0);
    if (level < 0.45 || level > 0.9) continue;
    count += 1, sx += x, sy += level, sxx += x * x, sxy += x * level;
  }
  const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
  EXPECT_NEAR(1 / slope / 44.1, 24.0, 1.5) << "ms to full scale, attack rate 18";
  const size_t off = t0 + size_t(melody[0].ticks) * tick;
  const double fall = db(rms(s.left, off + 441, periods) / rms(s.left, off + 441 * 7, periods)) / 0.06;
  EXPECT_NEAR(fall, 95.9 / 0.46, 95.9 / 0.46 * 0.05) << "dB a second, release rate 17";

  // The blip, then its echo every echo_delay samples: the send's 12 dB down,
  // then each echo_feedback of the one before; quiet in between.
  const size_t blip = onset(s, t0 + blip_after_tune - 5000, 0.02);
  EXPECT_NEAR(double(blip), double(t0 + blip_after_tune), 1000.0);
  ASSERT_LT(blip + 3 * synthset::echo_delay, s.left.size());
  const size_t d = synthset::echo_delay, n = 2000;
  const double direct = rms(s.left, blip, n), first = rms(s.left, blip + d, n), second = rms(s.left, blip + 2 * d, n);
  EXPECT_NEAR(db(first / direct), -12.0, 1.0);
  EXPECT_NEAR(db(second / first), db(synthset::echo_feedback), 1.0);
  EXPECT_LT(rms(s.left, blip + 2500, d - 2600), direct / 100) << "between the blip and its echo";

  const sound again = record_scene(tmp, "again", {});
  EXPECT_EQ(again.bytes, s.bytes) << "the same sound every run";
}

// The effects volume at 0 silences the blip (an effects voice, by the
// driver's voice start) but not the tune (music voices).
TEST(Scene, VoiceGroupsFollowTheVolumes) {
  ZK_SKIP_WITHOUT(on_path("ffmpeg"), "ffmpeg");
  temp_folder tmp;
  make_set(tmp);
  const sound s = record_scene(tmp, "rec", {"--effects", "0"});
  const size_t t0 = onset(s, 0, 0.01);
  ASSERT_LT(t0, size_t(44100));
  const double tune = rms(s.left, t0 + 10 * synthset::tick_samples, 4096);
  EXPECT_GT(tune, 0.05) << "the tune plays";
  const size_t blip = t0 + blip_after_tune - 5000;
  ASSERT_LT(blip + 5 * synthset::echo_delay, s.left.size());
  EXPECT_LT(rms(s.left, blip, 5 * synthset::echo_delay), tune / 100) << "no blip, no echo (the tune's tail only)";
}

// The program checks the identification table the board answers with, as the
// set description gives it: another table and it shows a red screen only.
TEST(Scene, AnotherIdentificationTableGivesTheRedScreen) {
  temp_folder tmp;
  make_set(tmp);
  std::string description = get_file(tmp / "roms/zk2.set");
  const size_t at = description.find("id_table = 5a 4b 32 00");
  ASSERT_NE(at, std::string::npos) << description;
  description.replace(at, 22, "id_table = 5a 4b 32 01");
  put_file(tmp / "roms/zk2.set", description);
  const scene_shot s = shoot(tmp, "at 20\nshot id\n", "id", 22, {"--scale", "1", "--aspect", "4:3", "--no-sound"});
  ASSERT_EQ(s.run.code, 0) << s.run.log;
  ASSERT_EQ(s.pic.w, 496);
  size_t red = 0;
  for (int y = 0; y < s.pic.h; ++y)
    for (int x = 0; x < s.pic.w; ++x) red += s.pic.r(x, y) == 255 && s.pic.g(x, y) == 0 && s.pic.b(x, y) == 0;
  EXPECT_EQ(red, size_t(s.pic.w) * size_t(s.pic.h)) << "no torus, floor, backdrop or counter";
  EXPECT_EQ(s.run.log.find("VQN upload"), std::string::npos) << "nor a DSP program";
}
