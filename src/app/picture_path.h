// From the board's picture to the window: which render call makes it, into
// a locked texture or memory, pipelined (shown by the next pass) or at once,
// the upload with its downscale, the held-picture rule, the FPS text and
// the picture's draw.
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/pace.h"
#include "frame/screen_filter.h"
#include "base/bitmap.h"

class game_board;
namespace tesk2_pic {
struct picture_desc;
}
class game_menu;
struct display;

// The flags between the steps.
struct picture_handover {
  bool in_flight = false;    // started this pass, taken by the next pass's finish_picture
  bool memory_used = false;  // the in-flight picture is in the pipeline buffer
  bool pending_upload = false;
  const bitmap_rgb32* upload = nullptr;  // the bitmap of the pending upload
  bool shown_is_composition = false;
  bool composition_2d_pending = false, composition_3d_pending = false;
  bool smooth = false;
  float fraction = 1;
  int fps_count = 0;
  uint64_t fps_time = 0;
  bool fps_started = false;
};

// What a pass tells the picture step.
struct picture_pass {
  uint64_t now = 0;         // ns
  bool frame_ran = false;   // a frame ran in this pass
  bool may_show = false;    // and its picture may be shown
  bool held_back = false;   // the scene sync holds this pass's frame
  bool sync_held = false;   // its previous answer was to hold
  bool thread_ran = false;  // a frame ran on the game's thread during the last present
  bool game_held = false;   // paused, menu open, online wait
  bool menu_open = false;
  bool fast_forward = false;
  bool online = false;         // the session's frames: a match played, watched or readied
  bool window_hidden = false;  // hidden or minimised (not looked at in hidden mode)
  bool recording = false;
  bool smooth_motion = false, show_fps = false;
  double target = 0;  // the picture rate target
  double owed = 0;
  uint64_t done = 0;
  int scale = 1;  // the effective (shown) scale
  bool pipelined = false;
  bool draw_locked = false;  // the renderer may be drawn into while locked and it is asked
  int crt_colours = 0, brightness = 100, gamma = 100;
  int screen_filter = 0;
  bool redraw_held = false;                // the free camera flies through the held game: the kept picture drawn again
  std::function<void(float)> picture_due;  // told the fraction (1 for a whole frame) before a picture is made
};

// The picture path's times, ns: taking the previous pass's picture (after),
// making the picture (draw), sending it to the texture (upload) and drawing
// the texture into the window (blit).
struct picture_times {
  uint64_t after = 0, draw = 0, upload = 0, blit = 0;
};

// Copies pixels (rows pitch pixels apart) into the texture or a rectangle
// of it, through the colour transform when one is given and on;
// SDL_UpdateTexture when it can't be locked. With `copy` the pixels go
// there too, as they are, in the same pass.
bool send_rows(SDL_Texture* texture, const SDL_Rect* rect, const uint32_t* pixels, int pitch,
               const colour_pass* colours = nullptr, bitmap_rgb32* copy = nullptr);

// The picture's dark test: every 97th pixel at most 0x0C in each colour.
bool dark_picture(const bitmap_rgb32& picture);

class picture_path {
 public:
  picture_path(display& screen, game_board& board);
  ~picture_path();

  // Takes the picture in flight (now true: it becomes the one shown) or
  // drops it (now false). True when a picture was taken and is shown.
  bool finish_picture(bool now);
  // Steps 1 to 13 of a pass: take, make, upload, count.
  void step(const picture_pass& p, pace::picture_credit& credit);
  // Clears to black, draws the picture into the logical presentation
  // through the colour pass, then the screen glass over it.
  void draw();
  // The picture shown drawn again now (a setting or the texture changed):
  // the board draws it when it is the board's newest frame; when the board
  // is past it (the scene sync holds the newest back, or the game's thread
  // ran the next frame) the kept copy of the one shown goes up instead,
  // resized to the texture.
  void redraw();
  // The kept picture drawn again (the free camera moved) and handed over.
  void redraw_kept();
  // The picture shown as it went into the texture (before the colours),
  // at the texture's size; empty before the first.
  const bitmap_rgb32& shown() const { return kept_picture_; }
  // After a restart: the texture black, nothing kept or waiting.
  void restart();
  // The second texture goes (with the picture texture).
  void release_second();
  // The glass's texture and the colour pass's shader go (with the renderer).
  void release_glass() {
    glass.release();
    colours.release();
  }

  picture_handover h;
  // The GPU's paths, given by the render frame: the picture made on the GPU
  // (3D or 2D; true when it was made or put in flight), a composition in
  // flight finished (now) or dropped, and the composition target shown.
  std::function<bool(const picture_pass&)> gpu_step;
  std::function<bool(bool now)> gpu_finish;
  SDL_Texture* composition = nullptr;
  bool kept = false;  // a picture was shown since the last restart
  // The descriptions of the last picture shown and of the one in flight.
  std::shared_ptr<tesk2_pic::picture_desc> kept_desc, flight_desc;
  SDL_Texture* second = nullptr;
  bool second_locked = false;
  std::vector<uint32_t> pipeline_buffer;
  game_menu* menu = nullptr;
  uint64_t held_pictures = 0;  // pictures the scene sync held back
  uint64_t shown_pictures = 0;
  picture_times times;
  colour_pass colours;
  screen_glass glass;
  bool colours_used = false;  // the last draw's picture went through the colour transform

 private:
  // The copy of the picture shown, and the board frame it shows; it is
  // made in the passes that already walk the picture.
  bitmap_rgb32 kept_picture_;
  uint64_t kept_frame_ = 0, in_flight_frame_ = 0, upload_frame_ = 0;
  bitmap_rgb32* keep_as(int w, int h, uint64_t frame);
  // Keeps the picture in place in pixels, then puts it through the colours.
  void keep_and_colour(uint32_t* pixels, int pitch, int w, int h, uint64_t frame);
  void upload_kept();
  int screen_filter_ = 0;
  int made_with_[3] = {0, 100, 100};  // the colour settings of the texture's picture
  void* second_pixels_ = nullptr;     // the locked second texture
  int second_pitch_ = 0;              // in pixels
  void note_made(const picture_pass& p);
  bool counted_ = false;  // this pass showed a picture
  bool make_second();
  // The ways a due picture is made, tried in this order (true: made).
  bool make_on_gpu(const picture_pass& p);
  bool make_pipelined(const picture_pass& p);
  bool make_direct(const picture_pass& p);
  void make_in_memory();
  void upload(const picture_pass& p);
  void count_fps(const picture_pass& p);
  bool fits(int scale) const;
  display& screen_;
  game_board& board_;
};
