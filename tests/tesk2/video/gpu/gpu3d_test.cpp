// The 3D back-end on SDL_GPU (the software Vulkan driver here) against the
// CPU rasteriser: owners and colours of the exact way, the fast way within
// its edge tolerance, the targets' averaging and edge smoothing, and the
// interface's rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <cstdlib>
#include <memory>
#include <string>

#include "tesk2/video/gpu/gpu3d_sdl.h"
#include "gpu_scene.h"
#include "tesk2/video/picture.h"

namespace {

struct sdl_video {
  sdl_video() { SDL_Init(SDL_INIT_VIDEO); }
  ~sdl_video() { SDL_Quit(); }
};

struct Gpu3dTest : ::testing::Test {
  static sdl_video* sdl;
  static std::unique_ptr<gpu3d> exact;  // made once: making one costs the shader compiles

  static void SetUpTestSuite() {
    sdl = new sdl_video;
    exact = gpu3d_create_sdl_gpu(nullptr);
  }
  static void TearDownTestSuite() {
    exact.reset();
    delete sdl;
    sdl = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(exact, nullptr) << "no GPU back-end: " << SDL_GetError();
    exact->set_fast(0);
    exact->repeat = 1;
    exact->make_targets(0, 0, 0);
    // Each test's memories are new to the back-end that outlives them.
    static int32_t generation = 0;
    ++generation;
    video->tex0_changes = video->tex1_changes = video->luma_changes = video->xlat_changes = generation;
  }
  // The back-end outlives the memories: it forgets them with the test.
  void TearDown() override {
    if (exact) exact->set_rams(gpu3d_rams{});
  }

  fake_board board;
  std::unique_ptr<tesk2_video> video = make_video(board);

  struct gpu_picture {
    bool ok = false;
    std::vector<uint32_t> colours, owners;
  };
  gpu_picture draw(gpu3d& g, const std::vector<tesk2_video::drawn_poly>& list, int scale) {
    std::vector<gpu3d_poly> polys;
    video->export_list(list, polys);
    gpu3d_rams rams;
    video->gpu_rams(rams);
    g.set_rams(rams);
    const int W = video->picture_width() * scale, H = 384 * scale;
    gpu_picture p;
    p.colours.assign(size_t(W) * H, 0x12345678u);
    p.owners.assign(size_t(W) * H, 0x12345678u);
    p.ok = g.draw_read(polys.data(), polys.size(), W, H, scale, p.owners.data(), size_t(W), p.colours.data(), size_t(W),
                       nullptr);
    return p;
  }
};
sdl_video* Gpu3dTest::sdl = nullptr;
std::unique_ptr<gpu3d> Gpu3dTest::exact;

struct differences {
  size_t owners = 0, colours = 0, drawn = 0;
  std::string first;
};
differences compare(const gpu_scene::cpu_picture& c, const std::vector<uint32_t>& owners,
                    const std::vector<uint32_t>& colours) {
  differences d;
  for (size_t i = 0; i < c.colours.size(); ++i) {
    d.drawn += c.owners[i] != 0xFFFFFFFFu;
    const bool o = owners[i] != c.owners[i], k = colours[i] != c.colours[i];
    d.owners += o;
    d.colours += k;
    if ((o || k) && d.first.empty()) {
      char line[160];
      std::snprintf(line, sizeof line, "first at %zu,%zu: CPU owner %u colour %08x, GPU owner %u colour %08x",
                    i % size_t(c.width), i / size_t(c.width), c.owners[i], c.colours[i], owners[i], colours[i]);
      d.first = line;
    }
  }
  return d;
}

// The exact way draws what the CPU draws, pixel for pixel, owner for owner:
// generated lists with every feature, the bench's synthetic scene, at
// scales 1 to 4 and with widescreen sides.
TEST_F(Gpu3dTest, ExactWayIsTheCpusPicture) {
  gpu_scene::fill_memories(board, 7);
  struct scene {
    const char* kind;
    int ext, scale, polygons;
    uint32_t seed;
  };
  const scene scenes[] = {
      {"mixed", 0, 1, 600, 1},   {"mixed", 0, 2, 600, 2},  {"mixed", 83, 3, 400, 3},  {"mixed", 0, 4, 300, 4},
      {"mixed", 250, 2, 500, 5}, {"bench", 0, 1, 1500, 0}, {"bench", 83, 2, 1500, 0}, {"bench", 0, 4, 800, 0},
  };
  for (const scene& s : scenes) {
    SCOPED_TRACE(std::string(s.kind) + " ext " + std::to_string(s.ext) + " scale " + std::to_string(s.scale));
    video->set_ext(s.ext);
    std::vector<tesk2_video::drawn_poly> list;
    if (std::string(s.kind) == "bench") {
      video->bench_make(s.polygons);
      list = video->bench_list;
    } else {
      list = gpu_scene::mixed(*video, s.polygons, video->picture_width(), s.seed);
    }
    const gpu_scene::cpu_picture cpu = gpu_scene::draw_on_cpu(*video, list, s.scale);
    const gpu_picture gpu = draw(*exact, list, s.scale);
    ASSERT_TRUE(gpu.ok);
    const differences d = compare(cpu, gpu.owners, gpu.colours);
    EXPECT_GT(d.drawn, cpu.colours.size() / 4) << "the scene covers the picture";
    EXPECT_EQ(d.owners, 0u) << d.first;
    EXPECT_EQ(d.colours, 0u) << d.first;
  }
}

// Pixels where the fast way's owner differs from the CPU's must lie on an
// edge: some pixel beside them has another owner, on the CPU or the GPU.
// Polygons in `skip` (see-through ones) are not looked at.
size_t off_edges(const gpu_scene::cpu_picture& c, const std::vector<uint32_t>& owners, const std::vector<bool>& skip) {
  size_t n = 0;
  const auto skipped = [&](uint32_t o) { return o < skip.size() && skip[o]; };
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const size_t i = size_t(y) * size_t(c.width) + size_t(x);
      if (owners[i] == c.owners[i] || skipped(owners[i]) || skipped(c.owners[i])) continue;
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge; ++dy)
        for (int dx = -1; dx <= 1 && !edge; ++dx) {
          const int xx = x + dx, yy = y + dy;
          if (xx < 0 || yy < 0 || xx >= c.width || yy >= c.height) continue;
          const size_t j = size_t(yy) * size_t(c.width) + size_t(xx);
          edge = c.owners[j] != c.owners[i] || owners[j] != owners[i];
        }
      n += !edge;
    }
  return n;
}

