/*
 * Places the on-screen controls, follows the fingers on them and draws them. Hit testing and
 * drawing both compute the rectangles afresh from the target size, so they agree without a stored
 * layout. Finger events are converted to render coordinates and then update the finger slots and
 * the held counts together; a count above zero means the control is down. The two tap flags are
 * set on a first press and outlast the finger, until release_all clears them.
 */
#include "input/touch.h"

#include <cmath>
#include <cstring>

bool real_touch(SDL_TouchID id) { return id != SDL_MOUSE_TOUCHID && id != SDL_PEN_TOUCHID; }

bool touch_screen_listed() {
  int n = 0;
  SDL_TouchID* ids = SDL_GetTouchDevices(&n);
  bool found = false;
  // SDL returns null on failure, hence the test of ids; SDL_free accepts null.
  for (int i = 0; ids && i < n; i++)
    if (real_touch(ids[i])) found = true;
  SDL_free(ids);
  return found;
}

bool touch_controls_in_use(bool menu_open, int on_screen_controls, bool touch_seen, bool player1_has_pad) {
  if (menu_open) return false;
  return on_screen_controls == 2 || (on_screen_controls == 1 && touch_seen && !player1_has_pad);
}

int touch_controls::layout_for(float W, float H, touch_button out[touch_control_count]) {
  // Sizes are in units of 1/384 of the height: at a height of 768 a unit is 2 pixels. The width
  // only moves the right-hand group, which is measured from the right edge.
  const float u = H / 384.0f;
  // At a height of 384 the centre is (80, 310) and a square's side 46, so Up covers x 57 to 103
  // and y 241 to 287. The middle square belongs to no control.
  const float cx = 80 * u, cy = H - 74 * u, s = 46 * u;
  auto square = [&](int id, float x, float y, float w, float h, const char* label) {
    // Stored at its own id, which lets draw index the array by control id.
    out[id] = touch_button{x, y, w, h, id, false, label};
  };
  square(tc_up, cx - s / 2, cy - s - s / 2, s, s, nullptr);
  square(tc_down, cx - s / 2, cy + s - s / 2, s, s, nullptr);
  square(tc_left, cx - s - s / 2, cy - s / 2, s, s, nullptr);
  square(tc_right, cx + s - s / 2, cy - s / 2, s, s, nullptr);
  const float r = 32 * u;
  auto disc = [&](int id, float mx, float my, const char* label) {
    out[id] = touch_button{mx - r, my - r, 2 * r, 2 * r, id, true, label};
  };
  // The centres of G and P are 70 units apart across and 30 down, about 76 in all, which is more
  // than two radii (64), so the discs don't overlap.
  disc(tc_guard, W - 220 * u, H - 48 * u, "G");
  disc(tc_punch, W - 150 * u, H - 78 * u, "P");
  disc(tc_kick, W - 80 * u, H - 48 * u, "K");
  square(tc_start, W - 190 * u, 30 * u, 84 * u, 40 * u, "Start");
  square(tc_menu, W - 96 * u, 30 * u, 84 * u, 40 * u, "Menu");
  return touch_control_count;
}

namespace {

// The logical size when a logical presentation is set, else the output size.
void target_size(SDL_Renderer* renderer, float& w, float& h) {
  int lw = 0, lh = 0;
  SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
  if (!SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &mode) || mode == SDL_LOGICAL_PRESENTATION_DISABLED ||
      lw == 0 || lh == 0) {
    // Cleared first, so that no value of the logical query carries over into the output size.
    lw = lh = 0;
    SDL_GetCurrentRenderOutputSize(renderer, &lw, &lh);
  }
  w = static_cast<float>(lw);
  h = static_cast<float>(lh);
}

}  // namespace

int touch_controls::layout(SDL_Renderer* renderer, touch_button out[touch_control_count]) {
  float w = 0, h = 0;
  target_size(renderer, w, h);
  return layout_for(w, h, out);
}

int touch_controls::hit(const touch_button* b, int count, float px, float py) {
  // draw paints from low to high ids, so going backwards finds the topmost control first.
  for (int i = count - 1; i >= 0; i--) {
    const touch_button& t = b[i];
    if (t.circular) {
      float dx = px - (t.x + t.w / 2), dy = py - (t.y + t.h / 2);
      // A disc is tested by distance, so the corners of its bounding box miss. Squares take their
      // left and top edges but not the right and bottom ones.
      if (std::sqrt(dx * dx + dy * dy) <= t.w / 2) return t.id;
    } else if (px >= t.x && px < t.x + t.w && py >= t.y && py < t.y + t.h) {
      return t.id;
    }
  }
  return -1;
}

