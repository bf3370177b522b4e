/*
 * Adapts a tesk2a board to the interface the menu pages work with. The adapter holds a reference,
 * so the board has to outlive it. Calls are forwarded at once with no state kept here; the picture
 * settings are dropped while the board has no picture object.
 */
#include "app/pages_board_tesk2a.h"

#include <algorithm>

#include "tesk2/tesk2a.h"
#include "tesk2/video/picture.h"

namespace {

class tesk2_pages final : public pages_board {
 public:
  explicit tesk2_pages(tesk2a& b) : b_(b) {}

  int assignment(int row) const override {
    // Seven rows, 0 to 6; any other row gives -1 here and false in set_assignment, before
    // game_assignment sees it.
    if (row < 0 || row > 6) return -1;
    return b_.assignment(tesk2a::game_assignment(row));
  }
  bool set_assignment(int row, int value) override {
    if (row < 0 || row > 6) return false;
    return b_.set_assignment(tesk2a::game_assignment(row), value);
  }
  bool set_ring_width(int width) override { return b_.set_ring_width(width); }
  void set_volumes(float music, float effects) override { b_.set_volumes(music, effects); }
  // A negative gain becomes 0.
  void set_output_gain(float gain) override { b_.master_volume = std::max(gain, 0.0f); }
  void set_hide_hud(bool hide) override {
    if (b_.pic) b_.pic->hud_switch = hide ? 1 : 0;
  }
  void set_background_filter(bool on) override {
    if (b_.pic) b_.pic->background_filter = on ? 1 : 0;
  }
  // Without a picture object the width is 0 and the scale below is 1.
  int side_width() const override { return b_.pic ? b_.pic->ext() : 0; }
  int internal_scale() const override { return b_.pic ? b_.pic->render_scale() : 1; }
  void show_free_play_text() override { b_.show_free_play_text(); }
  int hide_free_play_text() override { return b_.hide_free_play_text(); }
  bool random_fighter_name(const std::string& name) const override {
    return b_.random_fighter_names().count(name) != 0;
  }

 private:
  tesk2a& b_;
};

}  // namespace

std::unique_ptr<pages_board> tesk2_pages_board(tesk2a& board) { return std::make_unique<tesk2_pages>(board); }