// The fast way: the GPU's own rasteriser. On convex polygons the owners may
// differ only on edges, and few (inside a see-through polygon too, where
// the texels decide, unless they are interpolated); with GPU3D_SPANS=1 the
// pixels whose owners agree take the CPU's stepped parameters and so its
// colours; =2 computes them at once, close to stepping; without it the
// parameters are interpolated without perspective.
TEST_F(Gpu3dTest, FastWayDiffersOnlyOnEdges) {
  gpu_scene::fill_memories(board, 11);
  const auto list = gpu_scene::mixed(*video, 500, 496, 21, false);
  for (int scale : {1, 3}) {
    SCOPED_TRACE(scale);
    const gpu_scene::cpu_picture cpu = gpu_scene::draw_on_cpu(*video, list, scale);
    struct way {
      const char* spans;    // GPU3D_SPANS, null: unset
      double same_colours;  // the share of agreeing owners whose colours agree
    };
    for (const way& w : {way{nullptr, 0.0}, way{"1", 1.0}, way{"2", 0.9}}) {
      SCOPED_TRACE(w.spans ? w.spans : "interpolated");
      std::unique_ptr<gpu3d> g;
      if (w.spans) {
        setenv("GPU3D_SPANS", w.spans, 1);
        g = gpu3d_create_sdl_gpu(nullptr);
        unsetenv("GPU3D_SPANS");
        ASSERT_NE(g, nullptr);
      }
      gpu3d& b = w.spans ? *g : *exact;
      b.set_fast(w.spans ? 0 : 1);
      const gpu_picture gpu = draw(b, list, scale);
      ASSERT_TRUE(gpu.ok);
      const differences d = compare(cpu, gpu.owners, gpu.colours);
      EXPECT_LT(double(d.owners), 0.03 * double(d.drawn)) << d.first;
      std::vector<bool> see_through(list.size(), false);
      if (!w.spans)
        for (size_t i = 0; i < list.size(); ++i) see_through[i] = list[i].mode == 3;
      EXPECT_EQ(off_edges(cpu, gpu.owners, see_through), 0u);
      size_t agree = 0, same = 0;
      for (size_t i = 0; i < cpu.colours.size(); ++i)
        if (cpu.owners[i] == gpu.owners[i] && cpu.owners[i] != 0xFFFFFFFFu) {
          ++agree;
          same += cpu.colours[i] == gpu.colours[i];
        }
      EXPECT_GT(agree, d.drawn * 9 / 10);
      EXPECT_GE(double(same), w.same_colours * double(agree));
      if (!w.spans) {
        EXPECT_LT(same, agree) << "interpolated without perspective, the textures shift";
      }
    }
  }
}