void touch_controls::lift(finger_slot& slot) {
  // A finger resting on no control has -1 here and must not touch the counts.
  if (slot.control >= 0 && slot.control < touch_control_count && held[slot.control] > 0) held[slot.control]--;
  slot = finger_slot{};
}

void touch_controls::touch(SDL_Renderer* renderer, SDL_Window* window, const SDL_TouchFingerEvent& ev, bool down) {
  if (!down) {
    // Lifting needs just the finger id. Doing it before the conversion means a failed conversion
    // can't leave a control held.
    touch_at(ev.fingerID, false, 0, 0, 0, 0);
    return;
  }
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window, &ww, &wh);
  float px = 0, py = 0;
  // Finger positions are fractions of the window: 0.5 across a window 1280 wide is 640, which is
  // then mapped to render coordinates. If that fails, the finger keeps its former state.
  if (!SDL_RenderCoordinatesFromWindow(renderer, ev.x * static_cast<float>(ww), ev.y * static_cast<float>(wh), &px,
                                       &py))
    return;
  float w = 0, h = 0;
  target_size(renderer, w, h);
  touch_at(ev.fingerID, true, px, py, w, h);
}

void touch_controls::touch_at(SDL_FingerID finger, bool down, float px, float py, float w, float h) {
  finger_slot* slot = nullptr;
  for (auto& f : fingers)
    if (f.active && f.finger == finger) {
      slot = &f;
      break;
    }
  if (!down) {
    if (slot) lift(*slot);
    return;
  }
  if (!slot)
    for (auto& f : fingers)
      if (!f.active) {
        slot = &f;
        break;
      }
  // With the ten slots taken, a further finger is ignored.
  if (!slot) return;
  touch_button b[touch_control_count];
  int n = layout_for(w, h, b);
  int control = hit(b, n, px, py);
  // Motion within one control ends here, so it isn't counted again. A free slot isn't active, so a
  // new finger goes on even when it hits nothing.
  if (slot->active && slot->control == control) {
    slot->finger = finger;
    return;
  }
  // Sliding from P to K lowers P's count here and raises K's below. lift also resets the slot, so
  // it has to come before the new values.
  lift(*slot);
  slot->finger = finger;
  slot->active = true;
  // -1 is kept with the slot active, so a finger that started beside the controls can still slide
  // onto one.
  slot->control = control;
  if (control >= 0) {
    // Two fingers on one control count 2, and lifting one keeps it held. The tap flags are set
    // just on the step from 0 to 1.
    if (++held[control] == 1) {
      if (control == tc_menu) menu_tapped = true;
      if (control == tc_start) start_tapped = true;
    }
  }
}

void touch_controls::release_all() {
  // A finger still on the glass is forgotten, so its next motion takes a slot as a new press.
  for (auto& f : fingers) lift(f);
  start_tapped = menu_tapped = false;
}

namespace {

SDL_Vertex vertex(float x, float y, float alpha) {
  SDL_Vertex v;
  v.position = SDL_FPoint{x, y};
  v.color = SDL_FColor{1.0f, 1.0f, 1.0f, alpha};
  v.tex_coord = SDL_FPoint{0, 0};
  return v;
}

void triangle(SDL_Renderer* r, SDL_FPoint a, SDL_FPoint b, SDL_FPoint c, float alpha) {
  SDL_Vertex v[3] = {vertex(a.x, a.y, alpha), vertex(b.x, b.y, alpha), vertex(c.x, c.y, alpha)};
  SDL_RenderGeometry(r, nullptr, v, 3, nullptr, 0);
}

}  // namespace

