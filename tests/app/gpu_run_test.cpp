// The GPU's paths in the real program on the made-up set's scene, hidden:
// the 3D on the gpu3d back-end checked picture by picture against the CPU,
// Auto's verdict on the software driver, the 2D composed by the renderer,
// the checks' test build with its broken shading, the colour shader on
// SDL's GPU renderer, and a run under the Vulkan validation layers.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "app/hidden_run.h"
#include "support/temp_folder.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every part is in the log.
void expect_all(const std::string& log, std::initializer_list<const char*> parts) {
  for (const char* part : parts) EXPECT_TRUE(has(log, part)) << part << "\n" << log;
}

// The number before `part` in the text's line that holds it (-1 without one).
long long number_before(const std::string& text, const std::string& part) {
  const size_t at = text.find(part);
  if (at == std::string::npos) return -1;
  size_t start = at;
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
  return start == at ? -1 : std::stoll(text.substr(start, at - start));
}

// The running check's summary: pictures checked against the CPU's 3D, and
// those with differences.
struct summary {
  long long checked = -1, differing = -1, shown = -1, shown_differing = -1;
};
// The line of the log that holds `part`.
std::string line_with(const std::string& log, const std::string& part) {
  const size_t at = log.find(part);
  if (at == std::string::npos) return {};
  const size_t start = log.rfind('\n', at);
  return log.substr(start == std::string::npos ? 0 : start + 1,
                    log.find('\n', at) - (start == std::string::npos ? 0 : start + 1));
}

summary read_summary(const std::string& log) {
  summary s;
  unsigned long long a = 0, b = 0, c = 0;
  const std::string targets = line_with(log, " GPU pictures checked against the CPU's, ");
  if (std::sscanf(targets.c_str(), "gpu3d check: %llu of %llu GPU pictures checked against the CPU's, %llu with", &a,
                  &b, &c) == 3)
    s.checked = (long long)a, s.differing = (long long)c;
  const std::string shown = line_with(log, " pictures as shown (read at once) checked ");
  if (std::sscanf(shown.c_str(),
                  "gpu3d check: %llu pictures as shown (read at once) checked against the CPU's way, %llu", &a,
                  &b) == 2)
    s.shown = (long long)a, s.shown_differing = (long long)b;
  return s;
}

struct picture_run {
  const char* window;
  const char* scale;
  const char* settings;
  const char* pipeline;
};

// One run with the 3D on the GPU and every picture checked.
void gpus_pictures_are_the_cpus(const picture_run& r) {
  temp_folder tmp;
  make_set(tmp);
  put_file(tmp / "data/settings.ini", r.settings);
  const game_run g = run_game(tmp,
                              {"ZK2_QUIT_AFTER=30", "ZK2_3D=gpu", "ZK2_GPU3D_CHECK=1",
                               std::string("ZK2_WINDOW=") + r.window, std::string("ZK2_PIPELINE=") + r.pipeline},
                              {"--no-sound", "--scale", r.scale});
  EXPECT_EQ(g.code, 0) << g.log;
  expect_all(g.log, {"the 3D: GPU (ZK2_3D)\n", "the 3D on the GPU: sdl_gpu (",
                     "the 3D (GPU, the start): the GPU's picture of a test scene is the CPU's in ",
                     ": on the GPU; the check took ", ", the 3D on the GPU (GPU, exact; last check CPU "});
  EXPECT_FALSE(has(g.log, "on the CPU for this run")) << g.log;
  const summary s = read_summary(g.log);
  EXPECT_GT(s.shown, 2) << g.log;
  EXPECT_EQ(s.shown_differing, 0) << g.log;
  if (std::string(r.settings).find("= 0") == std::string::npos) {
    EXPECT_GT(s.checked, 5) << g.log;  // with the edges smoothed only the shown pictures are compared
    EXPECT_EQ(s.differing, 0) << g.log;
  }
}

}  // namespace