// The targets: each ss x ss block of the drawn picture averaged (undrawn
// samples add nothing, the alpha is the drawn share), as the running check
// averages the CPU's picture.
TEST_F(Gpu3dTest, TargetsAverageBlocksAsTheCheckDoes) {
  gpu_scene::fill_memories(board, 5);
  const auto list = gpu_scene::mixed(*video, 400, 496, 8);
  for (int ss : {2, 3}) {
    SCOPED_TRACE(ss);
    const gpu_scene::cpu_picture cpu = gpu_scene::draw_on_cpu(*video, list, ss);
    std::vector<gpu3d_poly> polys;
    video->export_list(list, polys);
    gpu3d_rams rams;
    video->gpu_rams(rams);
    exact->set_rams(rams);
    ASSERT_TRUE(exact->make_targets(496, 384, 2));
    gpu3d_target t;
    t.width = 496, t.height = 384, t.scale = 1, t.ss = ss;
    ASSERT_TRUE(exact->draw(polys.data(), polys.size(), t, 1));
    EXPECT_TRUE(exact->busy());
    double gpu_ms = -1, cpu_ms = -1;
    ASSERT_TRUE(exact->finish(&gpu_ms, &cpu_ms));
    EXPECT_FALSE(exact->busy());
    EXPECT_GE(gpu_ms, 0);
    EXPECT_GE(cpu_ms, 0);
    std::vector<uint32_t> got(496 * 384);
    ASSERT_TRUE(exact->read_target(1, got.data(), 496));
    EXPECT_EQ(std::memcmp(got.data(), exact->target_buffer(1), got.size() * 4), 0);
    size_t wrong = 0, partial = 0, lone = 0, lone_ok = 0;
    for (int y = 0; y < 384; ++y)
      for (int x = 0; x < 496; ++x) {
        uint32_t r = 0, g = 0, b = 0, n = 0;
        for (int j = 0; j < ss; ++j)
          for (int i = 0; i < ss; ++i) {
            const uint32_t c = cpu.colours[size_t(y * ss + j) * size_t(496 * ss) + size_t(x * ss + i)];
            if (!c) continue;
            r += (c >> 16) & 255, g += (c >> 8) & 255, b += c & 255, ++n;
          }
        const uint32_t f2 = uint32_t(ss * ss);
        const uint32_t a = uint32_t(std::lround(double(n) * 255 / f2));
        const uint32_t expect = n ? a << 24 | (r / f2) << 16 | (g / f2) << 8 | b / f2 : 0;
        wrong += got[size_t(y) * 496 + size_t(x)] != expect;
        partial += n > 0 && n < f2;
        // 2 of 4 samples drawn: A 0x80; 1 of 9: A 255 / 9 = 28.
        if ((ss == 2 && n == 2) || (ss == 3 && n == 1)) {
          ++lone;
          lone_ok += got[size_t(y) * 496 + size_t(x)] >> 24 == (ss == 2 ? 0x80u : 28u);
        }
      }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(partial, 1000u);
    EXPECT_GT(lone, 0u);
    EXPECT_EQ(lone_ok, lone);
  }
}

