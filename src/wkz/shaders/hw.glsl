// Pieces of the hardware drawing model: the gouraud stepper (a 15-bit colour
// stepped with an error term per channel) and the scaled offset of texel
// positions at render scales above 1.

struct gouraud {
  uint current;
  int whole;
  int inc[3], adjust[3], err[3], unit[3];
};

gouraud gouraud_start(uint a, uint b, int k) {
  gouraud g;
  g.current = a & 0x7FFFu;
  g.whole = 0;
  for (int c = 0; c < 3; ++c) {
    int shift = 5 * c;
    int d = int((b >> uint(shift)) & 31u) - int((a >> uint(shift)) & 31u);
    int ad = abs(d);
    int u = d < 0 ? -(1 << shift) : (1 << shift);
    g.unit[c] = u;
    int h;
    if (ad < k) {
      g.inc[c] = 2 * ad;
      g.adjust[c] = 2 * k - 2;
      h = (d < 0 ? 1 : 0) - k;
      if (h >= 0) {
        g.current = uint(int(g.current) + u);
        h -= g.adjust[c];
      }
      if (g.inc[c] >= g.adjust[c]) {
        g.whole += u;
        g.inc[c] -= g.adjust[c];
      }
    } else {
      g.inc[c] = 2 * ad + 2;
      g.adjust[c] = 2 * k;
      h = (d < 0 ? -1 : 0) + ad + 1 - 2 * k;
      for (int guard = 0; h >= 0 && guard < 64; ++guard) {
        g.current = uint(int(g.current) + u);
        h -= g.adjust[c];
      }
      for (int guard = 0; g.inc[c] >= g.adjust[c] && guard < 64; ++guard) {
        g.whole += u;
        g.inc[c] -= g.adjust[c];
      }
    }
    g.err[c] = -h - 1;
  }
  return g;
}

void gouraud_step(inout gouraud g) {
  int sum = g.whole;
  for (int c = 0; c < 3; ++c) {
    g.err[c] -= g.inc[c];
    if (g.err[c] < 0) {
      g.err[c] += g.adjust[c];
      sum += g.unit[c];
    }
  }
  g.current = uint(int(g.current) + sum);
}

// Position i of P positions spread over a range of D at render scale s > 1.
int scaled_offset(int i, int Pn, int D, int s) {
  if (D == 0) return 0;
  if (s * D >= Pn) return min(D, ((2 * i + 1) * (D + 1)) / (2 * Pn));
  if ((2 * i + 1 - s) * D > 0 && Pn > s) return min(D, (2 * (2 * i + 1 - s) * D + 2 * (Pn - s) - 1) / (4 * (Pn - s)));
  return 0;
}