// The 3D drawn on the GPU, every picture checked against the CPU's: the
// targets and the pictures as shown agree, with widescreen sides at 2x,
// averaged for antialiasing on the GPU and shown a pass later, and with the
// edges smoothed on the GPU.
TEST(GpuRun, TheGpusPicturesAreTheCpusWithWidescreenSides) { gpus_pictures_are_the_cpus({"1280x720", "2", "", "0"}); }
TEST(GpuRun, TheGpusPicturesAreTheCpusAveragedAndPipelined) {
  gpus_pictures_are_the_cpus({"800x600", "1", "antialiasing = 2\n", "1"});
}
TEST(GpuRun, TheGpusPicturesAreTheCpusWithTheEdgesSmoothed) {
  gpus_pictures_are_the_cpus({"800x600", "2", "antialiasing = 0\n", "0"});
}

// Auto on the software driver: the check measures, the CPU is faster, the
// CPU keeps the 3D and the log and settings say so, also for a check asked
// for while playing; "cpu" makes no back-end.
TEST(GpuRun, AutoKeepsTheCpuOnTheSoftwareDriver) {
  temp_folder tmp;
  make_set(tmp);
  game_run g = run_game(tmp, {"ZK2_QUIT_AFTER=20", "ZK2_TEST_SAVES=1", "ZK2_WINDOW=800x600"},
                        {"--no-sound", "--scale", "2"});
  EXPECT_EQ(g.code, 0) << g.log;
  expect_all(g.log, {"the 3D: Auto\n", "the 3D (Auto, the start): a picture ",
                     "antialiasing off): on the CPU; the check took ",
                     "the notice: The 3D is on the CPU: this computer has no graphics driver for its GPU",
                     ", the 3D on the CPU (Auto, exact; last check CPU "});
  EXPECT_TRUE(has(get_file(tmp / "data/settings.ini"), "auto_3d = 2x1:c\n")) << get_file(tmp / "data/settings.ini");

  // A check asked for while playing (ZK2_AUTO_RECHECK): without the scene
  // sync every pass is quiet, and the check runs whole in one.
  g = run_game(tmp, {"ZK2_QUIT_AFTER=30", "ZK2_AUTO_RECHECK=10", "ZK2_WINDOW=800x600"},
               {"--no-sound", "--no-scene-sync"});
  EXPECT_EQ(g.code, 0) << g.log;
  EXPECT_TRUE(has(g.log, "the 3D (Auto, a test (ZK2_AUTO_RECHECK)): a picture ")) << g.log;

  g = run_game(tmp, {"ZK2_QUIT_AFTER=5", "ZK2_3D=cpu"}, {"--no-sound"});
  EXPECT_EQ(g.code, 0) << g.log;
  EXPECT_TRUE(has(g.log, "the 3D: CPU (ZK2_3D)\n")) << g.log;
  EXPECT_FALSE(has(g.log, "gpu3d: ")) << "no back-end made";
  EXPECT_TRUE(has(g.log, ", the 3D on the CPU (CPU, no GPU renderer), ")) << g.log;
}

// A quit signal during the start's 3D check, which at 6x on the software
// driver takes many seconds: the check is given up without waiting for the
// GPU's picture in flight, and the program ends at once with its saves.
TEST(GpuRun, AQuitSignalGivesTheStartsCheckUp) {
  temp_folder tmp;
  make_set(tmp);
  const auto launched = std::chrono::steady_clock::now();
  const pid_t pid = start_game(tmp, {}, {"--no-sound", "--scale", "6"});
  ASSERT_GT(pid, 0);
  const bool started = log_reaches(tmp, "the 3D on the GPU: sdl_gpu (");
  // How long the start took tells how busy the machine is: the whole check
  // alone takes several times as long.
  const double start_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - launched).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the check's GPU pictures are under way
  const auto signalled = std::chrono::steady_clock::now();
  ::kill(pid, SIGTERM);
  const game_run r = end_within(tmp, pid);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  ASSERT_TRUE(started) << r.log;
  EXPECT_EQ(r.code, 0) << r.log;
  expect_all(r.log, {"the 3D (Auto, the start): the check given up for SIGTERM\n",
                     "quit: SIGTERM: the game ends and saves\n"});
  EXPECT_FALSE(has(r.log, "the 3D (Auto, the start): a picture ")) << "no verdict\n" << r.log;
  EXPECT_LT(seconds, std::max(5.0, 2 * start_seconds))
      << "the whole check at 6x takes longer (the start took " << start_seconds << " s)\n"
      << r.log;
  EXPECT_EQ(get_file(tmp / "data/backup1").substr(0, 4), "ZK2T");
  EXPECT_EQ(get_file(tmp / "data/eeprom").size(), 128u);
  EXPECT_TRUE(has(get_file(tmp / "data/settings.ini"), "\nscale = 0\n")) << "not the scale given for this run";
  EXPECT_FALSE(std::filesystem::exists(tmp / "data/running.pid"));
}

