// ui_sprites OUT_DIR PNG...: packs 48x36 flag images (file names "xx.png") into
// OUT_DIR/flags.png, 16 to a row, writes OUT_DIR/flags.rcss with one sprite per
// flag, and draws OUT_DIR/check.bmp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ui_sprites OUT_DIR PNG...\n");
    return 2;
  }
  std::string out = argv[1];
  const int fw = 48, fh = 36, cols = 16;
  int n = argc - 2;
  // Rounds up: 16 flags take one row, 17 take two.
  int rows = (n + cols - 1) / cols;
  // With no images the sheet still gets one empty row, as a picture of height 0 could not be
  // written.
  int W = cols * fw, H = std::max(1, rows) * fh;
  // Zeros are transparent, which is what shows wherever no flag is copied.
  std::vector<unsigned char> sheet(std::size_t(W) * H * 4, 0);
  std::string css = "@spritesheet flags {\n    src: flags.png;\n    resolution: 2x;\n";
  for (int i = 0; i < n; ++i) {
    std::string path = argv[i + 2];
    std::string base = path.substr(path.find_last_of('/') + 1);
    // The sprite's name is the file name up to its first dot, so two inputs of the same name in
    // different folders would give the same sprite name.
    std::string code = base.substr(0, base.find('.'));
    int w, h, c;
    // Asks for 4 channels whatever the file holds, so the copy below can count on RGBA.
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &c, 4);
    if (!px) {
      std::fprintf(stderr, "ui_sprites: cannot read %s\n", path.c_str());
      return 1;
    }
    // Image 17 goes to column 1 of row 1, that is x 48, y 36.
    int x0 = (i % cols) * fw, y0 = (i / cols) * fh;
    // Nothing is scaled: a larger image loses its right and bottom parts, and a smaller one leaves
    // the rest of its cell transparent.
    for (int y = 0; y < std::min(h, fh); ++y)
      for (int x = 0; x < std::min(w, fw); ++x)
        for (int k = 0; k < 4; ++k)
          sheet[(std::size_t(y0 + y) * W + x0 + x) * 4 + k] = px[(std::size_t(y) * w + x) * 4 + k];
    stbi_image_free(px);
    css += "    flag-" + code + ": " + std::to_string(x0) + "px " + std::to_string(y0) + "px " + std::to_string(fw) +
           "px " + std::to_string(fh) + "px;\n";
  }
  css += "}\n";
  if (!stbi_write_png((out + "/flags.png").c_str(), W, H, 4, sheet.data(), W * 4)) return 1;
  FILE* f = std::fopen((out + "/flags.rcss").c_str(), "wb");
  if (!f) return 1;
  std::fwrite(css.data(), 1, css.size(), f);
  std::fclose(f);
  // check mark: two strokes, anti-aliased by distance
  const int S = 32;
  std::vector<unsigned char> check(S * S * 4, 0);
  auto dist = [](float px, float py, float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay;
    // How far along the stroke the nearest point lies. Clamping to 0 and 1 keeps it between the
    // ends, which makes them round. The two ends must differ, or this divides by zero.
    float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    float qx = ax + t * dx - px, qy = ay + t * dy - py;
    return std::sqrt(qx * qx + qy * qy);
  };
  for (int y = 0; y < S; ++y)
    for (int x = 0; x < S; ++x) {
      // Measured from the middle of the pixel.
      float px = x + 0.5f, py = y + 0.5f;
      // The nearer stroke counts. Both share the point (13, 24), so they join without a gap.
      float d = std::min(dist(px, py, 6, 17, 13, 24), dist(px, py, 13, 24, 26, 8));
      // Solid up to 2 pixels from the stroke's line and gone at 3: a distance of 2.4 gives 0.6, an
      // alpha of 153.
      float a = std::clamp(3.0f - d, 0.0f, 1.0f);
      unsigned char* p = &check[(std::size_t(y) * S + x) * 4];
      // The colour is white even where alpha is 0, so blended edges don't darken.
      p[0] = p[1] = p[2] = 255;
      p[3] = (unsigned char)std::lround(a * 255);
    }
  if (!stbi_write_bmp((out + "/check.bmp").c_str(), S, S, 4, check.data())) return 1;
  return 0;
}
