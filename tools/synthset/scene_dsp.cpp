// The geometry DSP's program. It takes commands from FIFO 0:
//   pose:  1, the turn (0x10000 a turn), then the object's translation,
//          the light, the two focal lengths, diffuse, ambient, the lod word,
//          the facing-away bit, 255, 0, 1;
//   strip: 2, the quad count n, corners A and B, then n records of P, Q,
//          the quad's normal (into the surface) and P . N.
// For a strip it sends back to FIFO 1 the transformed A and B, then per
// quad the luma word, the lod word and the transformed P and Q: eye
// coordinates with x and y times the focal lengths, ready for the 3D unit's
// direct polygon data. The turn's sine and cosine come from the sine unit.
#include "asm/dsp_asm.h"
#include "synthset/scene.h"

namespace synthset::scene {

namespace {

using namespace dsp_asm;

// RAM A (direct addresses); the light vector's y and z follow A_LX at 7 and 8.
constexpr uint32_t A_CMD = 0, A_N = 1, A_YAW = 2, A_TX = 3, A_TY = 4, A_TZ = 5, A_LX = 6, A_FX = 9, A_FY = 10,
                   A_DIFF = 11, A_AMB = 12, A_LOD = 13, A_SIGN = 14, A_MAXL = 15, A_ZERO = 16, A_SIN = 20, A_COS = 21,
                   A_S = 22 /* 10 scratch words */, A_T0 = 32, A_REC = 40, A_OUT = 56;
// RAM B (direct addresses, + 0x200 on the bus): the rows of the matrix with
// the focal lengths in, the light and translation turned back into the
// object, and a zero.
constexpr uint32_t B_R0 = 0, B_L = 9, B_T = 12, B_ZERO = 15;

struct builder {
  program p;
  void op(uint32_t w) { p.emit(w); }
  void nop_alu(uint32_t alu_op) { op(mov(B0, B0, alu_op)); }  // a late ALU op with a harmless move
  // d = a[0..2] . b[0..2]; the flags follow d.
  void dot3(uint32_t a, uint32_t b) {
    op(lab(0, 3, a, b));
    op(lab(8, 3, a + 1, b + 1));
    op(lab(13, 3, a + 2, b + 2));
    nop_alu(9);
    nop_alu(12);
  }
  // d = a[0..2] . b[0..2] + the word at t.
  void dot3_plus(uint32_t a, uint32_t b, uint32_t t) {
    op(lab(0, 3, a, b));
    op(lab(8, 3, a + 1, b + 1));
    op(lab(13, 3, a + 2, b + 2));
    op(lab(9, 3, t, B_ZERO));
    nop_alu(12);
    nop_alu(6);
  }
  // Eye coordinates of the point at a, into out..out+2.
  void transform(uint32_t a, uint32_t out) {
    for (uint32_t row = 0; row < 3; ++row) {
      dot3_plus(a, B_R0 + 3 * row, A_T0 + row);
      op(st_int(D, out + row));
    }
  }
  void mul(uint32_t dst, uint32_t x, uint32_t y) {
    op(ld_int(A, x));
    op(ld_int(B, y));
    nop_alu(8);
    op(st_int(P, dst));
  }
  // dst = x1 y1 + x2 y2 (or - with subtract).
  void mul_add(uint32_t dst, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, bool subtract) {
    op(ld_int(A, x1));
    op(ld_int(B, y1));
    nop_alu(8);
    op(ld_int(A, x2));
    op(ld_int(B, y2));
    nop_alu(13);
    nop_alu(subtract ? 10 : 12);
    op(st_int(D, dst));
  }
  void copy(uint32_t dst, uint32_t src) {
    op(ld_int(D, src));
    op(st_int(D, dst));
  }
  void copy_to_b(uint32_t dst_b, uint32_t src_a) { op(ldmv(0, 3, dst_b, src_a)); }
  void pop(uint32_t at, uint32_t n) {
    op(ldi(X1, at));
    op(rep(n));
    op(st_int(IO | 1, post_x(1)));
  }
  void push(uint32_t at, uint32_t n) {
    op(ldi(X1, at));
    op(rep(n));
    op(ld_int(IO | 2, post_x(1)));
  }
};

}  // namespace

std::vector<uint32_t> dsp_program() {
  builder b;
  program& p = b.p;
  b.op(set_mode(6));  // float to integer toward zero
  b.op(ldi(SHIFT, 23));

  p.label("main");
  b.op(st_int(IO | 1, A_CMD));
  b.op(ld_int(D, A_CMD));
  b.op(ldi(A, 1));
  b.op(alu(27));
  p.branch(C_ZERO, "pose");
  b.op(ldi(A, 1));
  b.op(alu(27));
  p.branch(C_ZERO, "strip");
  p.branch(C_ALWAYS, "main");

  // ---- pose
  p.label("pose");
  b.pop(A_YAW, 16);
  b.op(ld_int(D, A_YAW));
  b.op(st_ext(D, direct(0x20)));
  b.op(ld_ext(D, direct(0x20)));
  b.op(st_int(D, A_SIN));
  b.op(ld_ext(D, direct(0x21)));
  b.op(st_int(D, A_COS));
  // Rows: fx (c, 0, s), fy (0, 1, 0), (-s, 0, c).
  const uint32_t S = A_S;
  b.mul(S + 0, A_FX, A_COS);
  b.copy(S + 1, A_ZERO);
  b.mul(S + 2, A_FX, A_SIN);
  b.copy(S + 3, A_ZERO);
  b.copy(S + 4, A_FY);
  b.copy(S + 5, A_ZERO);
  b.op(ld_int(D, A_SIN));
  b.nop_alu(17);
  b.op(st_int(D, S + 6));
  b.copy(S + 7, A_ZERO);
  b.copy(S + 8, A_COS);
  for (uint32_t i = 0; i < 9; ++i) b.copy_to_b(B_R0 + i, S + i);
  // Translations of the rows.
  b.mul(A_T0 + 0, A_FX, A_TX);
  b.mul(A_T0 + 1, A_FY, A_TY);
  b.copy(A_T0 + 2, A_TZ);
  // Light and translation in the object: (c x - s z, y, s x + c z).
  for (uint32_t v : {A_LX, A_TX}) {
    b.mul_add(S + 0, A_COS, v, A_SIN, v + 2, true);
    b.copy(S + 1, v + 1);
    b.mul_add(S + 2, A_SIN, v, A_COS, v + 2, false);
    const uint32_t dst = v == A_LX ? B_L : B_T;
    for (uint32_t i = 0; i < 3; ++i) b.copy_to_b(dst + i, S + i);
  }
  b.copy_to_b(B_ZERO, A_ZERO);
  b.copy(A_OUT + 1, A_LOD);
  p.branch(C_ALWAYS, "main");

  // ---- strip
  p.label("strip");
  b.op(st_int(IO | 1, A_N));
  for (int corner = 0; corner < 2; ++corner) {
    b.pop(A_REC, 3);
    b.transform(A_REC, A_OUT + 2);
    b.push(A_OUT + 2, 3);
  }
  b.op(ld_int(C0, A_N));
  p.label("quad");
  b.pop(A_REC, 10);
  // Facing: P' . N' = P . N + (R^T T) . N; facing away sends only the bit.
  b.dot3_plus(A_REC + 6, B_T, A_REC + 9);
  p.branch(C_NOT_NEG, "front");
  b.copy(A_OUT, A_SIGN);
  p.branch(C_ALWAYS, "corners");
  p.label("front");
  // Luma: min(255, max(0, N . L) diffuse + ambient), in bits 23-30.
  b.dot3(A_REC + 6, B_L);
  p.branch(C_NOT_NEG, "lit");
  b.op(ldi(D, 0));
  p.label("lit");
  b.op(mov(A, D));
  b.op(ld_int(B, A_DIFF));
  b.nop_alu(8);
  b.op(ld_int(A, A_AMB));
  b.nop_alu(13);
  b.nop_alu(6);
  b.op(ld_int(A, A_MAXL));
  b.nop_alu(5);
  p.branch(C_NOT_NEG, "bright");
  p.label("luma");
  b.op(alu(15));
  b.op(alu(23));
  b.op(st_int(D, A_OUT));
  p.branch(C_ALWAYS, "corners");
  p.label("bright");
  b.op(ld_int(D, A_MAXL));
  p.branch(C_ALWAYS, "luma");
  p.label("corners");
  b.transform(A_REC, A_OUT + 2);
  b.transform(A_REC + 3, A_OUT + 5);
  b.push(A_OUT, result_words);
  p.branch(C_C0, "quad");
  p.branch(C_ALWAYS, "main");
  return p.finish();
}

}  // namespace synthset::scene