// The 2D composed by the renderer (ZK2_GPU=1), each picture checked against
// the CPU's way of composing it (ZK2_GPU_CHECK=1).
TEST(GpuRun, TheTwoDComposedByTheRendererIsTheCpus) {
  for (const char* window : {"800x600", "1280x720"}) {
    SCOPED_TRACE(window);
    temp_folder tmp;
    make_set(tmp);
    const game_run g = run_game(
        tmp, {"ZK2_QUIT_AFTER=40", "ZK2_3D=cpu", "ZK2_GPU=1", "ZK2_GPU_CHECK=1", std::string("ZK2_WINDOW=") + window},
        {"--no-sound", "--scale", "2"});
    EXPECT_EQ(g.code, 0) << g.log;
    expect_all(g.log, {"renderer opengl: the 2D put together on the GPU\n", ", the 2D on the GPU (opengl), "});
    EXPECT_GT(number_before(g.log, " pictures put together on the GPU checked ("), 10) << g.log;
    EXPECT_TRUE(has(g.log, "), 0 different; the filtered backdrop within ")) << g.log;
  }
}

// Extra GPU work for load tests (ZK2_TEST_GPU_LOAD) over the pictures put
// together on the GPU: the window at the run's end shows the scene as
// without it, at the window's size, so the renderer draws into the window
// again after the load's target.
TEST(GpuRun, TheGpuLoadLeavesTheWindowAlone) {
  temp_folder tmp;
  make_set(tmp);
  const std::vector<std::string> env = {"ZK2_QUIT_AFTER=20", "ZK2_3D=cpu", "ZK2_GPU=1", "ZK2_WINDOW=800x600"};
  struct shown {
    int w = 0, h = 0;
    long red = 0;  // the torus's pixels
  };
  const auto window = [&] {
    shown s;
    int n = 0;
    unsigned char* d = stbi_load((tmp / "build/host_window.png").c_str(), &s.w, &s.h, &n, 3);
    for (int i = 0; d && i < s.w * s.h; ++i) s.red += d[3 * i] > 100 && d[3 * i + 1] < 40 && d[3 * i + 2] < 40;
    stbi_image_free(d);
    return s;
  };
  game_run g = run_game(tmp, env, {"--no-sound", "--scale", "2"});
  EXPECT_EQ(g.code, 0) << g.log;
  EXPECT_TRUE(has(g.log, "renderer opengl: the 2D put together on the GPU\n")) << g.log;
  const shown plain = window();
  std::vector<std::string> loaded = env;
  loaded.push_back("ZK2_TEST_GPU_LOAD=3");
  g = run_game(tmp, loaded, {"--no-sound", "--scale", "2"});
  EXPECT_EQ(g.code, 0) << g.log;
  const shown with_load = window();
  EXPECT_EQ(with_load.w, 800);
  EXPECT_EQ(with_load.h, 600);
  EXPECT_GT(plain.red, 800 * 600 / 20);
  EXPECT_NEAR(double(with_load.red), double(plain.red), plain.red * 0.2) << "the torus as without the load";
}

