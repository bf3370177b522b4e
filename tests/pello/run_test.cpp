// The real program running the second game hidden on the made-up sets:
// its frames, saves and pictures, a recording, the GPU start marker, the
// missing-set fall-back and the switches between the two games.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <filesystem>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "app/hidden_run.h"
#include "frame/build_info.h"
#include "support/temp_folder.h"
#include "tr/tr.h"
#include "wkzset/wkzset.h"

namespace fs = std::filesystem;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void make_second_set(const temp_folder& tmp, const std::string& folder = "roms") {
  std::string error;
  ASSERT_TRUE(wkzset::write(tmp / folder, error)) << error;
}

struct picture {
  int w = 0, h = 0;
  std::vector<uint32_t> rgba;  // bytes R, G, B, A
  uint32_t at(int x, int y) const { return rgba[size_t(y) * size_t(w) + size_t(x)]; }
};
picture load(const std::string& path) {
  picture p;
  int n = 0;
  unsigned char* d = stbi_load(path.c_str(), &p.w, &p.h, &n, 4);
  if (!d) return {};
  p.rgba.assign(reinterpret_cast<uint32_t*>(d), reinterpret_cast<uint32_t*>(d) + size_t(p.w) * size_t(p.h));
  stbi_image_free(d);
  return p;
}

