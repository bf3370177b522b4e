// Rows of 3D polygons (type 4 records): the span of a row between the four
// edge functions, and the perspective-correct attributes of a pixel. The
// kernel declares PL (the v1poly floats) before including this file.

const int POLY_WORDS = 56;

float poly_f(int p, int k) {
  int i = p * POLY_WORDS + k;
  return i >= 0 && i < PL.length() ? PL[i] : 0.0;
}

// The columns [x0, x1] of row r within [xa, xb]; false when empty.
bool poly_row(int p, int r, float xa, float xb, out int x0, out int x1) {
  precise float ox = poly_f(p, 0), oy = poly_f(p, 1);
  precise float yr = float(r) + 0.5 - oy;
  precise float start = max(poly_f(p, 2), xa) + 0.5 - ox;
  precise float end = min(poly_f(p, 3), xb) + 0.5 - ox;
  for (int k = 0; k < 4; ++k) {
    float a = poly_f(p, 4 + k), b = poly_f(p, 8 + k), c = poly_f(p, 12 + k);
    precise float q = b * yr + c;
    if (a > 0.0) {
      precise float v = -q / a;
      start = max(start, v);
    } else if (a < 0.0) {
      precise float v = -q / a;
      end = min(end, v);
    } else if (q < 0.0) {
      return false;
    }
  }
  if (start > end) return false;
  precise float s0 = start + ox - 0.5, s1 = end + ox - 0.5;
  x0 = int(ceil(s0));
  x1 = int(floor(s1));
  return x0 <= x1;
}

// The six attributes at pixel (x, r): w-divided u, v and three channels,
// and the triangle's base word (for the gradients).
void poly_attributes(int p, int x, int r, out float attr[6], out int tri) {
  precise float xr = float(x) + 0.5 - poly_f(p, 0), yr = float(r) + 0.5 - poly_f(p, 1);
  precise float sv = poly_f(p, 16) * xr + poly_f(p, 17) * yr + poly_f(p, 18);
  tri = sv >= 0.0 ? 20 : 38;
  for (int j = 0; j < 6; ++j) {
    precise float v = poly_f(p, tri + 3 * j) * xr + poly_f(p, tri + 3 * j + 1) * yr + poly_f(p, tri + 3 * j + 2);
    attr[j] = v;
  }
  precise float w = 1.0 / max(attr[0], 1e-30);
  for (int j = 1; j < 6; ++j) {
    precise float v = attr[j] * w;
    attr[j] = v;
  }
  attr[0] = w;
}