// The checks' test build, whose shading is broken on purpose: the start's
// check refuses its pictures; with the running check asked for, it counts
// every GPU picture as differing, at once and as shown, from the first that
// holds 3D on (the pictures of the first passes show the board's first
// frame, before its program's first display list is drawn).
TEST(GpuRun, ABrokenShaderFailsTheChecks) {
  temp_folder tmp;
  make_set(tmp);
  game_run g = run_game(tmp, {"ZK2_QUIT_AFTER=20", "ZK2_3D=gpu", "ZK2_WINDOW=800x600"}, {"--no-sound"},
                        ZK2_BROKEN_GPU_PROGRAM);
  EXPECT_EQ(g.code, 0) << g.log;
  expect_all(g.log, {"the 3D (GPU, the start): the GPU's picture of a test scene is the CPU's in 0 of ",
                     "the 3D on the GPU: its pictures aren't the CPU's: on the CPU for this run",
                     "the notice: The 3D is on the CPU: the GPU drew the 3D wrongly here."});

  g = run_game(tmp, {"ZK2_QUIT_AFTER=40", "ZK2_3D=gpu", "ZK2_WINDOW=800x600", "ZK2_GPU3D_CHECK=1"}, {"--no-sound"},
               ZK2_BROKEN_GPU_PROGRAM);
  EXPECT_EQ(g.code, 0) << g.log;
  const summary s = read_summary(g.log);
  EXPECT_GT(s.checked, 5) << g.log;
  const size_t first = g.log.find("gpu3d check: picture ");
  ASSERT_NE(first, std::string::npos) << "the first differences logged\n" << g.log;
  const long long before_3d = std::atoll(g.log.c_str() + first + 21) - 1;  // pictures are numbered from 1
  EXPECT_LE(before_3d, 3) << g.log;
  EXPECT_EQ(s.differing, s.checked - before_3d) << g.log;
  EXPECT_GT(s.shown, 1) << g.log;
  EXPECT_GE(s.shown_differing, s.shown - 1) << g.log;
}

// SDL's GPU renderer (under an X server, as the headless driver has no
// Vulkan surface here): the back-end on the renderer's own device, and the
// colour pass's shader on it.
TEST(GpuRun, TheGpuRendererTakesTheBackEndAndTheColourShader) {
  ZK_SKIP_WITHOUT(on_path("xvfb-run"), "xvfb-run");
  temp_folder tmp;
  make_set(tmp);
  put_file(tmp / "data/settings.ini", "crt_colours = 1\n");
  const game_run g = run_game(tmp, {"ZK2_QUIT_AFTER=30", "ZK2_3D=gpu", "ZK2_GPU3D_CHECK=1", "ZK2_WINDOW=800x600"},
                              {"-a", "env", "SDL_VIDEODRIVER=x11", "SDL_RENDER_DRIVER=gpu", ZK2_PROGRAM, "--no-sound"},
                              "/usr/bin/xvfb-run");
  EXPECT_EQ(g.code, 0) << g.log;
  expect_all(g.log, {"SDL_GPU: vulkan, llvmpipe", "the GPU's present mode: vsync (vsync on; ",
                     "CRT colours, brightness and gamma: by a shader on the GPU renderer's device\n",
                     ", the 3D on the GPU (GPU, exact; "});
  const summary s = read_summary(g.log);
  EXPECT_GT(s.checked, 2) << g.log;
  EXPECT_EQ(s.differing, 0) << g.log;
}

// A run with SDL's debug mode and the Vulkan validation layers: not one
// message of theirs.
TEST(GpuRun, NothingForTheValidationLayers) {
  temp_folder tmp;
  make_set(tmp);
  const game_run g = run_game(
      tmp,
      {"ZK2_QUIT_AFTER=20", "ZK2_3D=gpu", "ZK2_GPU_DEBUG=1", "ZK2_WINDOW=800x600", "ZK2_GPU=1", "ZK2_GPU3D_FAST=1"},
      {"--no-sound", "--scale", "2"});
  EXPECT_EQ(g.code, 0) << g.log;
  EXPECT_TRUE(has(g.log, ", the 3D on the GPU (GPU, fast; ")) << g.log;
  const std::string out = get_file(tmp / "stdout.txt") + get_file(tmp / "stderr.txt");
  EXPECT_FALSE(has(out, "Validation Error")) << out;
  EXPECT_FALSE(has(out, "VUID-")) << out;
}
