// The drawing quirks both second-board renderers share: each flag, when set,
// draws one thing the way the TARV emulator does instead of the way the
// hardware does. The host sets all of them together.
#pragma once
#include <cstdint>

namespace wkz {

struct tarv_quirks {
  bool blank_polygons = true;        // 0: untextured colour 0 is transparent
  bool user_clip_replaces = true;    // 1: the user clip replaces the system clip
  bool end_code_skips = true;        // 2: end codes never end a row
  bool stateful_gouraud = true;      // 3: gouraud advances per plotted pixel
  bool tarv_model = true;            // 4: the TARV drawing model
  bool skip_touching_top = true;     // 5: quads whose lowest row is the clip top vanish
  bool bank_adds_texel = true;       // 6: modes 2 and 3 add the texel to the bank
  bool no_shrink_sampling = true;    // 7: high-speed shrink ignored
  bool wide_8bit = true;             // 8: 8-bit framebuffers written as words
  bool msb_in_colour = true;         // 9: MSB-on ORs bit 15 into the colour
  bool tarv_compose = true;          // 10: painter composition
  bool exact_unit_stepping = true;   // 11: plane lines stepped exactly at scale 1
  bool rot_opaque_by_colour = true;  // 12: rotation dots opaque by colour
  bool rot_plane_prerender = true;   // 13: rotation planes cached whole
  bool rot_shortcuts = true;         // 14: the rotation-layer shortcuts
  bool offset_b_255 = true;          // 15: negative colour offset B subtracts 255
  bool painter_sprite_codes = true;  // 16: painter mode reads sprite codes
  bool line_scroll_runs = true;      // 17: line-scroll tables read as runs

  static constexpr int count = 18;
  // Quirk n (the numbers above), 0 to count - 1.
  static constexpr bool tarv_quirks::*member(int n) {
    constexpr bool tarv_quirks::*members[count] = {
        &tarv_quirks::blank_polygons,       &tarv_quirks::user_clip_replaces,   &tarv_quirks::end_code_skips,
        &tarv_quirks::stateful_gouraud,     &tarv_quirks::tarv_model,           &tarv_quirks::skip_touching_top,
        &tarv_quirks::bank_adds_texel,      &tarv_quirks::no_shrink_sampling,   &tarv_quirks::wide_8bit,
        &tarv_quirks::msb_in_colour,        &tarv_quirks::tarv_compose,         &tarv_quirks::exact_unit_stepping,
        &tarv_quirks::rot_opaque_by_colour, &tarv_quirks::rot_plane_prerender,  &tarv_quirks::rot_shortcuts,
        &tarv_quirks::offset_b_255,         &tarv_quirks::painter_sprite_codes, &tarv_quirks::line_scroll_runs};
    return members[n];
  }
  static constexpr tarv_quirks all(bool on) {
    tarv_quirks q;
    for (int n = 0; n < count; ++n) q.*member(n) = on;
    return q;
  }
  // Quirk n as 0 or 1; 0 for a number past the last.
  constexpr int byte(int n) const { return n >= 0 && n < count && this->*member(n) ? 1 : 0; }
};
static_assert(sizeof(tarv_quirks) == 18, "one byte per quirk");

}  // namespace wkz
