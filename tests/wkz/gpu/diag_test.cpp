#include <gtest/gtest.h>
#include "compare.h"
#include "fixture.h"
TEST(diag, poly) {
  for (uint16_t mode : {0x00C3, 0x00C2, 0x00C0})
  for (int scale : {1, 2}) {
    wkz_test::vram v;
    wkz_test::cmd c; c.control = 4; c.draw_mode = mode; c.colour = 0x03E0;
    c.xa = 100; c.ya = 60; c.xb = 180; c.yb = 70; c.xc = 160; c.yc = 150; c.xd = 90; c.yd = 140;
    v.put(0, c); v.put16(32, 0x8000);
    wkz::frame_packet p;
    p.pxu2_regs.assign(256, 0); p.pxu2_regs[0] = 0x8000;
    wkz::pxu1_event er; er.kind = wkz::pxu1_event::erase; er.framebuffer = 1; er.erase_bottom_right = 0x50DF;
    p.events.push_back(er);
    p.events.push_back(wkz_test::draw_event(v, 1));
    wkz_test::run_both(false, scale, 4.0/3.0, {p});
    wkz::gpu_renderer& g = wkz_test::shared_renderer(false);
    wkz::renderer cr(scale, wkz::tarv_quirks::all(false));
    cr.apply(p, true);
    auto a = g.read_framebuffer(1);
    auto& b = cr.pxu1().framebuffers[1];
    size_t n = 0, nz = 0; int maxg = -1, maxc = -1; for (size_t i = 0; i < b.size(); ++i) { int y = int(i / (512*scale)); if (a[i] & 0xFFFF) maxg = std::max(maxg, y); if (b[i]) maxc = std::max(maxc, y); } printf(" max rows gpu %d cpu %d\n", maxg, maxc);
    for (size_t i = 0; i < b.size(); ++i) { if ((a[i] & 0xFFFF) != b[i] && n < 6) printf("  x %zu y %zu gpu %x stamp %u cpu %x\n", i % (512*scale), i / (512*scale), a[i]&0xFFFF, a[i]>>16, b[i]); n += (a[i] & 0xFFFF) != b[i]; nz += b[i] != 0; }
    printf("mode %x scale %d: %zu differ of %zu drawn\n", mode, scale, n, nz);
  }
}