// Edge smoothing (the low antialiasing) on the GPU against the CPU's own
// smoothing of the same picture's 3D over the same 2D layers: the picture
// code's GPU path draws the 3D through a hook, or the CPU draws it.
TEST_F(Gpu3dTest, EdgeSmoothingIsTheCpus) {
  gpu_scene::fill_memories(board, 3);
  for (int i = 0; i < 4096; ++i) board.tile_ram[size_t(0x2000 + i)] = uint16_t((i * 7) & 0x3FFF);
  for (int c = 1; c < 16384; ++c)
    for (int w = 0; w < 16; ++w) board.char_ram[size_t(c) * 16 + w] = uint16_t(0x1111 * ((c % 15) + 1));
  for (int t = 0; t < 4; ++t) board.tile_ram[0x5004 + t] = t == 2 ? 0 : 0x8000;
  tesk2_picture pic(*video, board.view_2d());
  struct shape {
    float aspect;
    int scale;
    uint8_t filter;  // the backdrop smoothed (wide pictures from 2x)
  };
  for (const shape& sh : {shape{4.0f / 3, 2, 0}, shape{16.0f / 9, 3, 1}}) {
    SCOPED_TRACE(sh.scale);
    board.tile_ram[0x5006] = 1;  // the game shows its 3D scene: a wide picture
    pic.set_aspect(sh.aspect);
    pic.set_render_scale(sh.scale);
    pic.background_filter = sh.filter;
    pic.edge_smoothing = 1;
    const int W = pic.width() * sh.scale, H = 384 * sh.scale;
    video->bench_make(400);
    const auto show = [&] {
      video->slots[0].list = video->bench_list;
      video->history[2] = 0;
      video->slots[0].pending = 1;
    };
    // The CPU: the 3D alone with its edges smoothed, into dst.
    std::vector<uint32_t> cpu(size_t(W) * H, 0);
    tesk2_pic::picture_parts parts;
    show();
    ASSERT_TRUE(pic.render_parts(-1, cpu.data(), uint64_t(W), false, parts, nullptr, false, false));
    // The GPU, through the hook the application gives.
    ASSERT_TRUE(exact->make_targets(W, H, 1));
    bool drew = false;
    tesk2_pic::hook_fn hook = [&](tesk2_video& v, int slot) {
      std::vector<gpu3d_poly> polys;
      v.export_picture(slot, polys);
      gpu3d_rams rams;
      v.gpu_rams(rams);
      exact->set_rams(rams);
      gpu3d_target t;
      t.width = W, t.height = H, t.scale = sh.scale, t.ss = 1, t.smooth_edges = true;
      t.bd = parts.backdrop, t.mid = parts.mid, t.w = int32_t(parts.width), t.pad = 32;
      t.bdx = int32_t(parts.bdx), t.bdy = parts.bdy, t.filter = parts.backdrop_smoothed, t.serial = parts.generation;
      drew = exact->draw(polys.data(), polys.size(), t, 0);
      return drew;
    };
    show();
    ASSERT_TRUE(pic.render_parts(-1, nullptr, 0, false, parts, &hook, false, false));
    ASSERT_TRUE(drew);
    EXPECT_EQ(parts.backdrop_smoothed, sh.filter);
    std::vector<uint32_t> gpu(size_t(W) * H);
    ASSERT_TRUE(exact->read_target(0, gpu.data(), size_t(W)));
    size_t wrong = 0, smoothed = 0;
    std::string first;
    for (size_t i = 0; i < gpu.size(); ++i) {
      if (gpu[i] != cpu[i] && first.empty())
        first = std::to_string(i % size_t(W)) + "," + std::to_string(i / size_t(W));
      wrong += gpu[i] != cpu[i];
    }
    // Smoothing changed many pixels: compare with the 3D unsmoothed.
    const bitmap_rgb32& plain = video->renderer->own_picture;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) smoothed += plain.pix(y, x) != cpu[size_t(y) * W + size_t(x)];
    EXPECT_EQ(wrong, 0u) << "first at " << first;
    EXPECT_GT(smoothed, 1000u);
  }
}