void touch_controls::draw(SDL_Renderer* r) const {
  touch_button b[touch_control_count];
  int n = layout(r, b);
  SDL_BlendMode saved = SDL_BLENDMODE_NONE;
  SDL_GetRenderDrawBlendMode(r, &saved);
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);

  if (n >= 4) {
    const touch_button &up = b[tc_up], &left = b[tc_left], &right = b[tc_right];
    const float cx = up.x + up.w / 2, cy = left.y + left.h / 2;
    const float a = up.h / 2, R = right.x + right.w - cx;
    // The twelve corners of the cross run clockwise on screen from the top left of the upper arm;
    // the first is repeated to close the outline.
    const SDL_FPoint corners[13] = {{cx - a, cy - R}, {cx + a, cy - R}, {cx + a, cy - a}, {cx + R, cy - a},
                                    {cx + R, cy + a}, {cx + a, cy + a}, {cx + a, cy + R}, {cx - a, cy + R},
                                    {cx - a, cy + a}, {cx - R, cy + a}, {cx - R, cy - a}, {cx - a, cy - a},
                                    {cx - a, cy - R}};
    // One fan of 12 triangles from the centre fills the cross without overlap. Two crossed
    // translucent bars would be brighter in the middle.
    SDL_Vertex fan[36];
    for (int i = 0; i < 12; i++) {
      fan[i * 3] = vertex(cx, cy, 0.2f);
      fan[i * 3 + 1] = vertex(corners[i].x, corners[i].y, 0.2f);
      fan[i * 3 + 2] = vertex(corners[(i + 1) % 12].x, corners[(i + 1) % 12].y, 0.2f);
    }
    SDL_RenderGeometry(r, nullptr, fan, 36, nullptr, 0);

    SDL_SetRenderDrawColor(r, 255, 255, 255, 70);
    // In the order of the control ids 0 to 3, so that held[d] picks its arm; each runs from the
    // tip to the centre.
    const SDL_FRect arms[4] = {
        {cx - a, cy - R, 2 * a, R}, {cx - a, cy, 2 * a, R}, {cx - R, cy - a, R, 2 * a}, {cx, cy - a, R, 2 * a}};
    for (int d = 0; d < 4; d++)
      if (held[d] > 0) SDL_RenderFillRect(r, &arms[d]);

    SDL_SetRenderDrawColor(r, 255, 255, 255, 150);
    SDL_RenderLines(r, corners, 13);

    for (int d = 0; d < 4; d++) {
      const touch_button& s = b[d];
      const float mx = s.x + s.w / 2, my = s.y + s.h / 2, k = 0.36f * s.w;
      const float alpha = held[d] > 0 ? 1.0f : 0.7f;
      switch (d) {
        case tc_up: triangle(r, {mx, my - k}, {mx + k, my + k}, {mx - k, my + k}, alpha); break;
        case tc_down: triangle(r, {mx, my + k}, {mx - k, my - k}, {mx + k, my - k}, alpha); break;
        case tc_left: triangle(r, {mx - k, my}, {mx + k, my + k}, {mx + k, my - k}, alpha); break;
        default: triangle(r, {mx + k, my}, {mx - k, my - k}, {mx - k, my + k}, alpha); break;
      }
    }
  }

  for (int i = 0; i < n; i++) {
    const touch_button& t = b[i];
    if (t.id < tc_guard) continue;
    const bool on = held[t.id] > 0;
    if (t.circular) {
      const float mx = t.x + t.w / 2, my = t.y + t.h / 2, rad = t.w / 2;
      SDL_FPoint ring[25];
      for (int k = 0; k < 24; k++) {
        double ang = k * 2.0 * 3.14159265358979323846 / 24.0;
        ring[k] = SDL_FPoint{mx + rad * static_cast<float>(std::cos(ang)),
                             my + rad * static_cast<float>(std::sin(ang))};
      }
      // Copies the first point, so the outline closes exactly despite rounding.
      ring[24] = ring[0];
      const float alpha = on ? 0.45f : 0.16f;
      SDL_Vertex disc[72];
      for (int k = 0; k < 24; k++) {
        disc[k * 3] = vertex(mx, my, alpha);
        disc[k * 3 + 1] = vertex(ring[k].x, ring[k].y, alpha);
        disc[k * 3 + 2] = vertex(ring[k + 1].x, ring[k + 1].y, alpha);
      }
      SDL_RenderGeometry(r, nullptr, disc, 72, nullptr, 0);
      SDL_SetRenderDrawColor(r, 255, 255, 255, on ? 255 : 140);
      SDL_RenderLines(r, ring, 25);
    } else {
      const SDL_FRect rect{t.x, t.y, t.w, t.h};
      SDL_SetRenderDrawColor(r, 255, 255, 255, on ? 120 : 45);
      SDL_RenderFillRect(r, &rect);
      SDL_SetRenderDrawColor(r, 255, 255, 255, on ? 255 : 140);
      SDL_RenderRect(r, &rect);
    }
    if (t.label) {
      SDL_SetRenderDrawColor(r, 255, 255, 255, on ? 255 : 190);
      // SDL's debug font is 8 pixels per character and isn't scaled here: "Start" is 40 wide, so
      // an 84-wide box leaves 22 on each side.
      const float len = static_cast<float>(std::strlen(t.label));
      SDL_RenderDebugText(r, t.x + (t.w - 8 * len) / 2, t.y + (t.h - 8) / 2, t.label);
    }
  }
  SDL_SetRenderDrawBlendMode(r, saved);
}