// An executable script in folder/name.
void script(const std::string& path, const std::string& body) {
  put_file(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
}

const std::vector<std::string> fast = {"ZK2_QUIT_AFTER=240", "ZK2_TEST_FAST=1"};

// F12 every 6 passes: those before the first picture save nothing.
std::string f12s(int more = 100) {
  std::string keys = "F12";
  for (int i = 0; i < more; ++i) keys += ",F12";
  return keys;
}

// The second game, silent, under an X server (the headless driver has no
// Vulkan surface here, so SDL's GPU renderer can start only there).
game_run under_x(const temp_folder& tmp, const std::vector<std::string>& env) {
  return run_game(tmp, env, {"-a", "env", "SDL_VIDEODRIVER=x11", ZK2_PROGRAM, "--game", "pello", "--no-sound"},
                  "/usr/bin/xvfb-run");
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(PelloRun, RunsItsFramesSavesWholeAndDrawsTheBoardsPicture) {
  temp_folder tmp;
  make_second_set(tmp);
  const game_run r = run_game(
      tmp,
      with(fast, {"ZK2_TEST_SAVES=1", "ZK2_PELLO_SHOT_AT=200:" + tmp / "shot.png",
                  "ZK2_WINDOW_SHOT_AT=f220:" + tmp / "window.png", "ZK2_TEST_WAV=" + tmp / "sound.wav",
                  "ZK2_WINDOW=900x700", "ZK2_MENU_KEYS=" + f12s()}),
      {"--game", "pello", "--aspect", "4:3", "--scale", "2"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "Game > Version: Zorvak Pello (the WK-Z board); its saves in " + tmp / "data/pello")) << r.log;
  EXPECT_TRUE(has(r.log, "Pello: the WK-Z BIOS wkz-bios.bin, Zorvak Pello from " + tmp / "roms")) << r.log;
  EXPECT_TRUE(has(r.log, "Pello: boot: ")) << r.log;
  EXPECT_TRUE(has(r.log, "Pello: stopped at frame 24")) << r.log;
  EXPECT_FALSE(has(r.log, "menu: couldn't load")) << r.log;

  // The saves, written whole: no temporary file stays.
  EXPECT_GT(fs::file_size(tmp / "data/pello/nvram.sav"), 0u);
  const std::string settings = get_file(tmp / "data/settings.ini");
  EXPECT_TRUE(has(settings, "\nsettings_version = 4\n")) << settings;
  EXPECT_TRUE(has(settings, "\npicture_shape = 1\n")) << settings;
  EXPECT_FALSE(has(settings, "\ngame = ")) << settings;
  for (const auto& e : fs::recursive_directory_iterator(tmp / "data"))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();

  // The game's picture: 4:3 at 2x, the set's blue back screen in its top band.
  const picture shot = load(tmp / "shot.png");
  ASSERT_EQ(shot.w, 640) << r.log;
  ASSERT_EQ(shot.h, 448);
  const uint32_t blue = 0xFFFF0000u;  // R 0, G 0, B 255, A 255 as bytes
  EXPECT_EQ(shot.at(0, 0), blue);
  EXPECT_EQ(shot.at(639, 2 * wkzset::back_band_lines - 1), blue);
  // The window: the picture letterboxed into 900 x 700 (900 x 675 of it),
  // black around it.
  const picture window = load(tmp / "window.png");
  ASSERT_EQ(window.w, 900);
  ASSERT_EQ(window.h, 700);
  EXPECT_EQ(window.at(450, 10) & 0xFFFFFF, 0u);
  EXPECT_EQ(window.at(450, 60), blue);
  // F12 through the loop's keys.
  EXPECT_TRUE(has(r.log, "saved " + tmp / "data/Screenshots/zkpello_0001.png (640x448)")) << r.log;
  // The test WAV: 32-bit float stereo at 44,100 Hz with its length.
  const std::string wav = get_file(tmp / "sound.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);
  EXPECT_EQ(uint8_t(wav[20]), 3) << "IEEE float";
  uint32_t data = 0;
  std::memcpy(&data, wav.data() + 40, 4);
  EXPECT_EQ(data, wav.size() - 44);
  EXPECT_EQ(data % 8, 0u);
}

TEST(PelloRun, TheGpuStartMarker) {
  temp_folder tmp;
  make_second_set(tmp);
  // SDL's gpu renderer can't start on the headless driver: the picture goes
  // to the CPU, the notice says why, and the marker goes at the orderly end.
  game_run r = run_game(tmp, fast, {"--game", "pello"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "Pello: SDL's gpu renderer: ")) << r.log;
  EXPECT_TRUE(has(r.log, "the notice: The 3D is on the CPU: the GPU renderer wouldn't start.")) << r.log;
  EXPECT_FALSE(fs::exists(tmp / "data/pello/gpu-start.crashed"));

  // A marker of this very build: no GPU try, and the marker stays.
  put_file(tmp / "data/pello/gpu-start.crashed", build_info::identity());
  r = run_game(tmp, fast, {"--game", "pello"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "the last start closed while starting it")) << r.log;
  EXPECT_TRUE(has(r.log, "the graphics driver closed the game the last time the GPU started")) << r.log;
  EXPECT_EQ(get_file(tmp / "data/pello/gpu-start.crashed"), build_info::identity());

  // Asked for the CPU: no try, no marker; and without sound.
  fs::remove(tmp / "data/pello/gpu-start.crashed");
  r = run_game(tmp, with(fast, {"ZK2_3D=cpu"}), {"--game", "pello", "--no-sound"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_FALSE(has(r.log, "SDL's gpu renderer")) << r.log;
  EXPECT_FALSE(has(r.log, "the notice:")) << r.log;
  EXPECT_TRUE(has(r.log, "no audio: ")) << "--no-sound: the game runs silent" << r.log;
}

// Ctrl-C pressed twice within the GPU start marker's 15 s: the second
// signal's immediate end is the player's, not the driver's, so the marker
// goes as at an orderly end and the next start tries the GPU again. The
// start takes away a settings.ini.tmp that a write cut short left.
TEST(PelloRun, TwoQuickSignalsAreNoDriverCrash) {
  temp_folder tmp;
  make_second_set(tmp);
  put_file(tmp / "data/settings.ini.tmp", "# Zorvak 2 settings (the in-");
  // F12s for about half a minute: a saved screenshot means a picture shown.
  const pid_t pid = start_game(tmp, {"ZK2_MENU_KEYS=" + f12s(300)}, {"--game", "pello", "--no-sound"});
  ASSERT_GT(pid, 0);
  const bool shown = log_reaches(tmp, "saved " + tmp / "data/Screenshots/zkpello_0001.png");
  // Both signals there at once, as two quick presses.
  ::kill(pid, SIGSTOP);
  ::kill(pid, SIGINT);
  ::kill(pid, SIGTERM);
  ::kill(pid, SIGCONT);
  const game_run r = end_within(tmp, pid, 90);
  ASSERT_TRUE(shown) << r.log;
  EXPECT_EQ(r.code, -1) << "the second signal ends it at once\n" << r.log;
  EXPECT_FALSE(fs::exists(tmp / "data/pello/gpu-start.crashed"));
  EXPECT_TRUE(has(r.log, "settings: settings.ini.tmp, left by a write cut short, removed\n")) << r.log;
  EXPECT_FALSE(fs::exists(tmp / "data/settings.ini.tmp"));

  const game_run next = run_game(tmp, fast, {"--game", "pello", "--no-sound"});
  EXPECT_EQ(next.code, 0) << next.log;
  EXPECT_FALSE(has(next.log, "the last start closed while starting it")) << next.log;
  EXPECT_TRUE(has(next.log, "the notice: The 3D is on the CPU: the GPU renderer wouldn't start.")) << next.log;
}

TEST(PelloRun, RecordsThroughFfmpegInStepWithTheFrames) {
  temp_folder tmp;
  make_second_set(tmp);
  script(tmp / "bin/ffmpeg", "exec /bin/cat > '" + tmp / "video.raw" + "'");
  const game_run r = run_game(tmp,
                              {"PATH=" + tmp / "bin", "ZK2_RECORD=" + tmp / "rec", "ZK2_RECORD_FROM=100",
                               "ZK2_RECORD_TO=160", "ZK2_RECORD_HZ=6", "ZK2_WINDOW=320x240"},
                              {"--game", "pello"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "record: from frame 100, 320x240")) << r.log;
  // 6 pictures a second (more frames a picture than the drawing side may
  // have waiting): each picture 10 frames of the game, from frame 100
  // up to the one that reaches 160.
  EXPECT_TRUE(has(r.log, "record: 7 pictures, 1.17 s, to " + tmp / "rec")) << r.log;
  EXPECT_EQ(fs::file_size(tmp / "video.raw"), 7u * 320 * 240 * 4);
  const std::string wav = get_file(tmp / "rec/sound.wav");
  ASSERT_GE(wav.size(), 44u);
  uint32_t data = 0;
  std::memcpy(&data, wav.data() + 40, 4);
  EXPECT_EQ(data, wav.size() - 44);
  // The sound of the frames from 100 on: about a second of it.
  EXPECT_NEAR(double(data) / 352800.0, 1.0, 0.1) << data;

  // Without ffmpeg an unattended run says so and ends with an error.
  fs::create_directories(tmp / "empty");
  const game_run missing = run_game(tmp, {"PATH=" + tmp / "empty", "ZK2_RECORD=" + tmp / "rec2", "ZK2_RECORD_FROM=30"},
                                    {"--game", "pello"});
  EXPECT_EQ(missing.code, 1) << missing.log;
  EXPECT_TRUE(has(missing.log, "record: couldn't start ffmpeg")) << missing.log;

  // An ffmpeg that stops reading after its first picture: the recording
  // ends and the run ends with an error.
  script(tmp / "quits/ffmpeg", "exec /usr/bin/head -c 1000 > /dev/null");
  const game_run quits = run_game(tmp,
                                  {"PATH=" + tmp / "quits", "ZK2_RECORD=" + tmp / "rec3", "ZK2_RECORD_FROM=30",
                                   "ZK2_WINDOW=320x240", "ZK2_QUIT_AFTER=2000"},
                                  {"--game", "pello"});
  EXPECT_EQ(quits.code, 1) << quits.log;
  EXPECT_TRUE(has(quits.log, "stopped taking pictures")) << quits.log;
  EXPECT_TRUE(has(quits.log, "record: the recording failed: the run ends")) << quits.log;
  EXPECT_FALSE(has(quits.log, "Pello: stopped at frame 2000")) << quits.log;
}

TEST(PelloRun, MissingSetsHandOverToTheFirstGame) {
  temp_folder tmp;
  make_set(tmp);  // only the first game's
  // An older settings file: the first game writes its own copy back, which
  // must not name the second game again.
  put_file(tmp / "data/settings.ini", "game = pello\nvolume = 40\n");
  const game_run r = run_game(tmp, {"ZK2_QUIT_AFTER=30", "ZK2_TEST_SAVES=1"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "Pello: no wkzbios.zip and zkpello.zip in " + tmp / "roms" + ": Zorvak 2 instead")) << r.log;
  EXPECT_TRUE(has(r.log,
                  "(hidden: no dialog) Zorvak Pello's files, wkzbios.zip, zkpello.zip and their set "
                  "description wkz.set, aren't in " +
                      tmp / "roms"))
      << r.log;
  EXPECT_TRUE(has(r.log, "Zorvak 2 this time\n")) << r.log;
  EXPECT_TRUE(has(r.log, "the game from the ROM folder")) << r.log;
  const std::string settings = get_file(tmp / "data/settings.ini");
  EXPECT_FALSE(has(settings, "game = pello")) << "the next start runs the first game";
  EXPECT_TRUE(has(settings, "\nsettings_version = ")) << "written by the first game" << settings;
  EXPECT_TRUE(has(settings, "\nvolume = 40\n")) << settings;
}

TEST(PelloRun, SwitchesToTheFirstGameFromItsMenu) {
  temp_folder tmp;
  make_set(tmp);
  make_second_set(tmp);
  put_file(tmp / "data/settings.ini", "game = pello\n");
  // Esc, Game (the fourth row), Version (the fifth), then Switch and restart
  // above the Cancel row the page opens on.
  const game_run r = run_game(tmp, {"ZK2_QUIT_AFTER=60", "ZK2_TEST_SAVES=1",
                                    "ZK2_MENU_KEYS=esc,down,down,down,enter,down,down,down,down,enter,up,enter"});
  EXPECT_EQ(r.code, 0) << r.log;
  // One log: the second game's lines, then the restarted program's, the first game's.
  const size_t second = r.log.find("Game > Version: Zorvak Pello"), first = r.log.find("the game from the ROM folder");
  EXPECT_NE(second, std::string::npos) << r.log;
  EXPECT_NE(first, std::string::npos) << r.log;
  EXPECT_LT(second, first) << r.log;
  EXPECT_FALSE(has(get_file(tmp / "data/settings.ini"), "game = pello"));
  EXPECT_TRUE(fs::exists(tmp / "data/pello/nvram.sav")) << "the second game saved before it went";
}

TEST(PelloRun, APlayStyleChosenInTheMenuRestartsTheGame) {
  temp_folder tmp;
  make_second_set(tmp);
  // Esc, Game (the fourth row), Play style (its second), changed; then the
  // menu closed with Esc twice.
  const game_run r = run_game(
      tmp, {"ZK2_QUIT_AFTER=120", "ZK2_TEST_SAVES=1", "ZK2_MENU_KEYS=esc,down,down,down,enter,down,enter,esc,esc"},
      {"--game", "pello"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "Pello: the arcade settings or Play style changed: the game restarts\n")) << r.log;
  EXPECT_TRUE(has(r.log, "Pello: off and on again at frame ")) << r.log;
  EXPECT_TRUE(has(get_file(tmp / "data/settings.ini"), "\narcade_mode = 1\n")) << get_file(tmp / "data/settings.ini");
}

TEST(PelloRun, TheFirstGameAddsTheSecondAndStartsAgainInIt) {
  temp_folder tmp;
  make_set(tmp);
  make_second_set(tmp, "chosen");
  // The pick at pass 60 comes well before the first game's last frame.
  const game_run r = run_game(
      tmp, {"ZK2_QUIT_AFTER=300", "ZK2_TEST_FAST=1", "ZK2_TEST_ADD_PELLO=" + tmp / "chosen/zkpello.zip"});
  EXPECT_EQ(r.code, 0) << r.log;
  // The restarted program runs the second game from the ROM folder, its
  // lines after the first game's in the one log.
  const size_t added = r.log.find("Game > Add Zorvak Pello: its files copied to " + tmp / "roms");
  EXPECT_NE(added, std::string::npos) << r.log;
  EXPECT_GT(r.log.find("Game > Version: Zorvak Pello (the WK-Z board)"), added) << r.log;
  EXPECT_TRUE(has(r.log, "Game > Version: Zorvak Pello (the WK-Z board)")) << r.log;
  EXPECT_TRUE(has(r.log, "Pello: the WK-Z BIOS wkz-bios.bin, Zorvak Pello from " + tmp / "roms")) << r.log;
  EXPECT_TRUE(fs::exists(tmp / "roms/wkzbios.zip"));
  EXPECT_TRUE(fs::exists(tmp / "roms/wkz.set"));
  EXPECT_TRUE(has(get_file(tmp / "data/settings.ini"), "\ngame = pello\n"));
}

TEST(PelloRun, KeysAndAPadReachTheBoard) {
  temp_folder tmp;
  make_second_set(tmp);
  // Player 1's Start key (1) at frame 150 and the test pad's A (punch) at
  // frame 180; the made-up set has free play on, so Start goes in at once.
  // The frames at the board's pace: every frame of a key's 8 meets passes.
  const game_run r = run_game(tmp,
                              {"ZK2_QUIT_AFTER=220", "ZK2_TEST_INPUTS=1", "ZK2_TEST_KEYS=1@150", "ZK2_TEST_PAD=a@180"},
                              {"--game", "pello"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "test: a virtual pad: a gamepad to SDL")) << r.log;
  EXPECT_TRUE(has(r.log, "player 1: ")) << r.log;
  const size_t start = r.log.find("cabinet 10, player 1 00, player 2 00");
  const size_t punch = r.log.find("cabinet 00, player 1 01, player 2 00");
  EXPECT_NE(start, std::string::npos) << r.log;
  EXPECT_NE(punch, std::string::npos) << r.log;
  EXPECT_LT(start, punch);
}

TEST(PelloRun, TheScreenGlassOverThePicture) {
  temp_folder tmp;
  make_second_set(tmp);
  // Scanlines over a picture 900 pixels high: two window rows a line of
  // the game, the first of each darker than the second (rows of the set's
  // blue back-screen band).
  put_file(tmp / "data/settings.ini", "screen_filter = 1\n");
  const game_run r = run_game(
      tmp,
      {"ZK2_QUIT_AFTER=160", "ZK2_TEST_FAST=1", "ZK2_WINDOW=1200x900", "ZK2_WINDOW_SHOT_AT=f140:" + tmp / "window.png"},
      {"--game", "pello", "--aspect", "4:3"});
  EXPECT_EQ(r.code, 0) << r.log;
  const picture window = load(tmp / "window.png");
  ASSERT_EQ(window.h, 900) << r.log;
  const auto blue = [&](int y) { return int((window.at(600, y) >> 16) & 0xFF); };
  for (int y = 100; y < 110; y += 2) {
    EXPECT_GT(blue(y + 1), 0) << y;
    EXPECT_LT(blue(y), blue(y + 1)) << "row " << y;
    EXPECT_EQ(blue(y), blue(y + 2)) << "the same every line";
  }
}

TEST(PelloRun, TheDiagnosticSwitches) {
  temp_folder tmp;
  make_second_set(tmp);
  // A script (its boot is shown, its Start reaches the board, its shot is
  // saved under build/), a reset at frame 140, the timing title, the pace
  // line, the trace and two picture choices. (The board's first frames
  // settle the arcade settings unseen: the game's start at frame 60.)
  put_file(tmp / "script.txt", "at 100\npress start1\nat 110\nshot title\n");
  const game_run r = run_game(
      tmp,
      {"ZK2_QUIT_AFTER=300", "ZK2_SCRIPT=" + tmp / "script.txt", "ZK2_TEST_INPUTS=1", "ZK2_TEST_RESET_AT=140",
       "ZK2_PERF=1", "ZK2_PELLO_FPS=1", "ZK2_PELLO_TRACE=" + tmp / "trace.txt", "ZK2_PELLO_AA=1", "ZK2_PELLO_SHARP=0"},
      {"--game", "pello", "--scale", "2"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "Pello: script " + tmp / "script.txt" + ", 2 events to frame 110\n")) << r.log;
  EXPECT_FALSE(has(r.log, "unseen")) << "a script shows the boot" << r.log;
  EXPECT_TRUE(has(r.log, "test: frame 100: cabinet 10, player 1 00, player 2 00")) << r.log;
  EXPECT_TRUE(has(r.log, "test: frame 106: cabinet 00")) << r.log;
  EXPECT_TRUE(fs::exists(tmp / "build/pello_title.png")) << r.log;
  EXPECT_TRUE(has(r.log, ": reset (F3)\n")) << r.log;
  EXPECT_TRUE(has(r.log, "Pello: off and on again at frame ")) << r.log;
  EXPECT_TRUE(has(r.log, "antialiasing low (edges smoothed after drawing), texels as the arcade's\n")) << r.log;
  EXPECT_TRUE(has(r.log, "Zorvak Pello  2x  ")) << r.log;
  EXPECT_TRUE(has(r.log, " frames/s  ")) << "the timing title, logged" << r.log;
  EXPECT_TRUE(has(r.log, " frames a second run, ")) << r.log;
  // Counted again from the reset (a frame may follow the last one asked for).
  EXPECT_TRUE(has(r.log, "Pello: stopped at frame 30")) << r.log;
  const std::string trace = get_file(tmp / "trace.txt");
  EXPECT_EQ(trace.rfind("# pass present_ms show_at_ms frames_run kind note\n", 0), 0u) << trace;
  EXPECT_GT(std::count(trace.begin(), trace.end(), '\n'), 10) << trace;
  EXPECT_NE(trace.find(" N "), std::string::npos) << "new pictures shown" << trace;
}

// SDL's GPU renderer (under an X server: the headless driver has no Vulkan
// surface here) presents the picture, and the colour pass runs as a shader
// on its device.
TEST(PelloRun, SdlsGpuRendererWithTheColourShader) {
  ZK_SKIP_WITHOUT(on_path("xvfb-run"), "xvfb-run");
  temp_folder tmp;
  make_second_set(tmp);
  put_file(tmp / "data/settings.ini", "crt_colours = 1\n");
  // The GPU asked for: X's Vulkan device here is a software one, which Auto leaves.
  const game_run r = under_x(
      tmp, {"ZK2_QUIT_AFTER=120", "ZK2_TEST_FAST=1", "ZK2_PELLO_SHOT_AT=100:" + tmp / "shot.png", "ZK2_3D=gpu"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, ", renderer gpu, ")) << r.log;
  EXPECT_FALSE(has(r.log, "SDL's gpu renderer: ")) << "it started" << r.log;
  EXPECT_TRUE(has(r.log, "CRT colours, brightness and gamma: by a shader on the GPU renderer's device\n")) << r.log;
  EXPECT_EQ(load(tmp / "shot.png").w, 854) << r.log;
  // The second board's pictures are drawn on that device, checked first
  // against the CPU's.
  EXPECT_TRUE(has(r.log, "Pello: the picture on the GPU (")) << r.log;
  EXPECT_TRUE(has(r.log, "Pello: the GPU's start-up self-check at ")) << r.log;
  EXPECT_TRUE(has(r.log, "x: the same as the CPU's (")) << r.log;
}

// With the GPU drawing the picture but not the 3D models, the 3D-model
// capture is off and the SH-2s run native code.
TEST(PelloRun, TheSh2sRunNativeCodeWithTheGpuPictureAndNoModels) {
  ZK_SKIP_WITHOUT(on_path("xvfb-run"), "xvfb-run");
  temp_folder tmp;
  make_second_set(tmp);
  put_file(tmp / "data/settings.ini", "crisp_3d = 0\n");
  const game_run r = under_x(tmp, {"ZK2_QUIT_AFTER=120", "ZK2_TEST_FAST=1", "ZK2_3D=gpu", "WKZ_REC_STATS=1"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "Pello: the picture on the GPU (")) << r.log;
  // The dovivailer's count as the board goes at the end.
  unsigned long long entries = 0;
  const std::string said = "SH-2 dovivailer: ";
  for (size_t at = r.log.find(said); at != std::string::npos && entries == 0; at = r.log.find(said, at + 1))
    (void)std::sscanf(r.log.c_str() + at, "SH-2 dovivailer: %llu entries into native code", &entries);
  EXPECT_GT(entries, 1000u) << r.log;
}

// Auto on a Vulkan device of the CPU's type (Mesa's software driver under
// the X server): not a GPU. The board draws on the CPU, without the GPU's
// check, and the log and the notice say so once.
TEST(PelloRun, AutoTakesTheCpuPictureOnASoftwareVulkanDevice) {
  ZK_SKIP_WITHOUT(on_path("xvfb-run"), "xvfb-run");
  temp_folder tmp;
  make_second_set(tmp);
  const game_run r = under_x(tmp, {"ZK2_QUIT_AFTER=120", "ZK2_TEST_FAST=1"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, ", renderer gpu, ")) << "SDL's GPU renderer presents" << r.log;
  const std::string said = "Pello: Auto: the GPU renderer's device (";
  const size_t at = r.log.find(said);
  ASSERT_NE(at, std::string::npos) << r.log;
  EXPECT_EQ(r.log.find(said, at + 1), std::string::npos) << "once" << r.log;
  EXPECT_TRUE(has(r.log.substr(at), ") is a software one on the CPU: the picture on the CPU\n")) << r.log;
  EXPECT_TRUE(has(r.log, "the notice: The 3D is on the CPU: this computer has no graphics driver for its GPU"))
      << r.log;
  EXPECT_TRUE(has(r.log, "render state (the start): ")) << r.log;
  EXPECT_TRUE(has(r.log, ", the picture on the CPU, ")) << r.log;
  EXPECT_FALSE(has(r.log, "Pello: the GPU's start-up self-check")) << r.log;
  EXPECT_FALSE(has(r.log, "Pello: the picture on the GPU (")) << r.log;
}

// Ended by a signal (Ctrl-C in a terminal, SIGTERM from the system, SIGHUP
// from a closed terminal) the second game ends as its Quit does: its NVRAM
// and the settings changed during the run are written before it goes.
TEST(PelloRun, ASignalEndsTheRunWithEverySave) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    temp_folder tmp;
    make_second_set(tmp);
    put_file(tmp / "data/settings.ini", "volume = 40\n");
    // F9 at pass 29 switches the timing title on, a change of the settings;
    // the title is logged every 2 s.
    const pid_t pid = start_game(tmp, {"ZK2_MENU_KEYS=F9"}, {"--game", "pello", "--no-sound"});
    ASSERT_GT(pid, 0);
    const bool timings = log_reaches(tmp, " frames/s  ");
    EXPECT_FALSE(fs::exists(tmp / "data/pello/nvram.sav")) << "no save before the signal";
    ::kill(pid, sig);
    const game_run r = end_within(tmp, pid, 90);
    ASSERT_TRUE(timings) << r.log;
    ASSERT_EQ(r.code, 0) << strsignal(sig) << "\n" << r.log;
    const char* name = sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : "SIGHUP";
    EXPECT_TRUE(has(r.log, std::string("quit: ") + name + ": the game ends and saves\n")) << r.log;
    EXPECT_TRUE(has(r.log, "Pello: stopped at frame ")) << r.log;
    EXPECT_GT(fs::file_size(tmp / "data/pello/nvram.sav"), 0u) << name;
    const std::string settings = get_file(tmp / "data/settings.ini");
    EXPECT_TRUE(has(settings, "\nframe_timings = 1\n")) << name << "\n" << settings;
    EXPECT_TRUE(has(settings, "\nvolume = 40\n")) << settings;
  }
}

// The update check the frame starts: its answer and its day reach the
// second game's settings, and the first game's next start tells of the
// release without asking again.
TEST(PelloRun, TheUpdateChecksAnswerReachesTheSecondGame) {
  temp_folder tmp;
  make_set(tmp);
  make_second_set(tmp);
  const std::string answer = put_release_answer(tmp);
  put_file(tmp / "data/settings.ini", "game = pello\n");
  const std::vector<std::string> env = {"ZK2_QUIT_AFTER=120", "ZK2_TEST_SAVES=1", "ZK2_UPDATE_URL=" + answer};
  const game_run r = run_game(tmp, env);
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "Game > Version: Zorvak Pello")) << r.log;
  EXPECT_TRUE(has(r.log, "updates: asking the test's address\n")) << r.log;
  EXPECT_TRUE(has(r.log, "updates: v9.0.0 is out (this is v0.1.26)\n")) << r.log;
  const std::string ini = get_file(tmp / "data/settings.ini");
  EXPECT_TRUE(has(ini, "\nupdate_tag = v9.0.0\nupdate_url = " + release_page + "\n")) << ini;
  EXPECT_TRUE(has(ini, "\nupdate_checked = ")) << ini;
  EXPECT_FALSE(has(ini, "\nupdate_checked = 0\n")) << "the day of the check is kept" << ini;

  // The 3D on the CPU: Auto's notice of the software driver would hold the note back.
  const game_run first = run_game(tmp, with(env, {"ZK2_3D=cpu"}), {"--game", "zk2", "--no-sound"});
  EXPECT_EQ(first.code, 0) << first.log;
  EXPECT_TRUE(has(first.log, "updates: checked less than a day ago (v9.0.0 was out)\n")) << first.log;
  EXPECT_FALSE(has(first.log, "updates: asking")) << first.log;
  EXPECT_TRUE(has(first.log, "updates: the note said (v9.0.0 is out)\n")) << first.log;
}

// A saved window that no display holds whole opens at its saved size,
// centred on the display, as the first game's does.
TEST(PelloRun, ASavedWindowOffEveryDisplayOpensCentred) {
  temp_folder tmp;
  make_second_set(tmp);
  // The headless driver's one display is 1024 x 768; the window is Free
  // (no window scale refits it).
  put_file(
      tmp / "data/settings.ini",
      "window_x = -3000\nwindow_y = 40\nwindow_w = 1000\nwindow_h = 600\nwindow_scale = 0\npello_window_scale = 0\n");
  const game_run r = run_game(tmp, {"ZK2_QUIT_AFTER=30", "ZK2_TEST_SAVES=1"}, {"--game", "pello", "--no-sound"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "the window as last left: 1000 x 600 at 12, 84 (centred: not all on a screen now)\n"))
      << r.log;
  EXPECT_TRUE(has(r.log, ", window 1000 x 600\n")) << r.log;
  const std::string ini = get_file(tmp / "data/settings.ini");
  EXPECT_TRUE(has(ini, "\nwindow_w = 1000\nwindow_h = 600\nwindow_x = 12\nwindow_y = 84\n")) << ini;
}

// Saves that fail while the game runs (folders in the way of the temporary
// files, as a full disk fails them; a file where the screenshots' folder
// goes) are told over the game, once each, and the old files stay whole.
// The NVRAM is saved a minute into the run.
TEST(PelloRun, FailedSavesAreToldOverTheGameOnceEach) {
  temp_folder tmp;
  make_second_set(tmp);
  fs::create_directories(tmp / "data/settings.ini.tmp");
  fs::create_directories(tmp / "data/pello/nvram.sav.tmp");
  put_file(tmp / "data/settings.ini", "volume = 40\n");
  put_file(tmp / "data/Screenshots", "a file where the folder would be");
  // F9 changes a setting, which the menu's closing saves; then F12s, those
  // before the first picture saving nothing: a key every 6 passes for about
  // half of the minute, so that a slow start still leaves some after it.
  std::string keys = "F9,esc,esc";
  for (int i = 0; i < 300; ++i) keys += ",F12";
  const pid_t pid = start_game(tmp, {"ZK2_MENU_KEYS=" + keys}, {"--game", "pello", "--no-sound"});
  ASSERT_GT(pid, 0);
  const std::string told = "save failed, the player told: ";
  const bool nvram = log_reaches(tmp, told + tr::get(tr::SAVE_FAILED_NVRAM, tr::lang::en) + "\n", 180);
  ::kill(pid, SIGTERM);
  const game_run r = end_within(tmp, pid, 90);
  ASSERT_TRUE(nvram) << r.log;
  EXPECT_EQ(r.code, 0) << r.log;
  const auto count = [&](const std::string& part) { return times_in(r.log, part); };
  for (const tr::text t : {tr::SAVE_FAILED_SETTINGS, tr::SAVE_FAILED_NVRAM, tr::SAVE_FAILED_SHOT})
    EXPECT_EQ(count(told + tr::get(t, tr::lang::en) + "\n"), 1u) << r.log;
  EXPECT_GT(count("screenshot: couldn't write "), 1u) << "told once for all of them" << r.log;
  EXPECT_EQ(count("Pello: couldn't save " + tmp / "data/pello/nvram.sav\n"), 2u)
      << "a minute in, and at the end" << r.log;
  EXPECT_EQ(get_file(tmp / "data/settings.ini"), "volume = 40\n");
  EXPECT_FALSE(fs::exists(tmp / "data/pello/nvram.sav"));
  EXPECT_EQ(get_file(tmp / "data/Screenshots"), "a file where the folder would be");
}
