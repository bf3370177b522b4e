// Seams for tests of the layer; not used by the program.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ui/rml.h"

namespace Rml {
void SetFileInterface(FileInterface* file_interface);  // null: the built-in one
}

namespace ui::testing {
// A face without a file covering the given ranges (empty: all from 32 up), with
// the fixed metrics below.
void add_synthetic_face(const std::string& family, Rml::Style::FontStyle style, Rml::Style::FontWeight weight,
                        std::vector<std::pair<char32_t, char32_t>> coverage, bool fallback);
// Family "fixed", normal, 400: at size S, ascent round(0.8 S), descent round(0.2 S),
// advance round(0.5 S) (S for wide characters), ink from the baseline up to round(0.7 S).
void add_fixed_font();
// One line per box: tag, id, classes, border box, lines.
std::string layout_dump(Rml::Element* root);
int layout_count(Rml::ElementDocument* doc);
// How many box widths the layouts of the document have worked out so far.
std::uint64_t boxes_sized(Rml::ElementDocument* doc);
// Family of the face that drew character c for an element's text ("" when none).
std::string glyph_family(Rml::Element* text_element, char32_t c);
}  // namespace ui::testing
