// The look of the picture in the window: arcade-monitor colours, brightness
// and gamma (the colour pass) and the dark lines and stripes of the screen
// glass drawn over the picture.
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class colour_shader;

struct crt_colour_preset {
  const char* name;
  float gamma;    // 0: the sRGB curve
  float m[3][3];  // on linear red, green, blue; rows give output red, green, blue
};

// By crt_colours; any value outside 0..5 counts as 0.
const crt_colour_preset& crt_preset(int crt_colours);

// The colour transform's values: rows of e M with the decoding gamma g in u[0][3].
struct colour_uniforms {
  float u[3][4];
};
colour_uniforms colour_uniform_block(int crt_colours, int brightness, int gamma);

inline bool colours_neutral(int crt_colours, int brightness, int gamma) {
  return crt_colours <= 0 && brightness == 100 && gamma == 100;
}

// Draws the whole texture scaled into `to` (the render target's whole
// area when null). A linearly scaled texture keeps its edges: SDL 3.2's
// GPU renderer samples a clamped texture as a repeating one, so there the
// source stops half a texel inside, and the picture's top row never takes
// its bottom row's colour (nor left and right).
void draw_scaled(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* to);

// The transform (decode, 3 x 3 on linear light, sRGB encode) is applied to
// the picture's pixels before they reach the texture: SDL 3.2 lacks the GPU
// render state that would put a fragment shader under SDL_RenderTexture. On
// SDL's GPU renderer the colour shader does it on the renderer's device;
// elsewhere the CPU does the same sums with tables. Neutral settings leave
// it off and cost nothing.
class colour_pass {
 public:
  colour_pass();
  ~colour_pass();
  colour_pass(const colour_pass&) = delete;
  colour_pass& operator=(const colour_pass&) = delete;
  // The renderer the pictures go to: on SDL's GPU renderer the shader is
  // made when the colours are first not neutral (once per renderer; a
  // failure is logged and the tables serve).
  void use_renderer(SDL_Renderer* renderer, const std::function<void(const std::string&)>& log);
  // The shader goes (before the renderer and its device).
  void release();
  bool shader_in_use() const { return shader_ != nullptr; }
  // Takes the settings for the pictures that follow; the tables are made
  // again only when a value changed. True when the transform is on.
  bool prepare(int crt_colours, int brightness, int gamma);
  bool active() const { return active_; }
  // Transforms w pixels of each of rows [begin, end), rows pitch pixels apart, in place.
  void apply(uint32_t* pixels, int w, int begin, int end, int pitch) const;
  // The same on the worker pool.
  void apply_all(uint32_t* pixels, int w, int h, int pitch) const;
  uint32_t pixel(uint32_t argb) const;
  const colour_uniforms& uniforms() const { return u_; }
  // Draws the texture to the destination (none: the whole logical
  // presentation); true when its pixels went through the transform.
  bool operator()(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* destination) const;

 private:
  int values_[3] = {-1, -1, -1};  // the settings the tables were made for
  bool active_ = false;
  colour_uniforms u_{};
  float decode_[256] = {};
  std::vector<uint8_t> encode_;  // by linear value x (size - 1)
  void make_shader();
  std::unique_ptr<colour_shader> shader_;
  SDL_Renderer* renderer_ = nullptr;  // the one the shader is for
  bool shader_tried_ = false;
  std::function<void(const std::string&)> log_;
};

// The glass's brightness factor of window row y in a picture H rows high.
float glass_row(int y, int height, int kind, int source_height = 384);
// The glass's pixels (ARGB8888, W x H) with the gain k for the blend: 127.5
// x min(1.4, 1 / mean) for the custom blend, 255 for the multiplying one.
void glass_pixels(std::vector<uint32_t>& out, int width, int height, int kind, bool custom_blend,
                  int source_height = 384);

struct screen_glass {
  SDL_Texture* texture = nullptr;
  int w = 0, h = 0, kind = 0, source_height = 0;

  // Draws the overlay over rect (window pixels); the caller has the
  // logical presentation off.
  void draw(SDL_Renderer* renderer, const SDL_FRect& rect, int kind, int source_height = 384);
  // Draws it over the picture's rectangle with the logical presentation
  // switched off and put back; kind 1 or 2, else nothing.
  void draw_over_picture(SDL_Renderer* renderer, int kind);
  void release();
};
