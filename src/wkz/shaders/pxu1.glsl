// What the PXU1 drawing kernels share: the pass parameters, the command
// records, VRAM reads and the framebuffer writes. The kernel declares V
// (VRAM words), CMD (command words) before including this file.

layout(set = 2, binding = 0) uniform Params {
  int scale, scale_m1, fb_width, fb_height, col_limit, row_limit;
  uint bpp8, eos, quirks, first, last, batch_aux;
  int margin_px, margin;
  uint hw, batch_from, count, stamp, mode, hw_count;
} P;

// Word offsets of a command record (68 words).
const int C_TYPE = 0, C_FLAGS = 1, C_WORK_BASE = 2, C_ROWS = 3, C_CTRL = 4, C_PMOD = 5, C_COLR = 6, C_SRCA = 7,
          C_WIDTH = 8, C_HEIGHT = 9, C_DIR = 10, C_CLIP = 12, C_UCLIP = 16, C_SX0 = 20, C_SY0 = 21, C_CX0 = 22,
          C_CX1 = 23, C_CY0 = 24, C_SPAN_FIRST = 25, C_SPAN_COUNT = 26, C_SHADE_FIRST = 27, C_SHADE_LINE0 = 28,
          C_SHADE_LINES = 29, C_LINE0 = 30, C_CUT_BASE = 31, C_HWBITS = 32, C_CMODE = 33, C_TEX_WORD = 34,
          C_BANK = 35, C_LUT = 36, C_VX = 44, C_VY = 48, C_VCOL = 52, C_HW_LEN = 56, C_TEX_W = 57, C_TEX_H = 58,
          C_V_START = 59, C_V_END = 60, C_ROW_WORDS = 61, C_LINE_SCALE = 62, C_HWLINE_FIRST = 63, C_CHUNKS = 64,
          C_ITEM_BASE = 65, C_LIGHT = 66, C_WORDS = 68;

const uint F_UNTEXTURED = 1u, F_PLAIN = 2u, F_OUTSIDE = 4u, F_SHADE_LINES = 8u, F_TEXTURED = 16u, F_DRAWN = 32u,
           F_QUAD = 64u, F_HFLIP = 128u, F_END_CODES = 256u, F_SHARP = 512u, F_EDGE_AA = 1024u,
           F_SOLID_SHADOW = 2048u, F_LIT = 4096u;

bool quirk(int n) { return ((P.quirks >> uint(n)) & 1u) != 0u; }

uint cmd_u(int c, int field) {
  int i = c * C_WORDS + field;
  return i >= 0 && i < CMD.length() ? CMD[i] : 0u;
}
int cmd_i(int c, int field) { return int(cmd_u(c, field)); }
int command_count() { return CMD.length() / C_WORDS; }

// VRAM byte at a (taken modulo 512 KiB) and big-endian words.
uint vram_byte(uint a) {
  a &= 0x7FFFFu;
  int i = int(a >> 2);
  uint w = i < V.length() ? V[i] : 0u;
  return (w >> ((a & 3u) * 8u)) & 0xFFu;
}
uint vram_word(uint a) { return vram_byte(a) << 8 | vram_byte(a + 1u); }

// The invocation's index over the dispatch grid of 64-wide groups.
uint linear_index() { return gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * gl_NumWorkGroups.x * 64u; }

// The command of the batch [first, last) whose base (work_base or item_base)
// is the last one at or below n.
int find_command(uint n, int field) {
  int lo = int(P.first), hi = int(P.last) - 1;
  while (lo < hi) {
    int mid = (lo + hi + 1) / 2;
    if (cmd_u(mid, field) <= n)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}
