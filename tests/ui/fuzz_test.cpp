// A quick run of the fuzz entry points over mutated seeds (the libFuzzer targets
// in tests/ui/fuzz run longer, by hand).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ui/fuzz/ui_fuzz.h"

namespace {

// The first four seeds are ordinary markup with classes, entities, CJK text, sprites and nested
// boxes. The last one uses lengths close to the float limit, so sums in layout can overflow.
const std::vector<std::string> kMarkupSeeds = {
    "<div class=\"row selected\" id=\"r0\" data-row=\"0\"><span class=\"label\">Volume</span>"
    "<span class=\"value\"><span class=\"arrow back\">&lt;&nbsp;&nbsp;</span>80%<span "
    "class=\"arrow\">&nbsp;&nbsp;&gt;</span></span></div>",
    "<div class=\"c\" style=\"width: 90dp;\">Name&amp;Co</div><div class=\"a\">日本語、テスト</div>",
    "<img class=\"vflag\" sprite=\"flag-jp\"/><div class=\"st done\"><span class=\"dot\"><img "
    "src=\"check.bmp\"></span></div>",
    "<div style=\"position: absolute; left: 50%; top: 10dp; width: 20px; overflow: hidden\"><div "
    "class=\"row\">x</div></div>",
    "<div style=\"width: 1e38px; font-size: 1e30px; letter-spacing: -1e38px; margin: -3e38px\">big<span "
    "class=\"c\">w</span></div>",
};
// The selectors and the sprite name match the fixed page in sheet_one (.row, .a, .c, #x, flag-se),
// so rules that survive mutation still apply to something.
const std::vector<std::string> kSheetSeeds = {
    "body { font-family: fixed; } .row { height: 10dp; background-color: rgba(1, 2, 3, 0.5); border: 1px #fff; }",
    "@spritesheet flags { src: flags.png; resolution: 2x; flag-se: 0px 0px 48px 36px; } #x > .c, .a .c { width: 50%; }",
    ".a { position: fixed; left: 0; right: 0; decorator: linear-gradient(to bottom, #000, #fff0); border-radius: 4dp; "
    "}",
};

// Applies one to six random edits to a copy of the seed: insert a token, erase up to 8 bytes,
// overwrite a byte, or duplicate a slice of up to 16 bytes. Edits work on bytes, so they may split
// a UTF-8 character.
std::string mutate(const std::string& seed, std::mt19937& rng) {
  std::string s = seed;
  static const char* tokens[] = {"<",      ">", "</div>", "<div>", "&", "&#x", ";",    "\"",       "'",
                                 "=",      "/", "{",      "}",     ":", "@",   "\xff", "\xe6\x97", "<span",
                                 "style=", " ", "\n",     "!--",   "%", "dp",  "-"};
  int edits = 1 + int(rng() % 6);
  for (int e = 0; e < edits; ++e) {
    // The position may equal the size. Inserts then append, while erase and overwrite skip the
    // edit because there is no byte at that place.
    std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 4) {
      case 0: s.insert(at, tokens[rng() % (sizeof tokens / sizeof *tokens)]); break;
      case 1:
        if (at < s.size()) s.erase(at, 1 + rng() % 8);
        break;
      case 2:
        if (at < s.size()) s[at] = char(rng() % 256);
        break;
      case 3:
        // substr copies the slice before the insert changes the string, and clamps at the end. The
        // empty check keeps the modulo from dividing by zero.
        if (!s.empty()) s.insert(at, s.substr(rng() % s.size(), 1 + rng() % 16));
        break;
    }
  }
  return s;
}

// There are no expectations: the test passes if nothing crashes. The fixed generator seed repeats
// the same inputs on each run, and 3000 rounds give each of the five seeds 600 mutations.
TEST(Fuzz, MarkupParserSurvivesMutatedPages) {
  std::mt19937 rng(1234);
  for (int i = 0; i < 3000; ++i) {
    std::string in = mutate(kMarkupSeeds[std::size_t(i) % kMarkupSeeds.size()], rng);
    uifuzz::markup_one(reinterpret_cast<const std::uint8_t*>(in.data()), in.size());
  }
  std::string random(512, '\0');
  for (int i = 0; i < 300; ++i) {
    for (auto& c : random) c = char(rng() % 256);
    uifuzz::markup_one(reinterpret_cast<const std::uint8_t*>(random.data()), random.size());
  }
  // The interfaces are process-wide, so the shared World is torn down before another test sets its
  // own.
  uifuzz::shutdown();
}

TEST(Fuzz, SheetParserSurvivesMutatedSheets) {
  std::mt19937 rng(99);
  for (int i = 0; i < 1500; ++i) {
    std::string in = mutate(kSheetSeeds[std::size_t(i) % kSheetSeeds.size()], rng);
    uifuzz::sheet_one(reinterpret_cast<const std::uint8_t*>(in.data()), in.size());
  }
  uifuzz::shutdown();
}

}  // namespace
