// The RAM log of the 3D memories, and the kept 2D states.
#include "tesk2/video/picture.h"

#include <algorithm>

// Moves the 3D memories back to their state at the given time, or forward again from it. Only
// entries later than that time are used, so both calls need the same time and log. Missing
// memories and indices out of range are skipped.
void tesk2_picture::ram_log_apply(uint64_t time, bool backward) {
  auto write = [&](const ram_log_entry& e, uint32_t v) {
    tesk2_video& u = video_;
    switch (e.kind) {
      case 0:
        if (u.colour_tables && e.index < 0x6000) u.colour_tables[e.index] = uint16_t(v), u.xlat_changes++;
        break;
      case 1:
        if (u.texture_ram0 && e.index < 0x80000) u.texture_ram0[e.index] = v, u.tex0_changes++;
        break;
      case 2:
        if (u.texture_ram1 && e.index < 0x80000) u.texture_ram1[e.index] = v, u.tex1_changes++;
        break;
      case 3:
        if (u.luma_ram && e.index < 0x8000) u.luma_ram[e.index] = uint8_t(v), u.luma_changes++;
        break;
      case 4:
        if (u.palette && e.index < 0x2000) u.palette[e.index] = uint16_t(v);
        break;
    }
  };
  if (backward) {
    // Undone newest first, so that an address written twice ends at its oldest value: after 5 to 7
    // and 7 to 9, it gets 7 and then 5.
    for (size_t i = ram_log.size(); i-- > 0;)
      if (ram_log[i].time > time) write(ram_log[i], ram_log[i].old_value);
  } else {
    for (const ram_log_entry& e : ram_log)
      if (e.time > time) write(e, e.new_value);
  }
}

// Saves the 2D memories into the current frame's record, but only if someone besides current_2d
// still holds it. The move leaves current_2d empty in any case.
void tesk2_picture::keep_2d(uint64_t char_generation) {
  std::shared_ptr<tesk2_pic::frame_2d> f = std::move(current_2d);
  if (!f || f.use_count() < 2 || f->kept) return;
  if (view_.tile_ram) f->tile_ram.assign(view_.tile_ram, view_.tile_ram + 0x8000);
  if (view_.palette) f->palette.assign(view_.palette, view_.palette + 0x2000);
  if (view_.colour_tables) f->colour_tables.assign(view_.colour_tables, view_.colour_tables + 0x6000);
  // Frames of the same generation share one copy of the character RAM, so it is copied only when
  // that number changes.
  if (!char_copy_ || char_copy_generation_ != char_generation) {
    char_copy_ = std::make_shared<const std::vector<uint16_t>>(view_.char_ram, view_.char_ram + view_.char_words);
    char_copy_generation_ = char_generation;
  }
  f->char_generation = char_generation;
  f->char_ram = char_copy_;
  f->kept = 1;
}

// Calling it twice with the same record restores both sides. Parts whose saved size doesn't match
// are left alone.
void tesk2_picture::swap_2d(tesk2_pic::frame_2d& f) {
  auto swap_with = [](uint16_t* live, std::vector<uint16_t>& kept, size_t n) {
    if (!live || kept.size() != n) return;
    std::swap_ranges(kept.begin(), kept.end(), live);
  };
  swap_with(view_.tile_ram, f.tile_ram, 0x8000);
  swap_with(view_.palette, f.palette, 0x2000);
  swap_with(view_.colour_tables, f.colour_tables, 0x6000);
  if (view_.char_ram && f.char_ram && f.char_ram->size() == view_.char_words) {
    // The saved characters may be shared with other frames, so they aren't changed in place: the
    // record gets a new copy of the live ones. fresh is taken first, since replacing the pointer
    // may free the old data.
    std::vector<uint16_t> fresh(*f.char_ram);
    f.char_ram = std::make_shared<const std::vector<uint16_t>>(view_.char_ram, view_.char_ram + view_.char_words);
    std::copy(fresh.begin(), fresh.end(), view_.char_ram);
  }
  tile.all_changed = 1;
  // Makes the next draw_2d rebuild the pens from the palette now in place.
  pens_stale_ = 1;
}
