// Shared by the first board's 3D programs: the records the host fills and
// the layout of the board memories' copy.
//
// A program includes this file first, declares its buffers with these
// records, then includes rules.glsl.

const uint F_CHECKER = 1u, F_TEXTURED = 2u, F_TRANSLUCENT = 4u, F_SHEET1 = 8u, F_SPANS = 16u, F_AT_ONCE = 32u;
const int INT_MAX = 0x7FFFFFFF;
const int INT_MIN = -INT_MAX - 1;

// Word offsets in the memories' copy.
const uint TEX1 = 0x80000u, LUMA = 0x100000u, XLAT = 0x102000u, GAMMA = 0x105000u, LOG2 = 0x105040u;

struct pinfo {
  uint flags, colour, pal, lumabase, luma;
  int texlod;
  uint texw, texh, texx, texy, wrapx, wrapy, mirrorx, mirrory, utex, utexminlod, utexx, utexy;
  int max_level;
  uint n;
  int clipx, clipx1, y0;
  uint rowbase, ckbase, ckstride;
};

struct pverts {
  float x[8];
  float y[8];
  float p[24];  // 1/z, u/z, v/z of each vertex
};

struct rowrec {
  int sx, stop;
  float d0, d1, d2;
};