// The interface's rules, each on a small list.
TEST_F(Gpu3dTest, InterfaceRules) {
  gpu_scene::fill_memories(board, 1);
  const int W = 496, H = 384;
  auto flat = [&](std::vector<std::pair<float, float>> pts, uint32_t colour) {
    tesk2_video::drawn_poly d;
    d.count = uint8_t(pts.size());
    for (size_t k = 0; k < pts.size() && k < 8; ++k) d.verts[k].x = pts[k].first, d.verts[k].y = pts[k].second;
    d.window[0] = 0, d.window[1] = W - 1, d.window[2] = 0, d.window[3] = H - 1;
    d.extra.video = video.get();
    d.extra.fixed_colour = colour;
    gpu_scene::bound_rows(d);
    return d;
  };
  const auto square = [](float x, float y, float s) {
    return std::vector<std::pair<float, float>>{{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
  };
  std::vector<uint32_t> owners(size_t(W) * H), colours(size_t(W) * H);
  auto read = [&](const std::vector<tesk2_video::drawn_poly>& list, gpu3d& g) {
    std::vector<gpu3d_poly> polys;
    video->export_list(list, polys);
    return g.draw_read(polys.data(), polys.size(), W, H, 1, owners.data(), size_t(W), colours.data(), size_t(W),
                       nullptr);
  };
  // Without the memories given (the last test's are forgotten) nothing is drawn.
  EXPECT_FALSE(read({}, *exact));
  gpu3d_rams rams;
  video->gpu_rams(rams);
  exact->set_rams(rams);
  for (int fast : {0, 1}) {
    SCOPED_TRACE(fast);
    exact->set_fast(fast);
    EXPECT_EQ(exact->fast(), fast);
    // Nothing to draw: every colour 0, every owner none.
    ASSERT_TRUE(read({}, *exact));
    EXPECT_TRUE(std::all_of(colours.begin(), colours.end(), [](uint32_t c) { return c == 0; }));
    EXPECT_TRUE(std::all_of(owners.begin(), owners.end(), [](uint32_t o) { return o == 0xFFFFFFFFu; }));
    // Polygons that draw nothing keep their places: too few or too many
    // vertices, invisible, non-finite, an empty window.
    std::vector<tesk2_video::drawn_poly> list;
    list.push_back(flat({{0, 0}, {50, 0}}, 0xFF0000FFu));
    auto nine = flat(square(0, 0, 50), 0xFF0000FFu);
    nine.count = 9;
    list.push_back(nine);
    auto invisible = flat(square(0, 0, 50), 0xFF0000FFu);
    invisible.mode = 1;
    invisible.extra.fixed_colour = 0;
    list.push_back(invisible);
    auto nan = flat(square(0, 0, 50), 0xFF0000FFu);
    nan.verts[2].x = std::numeric_limits<float>::quiet_NaN();
    list.push_back(nan);
    auto windowless = flat(square(0, 0, 50), 0xFF0000FFu);
    windowless.window[1] = -1;
    list.push_back(windowless);
    // Two polygons over the same pixels: the earlier keeps them.
    list.push_back(flat(square(10, 10, 40), 0xFF00FF00u));
    list.push_back(flat(square(30, 30, 40), 0xFFFF0000u));
    ASSERT_TRUE(read(list, *exact));
    EXPECT_EQ(owners[size_t(20) * W + 20], 5u);
    EXPECT_EQ(colours[size_t(20) * W + 20], 0xFF00FF00u);
    EXPECT_EQ(owners[size_t(40) * W + 40], 5u);
    EXPECT_EQ(owners[size_t(60) * W + 60], 6u);
    EXPECT_EQ(colours[size_t(60) * W + 60], 0xFFFF0000u);
    EXPECT_EQ(owners[size_t(5) * W + 5], 0xFFFFFFFFu);
  }
  exact->set_fast(0);
  // Targets and their checks.
  const std::vector<tesk2_video::drawn_poly> one = {flat(square(100, 100, 30), 0xFF123456u)};
  std::vector<gpu3d_poly> polys;
  video->export_list(one, polys);
  gpu3d_target t;
  t.width = W, t.height = H;
  EXPECT_TRUE(exact->finish(nullptr, nullptr)) << "true before any picture";
  ASSERT_TRUE(exact->make_targets(W, H, 2));
  EXPECT_NE(exact->target_buffer(1), nullptr);
  EXPECT_EQ(exact->target_buffer(2), nullptr);
  EXPECT_EQ(exact->target_buffer(-1), nullptr);
  EXPECT_FALSE(exact->draw(polys.data(), polys.size(), t, 2)) << "no such target";
  EXPECT_FALSE(exact->draw(polys.data(), polys.size(), t, -2));
  gpu3d_target other = t;
  other.width = W + 2;
  EXPECT_FALSE(exact->draw(polys.data(), polys.size(), other, 0)) << "not the targets' size";
  EXPECT_TRUE(exact->draw(polys.data(), polys.size(), other, -1)) << "offscreen: any size";
  gpu3d_target no_ss = t;
  no_ss.ss = 0;
  EXPECT_FALSE(exact->draw(polys.data(), polys.size(), no_ss, 0));
  EXPECT_FALSE(exact->busy()) << "a refused draw finished the one in flight and drew nothing";
  EXPECT_TRUE(exact->draw(polys.data(), polys.size(), t, -1));
  EXPECT_TRUE(exact->finish(nullptr, nullptr));
  EXPECT_FALSE(exact->read_picture(colours.data(), W)) << "the last offscreen picture is not read back";
  EXPECT_FALSE(exact->read_target(2, colours.data(), size_t(W)));
  ASSERT_TRUE(exact->draw(polys.data(), polys.size(), t, 0));
  ASSERT_TRUE(exact->read_target(0, colours.data(), size_t(W)));  // finishes the picture first
  EXPECT_EQ(colours[size_t(110) * W + 110], 0xFF123456u);
  EXPECT_EQ(colours[0], 0u);
  // A count below 1 drops the targets.
  ASSERT_TRUE(exact->make_targets(W, H, 0));
  EXPECT_EQ(exact->target_buffer(0), nullptr);
  EXPECT_FALSE(exact->draw(polys.data(), polys.size(), t, 0));
  EXPECT_FALSE(exact->draw_read(polys.data(), polys.size(), 0, H, 1, nullptr, 0, nullptr, 0, nullptr));
}

// The memories are copied again only when their change counters move; the
// same picture comes out when its GPU work is repeated and from programs
// made cold; the broken programs' colours are off by 128 in every channel.
TEST_F(Gpu3dTest, CountersRepeatAndBrokenPrograms) {
  gpu_scene::fill_memories(board, 9);
  const auto list = gpu_scene::mixed(*video, 200, 496, 4);
  const gpu_picture before = draw(*exact, list, 1);
  ASSERT_TRUE(before.ok);
  for (uint32_t& w : board.tex0) w = ~w;
  for (uint32_t& w : board.tex1) w = ~w;
  EXPECT_EQ(draw(*exact, list, 1).colours, before.colours) << "the counters did not move: the old copy";
  video->tex0_changes += 1;
  video->tex1_changes += 1;
  const gpu_picture after = draw(*exact, list, 1);
  EXPECT_NE(after.colours, before.colours);
  const gpu_scene::cpu_picture cpu = gpu_scene::draw_on_cpu(*video, list, 1);
  EXPECT_EQ(after.colours, cpu.colours);
  EXPECT_EQ(after.owners, cpu.owners);

  exact->repeat = 3;
  const gpu_picture thrice = draw(*exact, list, 1);
  exact->repeat = 1;
  EXPECT_EQ(thrice.colours, after.colours);
  EXPECT_EQ(thrice.owners, after.owners);

  // GPU3D_COLD: programs the driver has never seen, the same picture.
  setenv("GPU3D_COLD", "1", 1);
  std::unique_ptr<gpu3d> cold = gpu3d_create_sdl_gpu(nullptr);
  unsetenv("GPU3D_COLD");
  ASSERT_NE(cold, nullptr);
  EXPECT_EQ(draw(*cold, list, 1).colours, after.colours);
  cold.reset();

  std::unique_ptr<gpu3d> broken = gpu3d_create_sdl_gpu(nullptr, gpu3d_sdl_programs_broken());
  ASSERT_NE(broken, nullptr);
  const gpu_picture bad = draw(*broken, list, 1);
  ASSERT_TRUE(bad.ok);
  EXPECT_EQ(bad.owners, after.owners);
  size_t drawn = 0, off = 0;
  for (size_t i = 0; i < bad.colours.size(); ++i) {
    if (!after.colours[i]) continue;
    ++drawn;
    off += bad.colours[i] == (after.colours[i] ^ 0x00808080u);
  }
  EXPECT_GT(drawn, 0u);
  EXPECT_EQ(off, drawn);
}

}  // namespace
