// The geometrizer's display-list walk and the raster stage's polygon push.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "tesk2/video/video_fixture.h"

namespace {

using poly = tesk2_video::polygon;

struct GeoTest : ::testing::Test {
  fake_board board;
  std::unique_ptr<tesk2_video> video = make_video(board);
  list_builder list{board.buffer};

  void parse() { video->geo_parse(); }
  tesk2_video::raster_state& raster() { return *video->raster; }
  const poly& stored(int i) { return raster().polygons[size_t(i)]; }

  // Object data in polygon RAM bank 0 from index 0: the two starting
  // vertices, then records given as {attr, normal xyz, P xyz, Q xyz}.
  void object_data(const std::vector<std::vector<float>>& start, const std::vector<std::vector<float>>& recs,
                   const std::vector<uint32_t>& attrs) {
    std::vector<uint32_t> words;
    for (auto& v : start)
      for (float f : v) words.push_back(fbits(f));
    for (size_t i = 0; i < recs.size(); ++i) {
      words.push_back(attrs[i]);
      for (float f : recs[i]) words.push_back(fbits(f));
    }
    words.push_back(0);  // end of object
    list.op(5).w(0).w(uint32_t(words.size()));
    for (uint32_t w : words) list.w(w);
  }
  void object(uint32_t count = 0, uint32_t op = 1) { list.op(op).w(0x800010).w(0x800100).w(0).w(count); }
};

TEST_F(GeoTest, JumpToItselfStopsWithNothingPushed) {
  board.buffer[0] = 0x80000000u;
  parse();
  EXPECT_EQ(raster().polygon_count, 0u);
  EXPECT_EQ(raster().command, 0u);
  EXPECT_EQ(video->list_rendered, 0);
}

TEST_F(GeoTest, DataPastTheEndOfBufferRamReadsAsZero) {
  const float m[12] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  list.matrix(m).w(0x80000000u | (0x7FFA * 4));  // jump near the end
  list_builder tail(board.buffer, 0x7FFA);
  tail.op(11).f(1).f(2).f(3).f(4).f(5);  // the command word and 5 of its 12 words
  parse();
  const float* g = video->geo->matrix;
  EXPECT_EQ(g[0], 1);
  EXPECT_EQ(g[4], 5);
  for (int i = 5; i < 12; ++i) EXPECT_EQ(g[i], 0) << i;
}

TEST_F(GeoTest, EachOpcodeSetsItsState) {
  struct cas {
    const char* name;
    std::function<void(list_builder&)> build;
    std::function<void(tesk2_video&)> check;
  };
  std::vector<cas> cases = {
      {"mode 7", [](list_builder& l) { l.op(7).w(3); }, [](tesk2_video& v) { EXPECT_EQ(v.geo->mode, 3u); }},
      {"mode 23", [](list_builder& l) { l.op(23).w(2); }, [](tesk2_video& v) { EXPECT_EQ(v.geo->mode, 2u); }},
      {"focal", [](list_builder& l) { l.op(25).f(2).f(3); },
       [](tesk2_video& v) {
         EXPECT_EQ(v.geo->focal[0], 2);
         EXPECT_EQ(v.geo->focal[1], 3);
       }},
      {"light", [](list_builder& l) { l.op(10).f(1).f(-2).f(0.5f); },
       [](tesk2_video& v) {
         EXPECT_EQ(v.geo->light[1], -2);
         EXPECT_EQ(v.geo->light[2], 0.5f);
       }},
      {"translate", [](list_builder& l) { l.op(28).f(4).f(5).f(6); },
       [](tesk2_video& v) {
         EXPECT_EQ(v.geo->matrix[9], 4);
         EXPECT_EQ(v.geo->matrix[11], 6);
         EXPECT_EQ(v.geo->matrix[0], 0);
       }},
      {"lod", [](list_builder& l) { l.op(22).f(0.25f); }, [](tesk2_video& v) { EXPECT_EQ(v.geo->lod, 0.25f); }},
      {"zsort", [](list_builder& l) { l.op(8).f(2.0f); }, [](tesk2_video& v) { EXPECT_EQ(v.raster->z_adjust, 2.0f); }},
      {"polygon ram bank 1", [](list_builder& l) { l.op(21).w(0x01007FFF).w(2).w(11).w(22); },
       [](tesk2_video& v) {
         EXPECT_EQ(v.geo->polygon_ram[1][0x7FFF], 11u);
         EXPECT_EQ(v.geo->polygon_ram[1][0], 22u);
         EXPECT_EQ(v.geo->polygon_ram[0][0], 0u);
       }},
      {"texture parameters wrap",
       [](list_builder& l) {
         l.op(6).w(31 << 2).w(34);
         for (int k = 0; k < 34; ++k) l.w(uint32_t(k + 1) | 0x02030400u).f(float(k));
       },
       [](tesk2_video& v) {
         // Index 31 first, then 0, 1, ...; the 33rd and 34th pairs land on 31 and 0 again.
         EXPECT_EQ(v.geo->tex_params[31].diffuse, 33);
         EXPECT_EQ(v.geo->tex_params[0].diffuse, 34);
         EXPECT_EQ(v.geo->tex_params[1].diffuse, 3);
         EXPECT_EQ(v.geo->tex_params[1].ambient, 4);
         EXPECT_EQ(v.geo->tex_params[1].specular_scale, 3);
         EXPECT_EQ(v.geo->tex_params[1].specular_control, 2u);
         EXPECT_EQ(v.geo->lod_scale[0], 33);
       }},
      {"texture data to point ram", [](list_builder& l) { l.op(4).w(0x800005).w(2).w(0x1234).w(0x5678); },
       [](tesk2_video& v) {
         EXPECT_EQ(v.raster->point_ram[5], 0x1234);
         EXPECT_EQ(v.raster->point_ram[6], 0x5678);
         EXPECT_EQ(v.raster->command, 0u);
       }},
      {"empty table write leaves the next command alone",
       [](list_builder& l) { l.op(4).w(0x800005).w(0).op(8).f(2.0f); },
       [](tesk2_video& v) { EXPECT_EQ(v.raster->z_adjust, 2.0f); }},
      {"log data bytes", [](list_builder& l) { l.op(20).w(0x10).w(1).w(0x44332211); },
       [](tesk2_video& v) {
         EXPECT_EQ(v.raster->log_ram[0x10], 0x11);
         EXPECT_EQ(v.raster->log_ram[0x13], 0x44);
       }},
      {"window", [](list_builder& l) { l.window(-5, 10, 400, 300, 200, 150); },
       [](tesk2_video& v) {
         EXPECT_EQ(v.raster->window_count, 1);
         EXPECT_EQ(v.raster->viewport[0], -5);
         EXPECT_EQ(v.raster->viewport[1], 10);
         EXPECT_EQ(v.raster->viewport[2], 400);
         EXPECT_EQ(v.raster->center[2][0], 200);
         EXPECT_EQ(v.raster->center[2][1], 150);
         EXPECT_EQ(v.raster->wide_window, 0);
       }},
      {"skips: dummy, data push, code upload, code jump, nop",
       [](list_builder& l) {
         l.op(16).w(0xDEAD).op(13).w(1).w(2).op(29).w(0).w(2).w(1).w(2).w(3).w(4).w(5).w(6).op(30).w(9).op(0);
         l.op(7).w(1);
       },
       [](tesk2_video& v) { EXPECT_EQ(v.geo->mode, 1u); }},
      {"end stops the walk", [](list_builder& l) { l.op(31).op(7).w(1); },
       [](tesk2_video& v) { EXPECT_EQ(v.geo->mode, 0u); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_board b;
    auto v = make_video(b);
    list_builder l(b.buffer);
    c.build(l);
    l.end();
    v->geo_parse();
    c.check(*v);
  }
}

TEST_F(GeoTest, SelfTestLogsOnlyWhatFails) {
  for (int i = 0; i < 8; ++i)
    board.polygons[size_t(i) * 4] = uint8_t(0x11 * (i + 1)), board.polygons[size_t(i) * 4 + 2] = 3;
  auto v = make_video(board);
  uint16_t lo = 0, hi = 0;
  for (int i = 0; i < 8; ++i) lo = uint16_t(lo + 0x11 * (i + 1)), hi = uint16_t(hi + 3);
  uint32_t good = uint32_t(uint16_t(-hi)) << 16 | uint16_t(-lo);
  auto run = [&](uint32_t checksum, bool fifo_ok) {
    std::fill(board.buffer.begin(), board.buffer.end(), 0);
    list_builder l(board.buffer);
    l.op(14);
    for (int i = 0; i < 32; ++i) l.w(fifo_ok ? 1u << i : 0);
    l.w(2).w(0).w(8).w(checksum).w(5).w(0).w(0);  // a zero-length record passes with checksum 0
    l.end();
    testing::internal::CaptureStderr();
    v->geo_parse();
    return testing::internal::GetCapturedStderr();
  };
  EXPECT_EQ(run(good, true), "");
  std::string bad = run(good + 1, true);
  EXPECT_NE(bad.find("VEXO GEO: Polygon ROM Test failed\n"), std::string::npos);
  EXPECT_EQ(bad.find("FIFO"), std::string::npos);
  std::string fifo = run(good, false);
  EXPECT_NE(fifo.find("VEXO GEO: FIFO Test failed\n"), std::string::npos);
}

TEST_F(GeoTest, ObjectIsTransformedAndPushed) {
  // Rotation of 90 degrees about z, then a translation.
  const float m[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 5, 6, 20};
  list.op(4).w(0x800010).w(6).w(1).w(2).w(3).w(4).w(5).w(6);    // texture points
  list.op(4).w(0x800100).w(4).w(0x11).w(0x22).w(0x33).w(0x44);  // texture header
  list.matrix(m).focal(2, 3).light(0, 0, 1);
  list.op(6).w(0).w(1).w(0x00001464).f(1);  // diffuse 100, ambient 20
  object_data({{1, 2, 3}, {0, 2, 3}}, {{0, 0, 1, 0, 0, 3, 0, 0, 0}}, {0x100 | 0x20000 | 2});
  object();
  list.end();
  video->tesk2_3d_zclip_w(0xFF);
  parse();
  ASSERT_EQ(video->polygon_count_r(), 1u);
  const poly& p = stored(0);
  ASSERT_EQ(p.count, 3);
  // B = (0,2,3) -> (-2+5, 0+6, 23) = (3, 6, 23); times the focal lengths.
  EXPECT_EQ(p.v[0][0], 6);
  EXPECT_EQ(p.v[0][1], 18);
  EXPECT_EQ(p.v[0][2], 23);
  // A = (1,2,3) -> (3, 7, 23).
  EXPECT_EQ(p.v[1][0], 6);
  EXPECT_EQ(p.v[1][1], 21);
  // P = (0,0,3) -> (5, 6, 23).
  EXPECT_EQ(p.v[2][0], 10);
  EXPECT_EQ(p.v[2][1], 18);
  // Texture points: vertex k takes words 2k (v) and 2k + 1 (u).
  EXPECT_EQ(p.v[0][3], 2);
  EXPECT_EQ(p.v[0][4], 1);
  EXPECT_EQ(p.v[2][3], 6);
  EXPECT_EQ(p.texheader[0], 0x11);
  EXPECT_EQ(p.texheader[3], 0x44);
  EXPECT_EQ(p.luma, 120);
  EXPECT_EQ(video->count_reads, 1u);
}

TEST_F(GeoTest, LightingCases) {
  struct cas {
    const char* name;
    uint32_t mode;
    float normal_z;
    float light[3];
    uint32_t param;
    uint32_t attr_extra;
    int expect;  // -1: rejected
  };
  const cas cases[] = {
      {"lit front", 0, 1, {0, 0, 1}, 0x00001464, 0, 120},
      {"light from behind", 0, 1, {0, 0, -1}, 0x00001464, 0, 20},
      {"clamped", 0, 1, {0, 0, 3}, 0x00001464, 0, 255},
      {"facing away rejected", 0, -1, {0, 0, 1}, 0x00001464, 0, -1},
      {"facing away two-sided", 0, -1, {0, 0, 1}, 0x00001464, 0x20000, 120},
      {"specular r squared", 1, 1, {0, 0.6f, 0.8f}, 0x02321464, 0, 132},
      {"specular r^8", 1, 1, {0, 0, 1}, 0x07321464, 0, 170},
      {"computed normal", 2, 5, {0, 0, 1}, 0x00001464, 0, 120},
  };
  for (const cas& c : cases) {
    SCOPED_TRACE(c.name);
    fake_board b;
    auto v = make_video(b);
    list_builder l(b.buffer);
    l.identity().focal(1, 1).light(c.light[0], c.light[1], c.light[2]);
    l.op(7).w(c.mode);
    l.op(6).w(0).w(1).w(c.param).f(1);
    // A = (0,0,10), B = (1,0,10), P = (0,1,10): the computed normal is +z.
    std::vector<uint32_t> words;
    for (float f : {0.0f, 0.0f, 10.0f, 1.0f, 0.0f, 10.0f}) words.push_back(fbits(f));
    words.push_back(0x200 | 2 | c.attr_extra);
    for (float f : {0.0f, 0.0f, c.normal_z, 0.0f, 1.0f, 10.0f, 0.0f, 0.0f, 0.0f}) words.push_back(fbits(f));
    words.push_back(0);
    l.op(5).w(0).w(uint32_t(words.size()));
    for (uint32_t w : words) l.w(w);
    l.op(1).w(0x800010).w(0x800100).w(0).w(0).end();
    v->tesk2_3d_zclip_w(0xFF);
    v->geo_parse();
    if (c.expect < 0) {
      EXPECT_EQ(v->raster->polygon_count, 0u);
    } else {
      ASSERT_EQ(v->raster->polygon_count, 1u);
      EXPECT_EQ(v->raster->polygons[0].luma, c.expect);
    }
  }
}

TEST_F(GeoTest, LevelOfDetailWordGivesTexlod) {
  list.identity().focal(1, 1).light(0, 0, 1).op(22).f(0.5f);
  list.op(6).w(0).w(1).w(0x00001464).f(2);
  list.op(20).w(0x2000).w(1).w(7);  // log table entry 0x2000 = 7
  object_data({{0, 0, 10}, {1, 0, 10}}, {{0, 0, 1, 0, 1, 10, 0, 0, 0}}, {0x200 | 2});
  object();
  list.end();
  video->tesk2_3d_zclip_w(0xFF);
  parse();
  ASSERT_EQ(raster().polygon_count, 1u);
  // |view| 10 x lod scale 2 x lod 0.5 = 10.0 = 0x41200000: (0x82 x 128) + 7 - 16256.
  EXPECT_EQ(stored(0).texlod, 0x82 * 128 + 7 - 16256);
}

// Direct data gives raw eye-space vertices.
struct PushTest : GeoTest {
  void direct(const std::vector<std::vector<float>>& ab,
              const std::vector<std::pair<uint32_t, std::vector<float>>>& polys, uint32_t centre_bits = 0) {
    list.op(2, centre_bits).w(0x800010).w(0x800100);
    for (auto& v : ab)
      for (float f : v) list.f(f);
    for (auto& [attr, verts] : polys) {
      list.w(attr).w((uint32_t(100) << 15) << 8).f(1);
      for (float f : verts) list.f(f);
    }
    list.w(0);
  }
};

TEST_F(PushTest, LinkRulesForTriangles) {
  struct cas {
    uint32_t link;
    float expect_b, expect_a;  // x of the second triangle's B and A
  };
  // A = x 1, B = x 2, P1 = x 3, P2 = x 4.
  for (cas c : {cas{2, 3, 3}, cas{1, 3, 1}, cas{3, 2, 3}}) {
    SCOPED_TRACE(c.link);
    fake_board b;
    auto v = make_video(b);
    list_builder l(b.buffer);
    list_builder* saved = &list;
    (void)saved;
    l.op(2).w(0x800010).w(0x800100);
    for (float f : {1.0f, 0.0f, 10.0f, 2.0f, 0.0f, 10.0f}) l.f(f);
    for (float px : {3.0f, 4.0f}) {
      l.w((c.link << 8) | 2 | 0x20000).w(uint32_t(100 << 15) << 8).f(1);
      l.f(px).f(1).f(10);
    }
    l.w(0).end();
    v->tesk2_3d_zclip_w(0xFF);
    v->geo_parse();
    ASSERT_EQ(v->raster->polygon_count, 2u);
    const poly& second = v->raster->polygons[1];
    EXPECT_EQ(second.v[0][0], c.expect_b);
    EXPECT_EQ(second.v[1][0], c.expect_a);
    EXPECT_EQ(second.v[2][0], 4);
  }
}

TEST_F(PushTest, LinkZeroRejectsButStillLinks) {
  direct({{1, 0, 10}, {2, 0, 10}}, {{0x000 | 2 | 0x20000, {3, 1, 10}}, {0x100 | 2 | 0x20000, {4, 1, 10}}});
  list.end();
  video->tesk2_3d_zclip_w(0xFF);
  parse();
  ASSERT_EQ(raster().polygon_count, 1u);
  EXPECT_EQ(stored(0).v[0][0], 3);  // B = P1
  EXPECT_EQ(stored(0).v[1][0], 3);  // A = P1
}

TEST_F(PushTest, NearRejectionAndClipping) {
  struct cas {
    const char* name;
    uint8_t zclip;
    float near_z;
    float z0, z1;
    int stored;
  };
  const cas cases[] = {
      {"zclip 0xFF keeps a near polygon", 0xFF, 0, 0.5f, 0.5f, 1},
      {"zclip 0 rejects z in (0, 1]", 0, 0, 0.5f, 1.0f, 0},
      {"zclip 0 keeps z above 1", 0, 0, 1.5f, 3.0f, 1},
      {"behind the eye", 0xFF, 0, -2.0f, -1.0f, 0},
      {"straddling z = 0 passes", 0, 0, -1.0f, 2.0f, 1},
      {"near clip", 0, 2, 1.0f, 5.0f, 1},
  };
  for (const cas& c : cases) {
    SCOPED_TRACE(c.name);
    fake_board b;
    auto v = make_video(b);
    list_builder l(b.buffer);
    l.op(2).w(0x800010).w(0x800100);
    for (float f : {0.0f, 0.0f, c.z0, 1.0f, 0.0f, c.z1}) l.f(f);
    l.w(0x300 | 2 | 0x20000 | 0x400).w(uint32_t(100 << 15) << 8).f(1).f(0).f(1).f(c.z1);
    l.w(0).end();
    v->tesk2_3d_zclip_w(c.zclip);
    v->raster->near_z = c.near_z;
    v->geo_parse();
    ASSERT_EQ(int(v->raster->polygon_count), c.stored);
    if (c.near_z > 0) {
      const poly& p = v->raster->polygons[0];
      EXPECT_EQ(p.count, 4);
      for (int k = 0; k < p.count; ++k) EXPECT_GE(p.v[k][2], c.near_z - 1e-5f);
      // z-sort mode 1 takes the nearest clipped vertex.
      EXPECT_EQ(v->raster->last_z, 2.0f);
    }
  }
}

TEST_F(PushTest, WindowClippingAndProjection) {
  list.window(0, 0, 495, 383, 248, 192);
  direct({{0, 0, 1}, {-300, 0, 1}}, {{0x300 | 2 | 0x20000, {0, 50, 1}}});
  list.end();
  video->tesk2_3d_zclip_w(0xFF);
  parse();
  ASSERT_EQ(raster().polygon_count, 1u);
  EXPECT_EQ(stored(0).count, 4);
  std::vector<tesk2_video::drawn_poly> drawn;
  video->build_drawn(video->raster.get(), drawn);
  ASSERT_EQ(drawn.size(), 1u);
  float minx = 1e9f, maxy = -1e9f;
  for (int k = 0; k < drawn[0].count; ++k) {
    minx = std::min(minx, drawn[0].verts[k].x);
    maxy = std::max(maxy, drawn[0].verts[k].y);
  }
  EXPECT_NEAR(minx, 0.0f, 1e-3f);    // cut at the window's left edge
  EXPECT_NEAR(maxy, 192.0f, 1e-3f);  // y = 384 - cy - y/z: the vertices at y 0
  EXPECT_EQ(drawn[0].min_y, 384 - 192 - 50);
}

TEST_F(PushTest, ClipToNineVerticesKeepsEight) {
  // A planar quad whose projection is a diamond cut by all four window edges
  // (an octagon) and by the near plane at one of the octagon's corners.
  list.window(90, 90, 110, 110, 100, 100);
  auto z_of = [](float q, float r) { return 10.0f / (1.0f - 0.03f * q - 0.01f * r); };
  auto vert = [&](float q, float r) {
    float z = z_of(q, r);
    return std::vector<float>{q * z, r * z, z};
  };
  std::vector<float> P = vert(-14, 0), Q = vert(0, -14);
  std::vector<float> pq = P;
  pq.insert(pq.end(), Q.begin(), Q.end());
  direct({vert(0, 14), vert(14, 0)}, {{0x300 | 3 | 0x20000, pq}});
  list.end();
  raster().near_z = 10.0f / 1.3f;
  parse();
  ASSERT_EQ(raster().polygon_count, 1u);
  const poly& p = stored(0);
  EXPECT_EQ(p.count, 8);
  for (int k = 0; k < p.count; ++k) {
    EXPECT_GE(p.v[k][2], raster().near_z - 1e-3f);
    EXPECT_LE(std::fabs(p.v[k][0] / p.v[k][2]), 10.001f);
    EXPECT_LE(std::fabs(p.v[k][1] / p.v[k][2]), 10.001f);
  }
}

// The geometrizer hands a whole polygon to the raster at once when the
// raster waits for one; what it stores must be what the raster makes of the
// same words pushed one at a time, whatever state the raster was left in.
TEST_F(PushTest, DirectDataStoresWhatTheWordsPushedOneByOneStore) {
  struct rec {
    uint32_t attr;
    std::vector<float> verts;  // P, and Q for a quad
  };
  // Bit 2 of an attribute means nothing to a polygon; an attribute taken
  // for a command word by a raster out of step is then a one-word command.
  const uint32_t keep = 0x20000 | 4, near = 0x400, far = 0x800;
  const std::vector<rec> recs = {
      {0x300 | 2 | keep | near, {0, 60, 8}},
      {0x100 | 3 | keep | far, {-40, 60, 9, -80, 0, 12}},    // a quad, link 1
      {0x000 | 2 | keep, {5, 5, 7}},                         // link 0: rejected, still linked
      {0x300 | 3 | keep | near, {900, 10, 2, 900, -10, 2}},  // crosses the window's right edge
      {0x200 | 2 | keep | 0xC00, {-30, -30, 5}},             // link 2, the farthest depth
  };
  struct cas {
    const char* name;
    std::vector<uint32_t> before;  // words the raster already holds
    uint32_t at;                   // where the direct data starts in buffer RAM
  };
  const cas cases[] = {
      {"between commands", {}, 0x100},
      {"a polygon command half received", {1, 0x800010, 0x800100, fbits(1) >> 8, 0}, 0x100},
      {"a polygon command at its second word", {1, 0x800010}, 0x100},
      // The triangle takes the first 4 words; the first attribute then
      // arrives as its polygon's last word.
      {"a triangle received up to its luma word",
       {1, 0x800010, 0x800100, 0, 0, fbits(5) >> 8, fbits(1) >> 8, 0, fbits(5) >> 8, 0x20306, 90 << 15},
       0x100},
      {"a table write in progress", {4, 0x800200, 7}, 0x100},
      {"the last quad cut by the end of buffer RAM", {}, 0x8000 - 40},
  };
  for (const cas& c : cases) {
    SCOPED_TRACE(c.name);
    fake_board b, rb;
    auto v = make_video(b), ref = make_video(rb);
    // The words of the direct data command as they are in buffer RAM.
    std::vector<uint32_t> cmd = {2u << 23, 0x800010, 0x800100};
    // A's y read as an attribute is a triangle's.
    for (float f : {10.0f, std::bit_cast<float>(0x3F800200u), 8.0f, 0.0f, 10.0f, 8.0f}) cmd.push_back(fbits(f));
    for (const rec& r : recs) {
      cmd.push_back(r.attr);
      cmd.push_back((uint32_t(90) << 15) << 8);
      cmd.push_back(fbits(1.5f));
      for (float f : r.verts) cmd.push_back(fbits(f));
    }
    cmd.push_back(0);
    // The command twice: a raster left in the middle of something is in
    // step again by the second.
    cmd.insert(cmd.end(), cmd.begin(), cmd.end());
    // What the geometrizer pushes for them, read as buffer RAM holds them.
    auto word = [&](size_t i) { return c.at + i < 0x8000 ? cmd[i] : 0u; };
    std::vector<uint32_t> pushed;
    for (size_t i = 0; i < cmd.size() && c.at + i < 0x8000;) {
      pushed.insert(pushed.end(), {1, word(i + 1), word(i + 2)});
      i += 3;
      for (int k = 0; k < 6; ++k) pushed.push_back(word(i++) >> 8);
      while (c.at + i < 0x8000 && (word(i) & 3) != 0) {
        const uint32_t a = word(i++);
        pushed.push_back(a & 0xFFFFFF);
        for (int k = 0; k < ((a & 1) ? 8 : 5); ++k) pushed.push_back(word(i++) >> 8);
      }
      pushed.push_back(0);
      ++i;
    }
    if (c.at + cmd.size() < 0x8000) pushed.push_back(0xFF000000u);

    // A first frame sets the window and the z-sort reference; the raster
    // is then given the words it is left holding; the second frame walks
    // the direct data.
    v->tesk2_3d_zclip_w(0xFF);
    ref->tesk2_3d_zclip_w(0xFF);
    list_builder(b.buffer).window(0, 0, 495, 383, 248, 192).op(8).f(4.0f).end();
    v->geo_parse();
    for (uint32_t w : c.before) tesk2_video::tesk2_3d_push(v->raster.get(), w);
    b.buffer[0] = 0x80000000u | (c.at * 4);
    for (size_t k = 0; k < cmd.size() && c.at + k < 0x8000; ++k) b.buffer[c.at + k] = cmd[k];
    if (c.at + cmd.size() < 0x8000) b.buffer[c.at + cmd.size()] = 15u << 23;
    v->geo_parse();
    tesk2_video::raster_state& r = *ref->raster;
    auto pack = [](int x, int y) { return (uint32_t(x) & 0xFFF) << 12 | (uint32_t(y) & 0xFFF); };
    for (uint32_t w : {3u, pack(0, 0), pack(495, 383), pack(248, 192), pack(248, 192), pack(248, 192), pack(248, 192),
                       8u, fbits(4.0f) >> 8, 0xFF000000u})
      tesk2_video::tesk2_3d_push(&r, w);
    for (uint32_t w : c.before) tesk2_video::tesk2_3d_push(&r, w);
    tesk2_video::render_frame_start(&r);
    for (uint32_t w : pushed) tesk2_video::tesk2_3d_push(&r, w);

    const tesk2_video::raster_state& g = *v->raster;
    ASSERT_EQ(g.polygon_count, r.polygon_count);
    EXPECT_GT(r.polygon_count, 0u);
    EXPECT_EQ(fbits(g.last_z), fbits(r.last_z));
    EXPECT_EQ(g.command, r.command);
    EXPECT_EQ(g.command_index, r.command_index);
    EXPECT_EQ(0, std::memcmp(g.command_buffer, r.command_buffer, sizeof g.command_buffer));
    for (uint32_t n = 0; n < r.polygon_count; ++n) {
      const poly &x = g.polygons[n], &y = r.polygons[n];
      ASSERT_EQ(x.count, y.count) << n;
      EXPECT_EQ(0, std::memcmp(x.v, y.v, sizeof(float) * 6 * x.count)) << n;
      EXPECT_EQ(x.key, y.key) << n;
      EXPECT_EQ(0, std::memcmp(x.texheader, y.texheader, sizeof x.texheader)) << n;
      EXPECT_EQ(x.luma, y.luma) << n;
      EXPECT_EQ(x.texlod, y.texlod) << n;
    }
  }
}

TEST(DepthKey, Cases) {
  struct cas {
    float z, adjust;
    uint16_t key;
  };
  const cas cases[] = {
      {1.0f, 1.0f, 0x1000},
      {1.5f, 1.0f, 0x1800},
      {1e10f, 1.0f, 0xFFFF},
      {-1.0f, 1.0f, 0},
      {0.5f, 1.0f, 0x800},
      {std::ldexp(1.0f, -13), 1.0f, 0},
      {std::bit_cast<float>(0x3FFFFFFFu), 1.0f, 0x2000},
      {4.0f, 2.0f, 0x2000},
      {std::ldexp(1.0f, 15), 1.0f, 0xFFFF},
      {std::ldexp(1.0f, 14), 1.0f, 0xF000},
  };
  for (const cas& c : cases) EXPECT_EQ(tesk2_video::depth_key(c.z, c.adjust), c.key) << c.z;
}

TEST_F(PushTest, DrawingOrderWindowsThenKeysThenNewestFirst) {
  list.op(8).f(1.0f);
  // Window 0: polygons at depth 5 (twice) and 3; window 1: depth 9.
  direct({{0, 0, 5}, {1, 0, 5}}, {{0x300 | 2 | 0x20000 | 0x400, {0, 1, 5}},
                                  {0x300 | 2 | 0x20000 | 0x400, {0, 2, 5}},
                                  {0x300 | 2 | 0x20000 | 0x400, {0, 3, 3}}});
  list.window(-1000, -1000, 2000, 2000, 0, 0);
  direct({{0, 0, 9}, {1, 0, 9}}, {{0x300 | 2 | 0x20000 | 0x400, {0, 4, 9}}});
  list.end();
  video->tesk2_3d_zclip_w(0xFF);
  parse();
  ASSERT_EQ(raster().polygon_count, 4u);
  std::vector<tesk2_video::drawn_poly> drawn;
  video->build_drawn(video->raster.get(), drawn);
  ASSERT_EQ(drawn.size(), 4u);
  // Identify each polygon by its P vertex's eye y (projected y = 384 - y/z).
  auto eye_y = [](const tesk2_video::drawn_poly& d) { return d.verts[2].y; };
  EXPECT_FLOAT_EQ(eye_y(drawn[0]), 384 - 4.0f / 9);  // the later window first
  EXPECT_FLOAT_EQ(eye_y(drawn[1]), 384 - 3.0f / 3);  // nearer key
  EXPECT_FLOAT_EQ(eye_y(drawn[2]), 384 - 2.0f / 5);  // same key: pushed later first
  EXPECT_FLOAT_EQ(eye_y(drawn[3]), 384 - 1.0f / 5);
}

TEST_F(GeoTest, TintOfABodyPart) {
  video->tint_class = 0;
  video->tint_count = 5;
  auto tints = [&](int64_t age) {
    video->tint_age = age;
    std::string s;
    for (uint32_t i = 0; i < 5; ++i) s += char('0' + video->build_tint(i));
    return s;
  };
  EXPECT_EQ(tints(0), "21111");
  EXPECT_EQ(tints(12), "33332");
  EXPECT_EQ(tints(53), "00000");
}

TEST_F(GeoTest, KeptStatesRingOfForty) {
  for (uint64_t k = 1; k <= 41; ++k) {
    video->geo->matrix[0] = float(k);
    video->keep_geo(k);
  }
  video->geo->matrix[0] = -1;
  EXPECT_FALSE(video->restore_geo(1));  // overwritten by the 41st
  EXPECT_FALSE(video->restore_geo(999));
  EXPECT_EQ(video->geo->matrix[0], -1);
  EXPECT_TRUE(video->restore_geo(2));
  EXPECT_EQ(video->geo->matrix[0], 2);
  EXPECT_TRUE(video->restore_geo(41));
  EXPECT_EQ(video->geo->matrix[0], 41);
  video->power_on();
  EXPECT_FALSE(video->restore_geo(41));
}

TEST_F(GeoTest, KeptStatesBringBackTheTablesWhateverWasWrittenSince) {
  // Each list writes polygon RAM banks 0 and 1, a texture point word and
  // a logarithm byte; a kept state copies only the tables written since
  // the last keep, and a restore only those not already as kept.
  auto frame = [&](uint32_t v) {
    list_builder l(board.buffer);
    l.op(5).w(0).w(1).w(v).op(5).w(0x1000003).w(1).w(v + 1);
    l.op(4).w(0x800010).w(1).w(v + 2).op(4).w(5).w(1).w(v + 3).end();
    video->geo_parse();
  };
  auto tables = [&] {
    return std::vector<uint32_t>{video->geo->polygon_ram[0][0], video->geo->polygon_ram[1][3],
                                 video->raster->point_ram[0x10], video->raster->log_ram[5]};
  };
  const std::vector<uint32_t> a{100, 101, 102, 103}, b{200, 201, 202, 203};
  frame(100);
  ASSERT_EQ(tables(), a);
  video->keep_geo(1);
  frame(200);
  video->keep_geo(2);
  ASSERT_TRUE(video->restore_geo(1));
  EXPECT_EQ(tables(), a);
  video->keep_geo(3);  // nothing written since the restore
  ASSERT_TRUE(video->restore_geo(2));
  EXPECT_EQ(tables(), b);
  ASSERT_TRUE(video->restore_geo(3));
  EXPECT_EQ(tables(), a);
  frame(50);  // written after the restore: the tables' contents are no longer the kept ones
  ASSERT_TRUE(video->restore_geo(3));
  EXPECT_EQ(tables(), a);
  frame(60);
  video->keep_geo(4);
  ASSERT_TRUE(video->restore_geo(1));
  EXPECT_EQ(tables(), a);
  ASSERT_TRUE(video->restore_geo(4));
  EXPECT_EQ(tables(), (std::vector<uint32_t>{60, 61, 62, 63}));
}

TEST_F(GeoTest, ObjectAtTheEndOfItsBankAndOpcodeAliases) {
  video->geo->polygon_ram[0][0x7FFE] = fbits(1.0f);
  list.identity(0, 0, 10).op(17).w(0).w(0).w(0x7FFE).w(0).end();  // count 0: read to the end
  parse();
  EXPECT_EQ(raster().polygon_count, 0u);
  EXPECT_EQ(raster().command, 0u);
  // Opcode 18 pushes 0x11, a polygon command, like opcode 2.
  fake_board b;
  auto v = make_video(b);
  list_builder l(b.buffer);
  l.op(18).w(0x800010).w(0x800100);
  for (float f : {0.0f, 0.0f, 10.0f, 1.0f, 0.0f, 10.0f}) l.f(f);
  l.w(0x300 | 2 | 0x20000).w(0).f(1).f(0).f(1).f(10).w(0).end();
  v->tesk2_3d_zclip_w(0xFF);
  v->geo_parse();
  EXPECT_EQ(v->raster->polygon_count, 1u);
}

TEST_F(GeoTest, NonFiniteVerticesAreCarriedWithoutFaults) {
  float inf = std::numeric_limits<float>::infinity();
  list.identity().focal(1, 1).light(0, 0, 1);
  object_data({{inf, 0, 10}, {NAN, 0, 10}}, {{NAN, NAN, NAN, 1e38f, -1e38f, 10, 0, 0, 0}}, {0x300 | 2 | 0x20000});
  object();
  list.end();
  video->tesk2_3d_zclip_w(0xFF);
  parse();
  std::vector<tesk2_video::drawn_poly> drawn;
  video->build_drawn(video->raster.get(), drawn);
  for (auto& d : drawn) {
    bitmap_rgb32 bm(512, 512);
    video->renderer->target = &bm;
    video->renderer->draw(d, 1, rectangle(0, 511, 0, 383));
    video->renderer->target = &video->renderer->own_picture;
  }
  SUCCEED();
}

}  // namespace
