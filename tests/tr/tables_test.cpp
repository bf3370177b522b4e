/*
 * Checks the tables behind the texts: an id is an index into the English and key arrays, and each
 * language has a row that answers for the same ids. The tests cover lookup by id and by key, ids
 * and languages out of range, the overlay of translated entries on an English row, and reading
 * while another thread changes the language. The current language is shared, so tests that set it
 * hold a lang_guard.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tr/data.h"
#include "tr/tr.h"

namespace {

// Restores the language found at its declaration, so it must come before the first tr::set.
struct lang_guard {
  tr::lang saved = tr::current();
  ~lang_guard() { tr::set(saved); }
};

// Makes a language from any number, including ones such as 14 or 99 that name none.
tr::lang L(int v) { return static_cast<tr::lang>(v); }

TEST(TrTables, EveryLanguageHasEveryIdAndNothingPast) {
  // The exact count is fixed here on purpose: adding or removing a text means changing this
  // number, and perhaps the ids written out as numbers further down.
  ASSERT_EQ(tr::data::COUNT, 841u);
  for (int l = 0; l < tr::LANG_COUNT; ++l) {
    for (uint16_t id = 0; id < tr::data::COUNT; ++id)
      ASSERT_STRNE(tr::get(tr::text(id), L(l)), "") << "lang " << l << " id " << id;
    EXPECT_STREQ(tr::get(tr::text(uint16_t(tr::data::COUNT)), L(l)), "");
    EXPECT_STREQ(tr::get(tr::text(65535), L(l)), "");
  }
}

TEST(TrTables, LanguageOutOfRangeReadsAsEnglish) {
  for (int l : {14, 15, 200, 255}) {
    EXPECT_STREQ(tr::get(tr::ON, L(l)), "On");
    EXPECT_STREQ(tr::get(tr::ZP_FAIL, L(l)), tr::data::EN[820]);
    EXPECT_STREQ(tr::code(L(l)), "en");
    EXPECT_EQ(tr::info(L(l)).lang, tr::lang::en);
  }
  lang_guard g;
  // An unknown language is set as the current one here, so the calls that take no language must
  // fall back to English as well.
  tr::set(L(99));
  EXPECT_STREQ(tr::ON.c_str(), "On");
  EXPECT_EQ(tr::css_class(), "lang-en");
  EXPECT_FALSE(tr::cjk());
}

TEST(TrTables, KeysAndLanguageTable) {
  EXPECT_EQ(tr::find("ON"), 0);
  EXPECT_EQ(tr::find("ZP_FAIL"), 820);
  EXPECT_EQ(tr::find("NET_LOST"), tr::NET_LOST.id);
  EXPECT_EQ(tr::find("on"), -1);
  EXPECT_EQ(tr::find("NOT_A_KEY"), -1);
  EXPECT_EQ(tr::find(""), -1);
  EXPECT_EQ(tr::find(nullptr), -1);
  // Going from key to id and back to the same index also shows that keys are unique: of two equal
  // keys, one would be found at the other's index.
  for (uint16_t i = 0; i < tr::data::COUNT; ++i) ASSERT_EQ(tr::find(tr::data::KEY[i]), i);

  const char* codes[] = {"en", "ko", "ja", "zh-Hans", "zh-Hant", "es", "pt-BR",
                         "fr", "ru", "de", "it",      "pl",      "tr", "pseudo"};
  // The order of codes has to match the numbers of the languages, since l serves as both. Numbers
  // 1 to 4 are Korean, Japanese and the two Chinese ones, the only rows marked cjk.
  for (int l = 0; l < tr::LANG_COUNT; ++l) {
    EXPECT_STREQ(tr::code(L(l)), codes[l]);
    EXPECT_EQ(tr::info(L(l)).lang, L(l));
    EXPECT_EQ(tr::info(L(l)).cjk, l >= 1 && l <= 4);
  }
  EXPECT_STREQ(tr::info(tr::lang::pt_br).name, "Portugu\xC3\xAAs (Brasil)");
  EXPECT_STREQ(tr::info(tr::lang::fr).name,
               "Fran\xC3\xA7"
               "ais");
}

TEST(TrTables, FetchedTextsKeepTheirLanguage) {
  lang_guard g;
  tr::set(tr::lang::en);
  // The pointer is kept across the switches below: changing the language must select other texts,
  // not rewrite the ones already handed out.
  const char* en = tr::NET_LOST.c_str();
  tr::set(tr::lang::pseudo);
  const char* ps = tr::NET_LOST.c_str();
  std::string copy = tr::NET_LOST;
  EXPECT_STREQ(en, "The connection to your opponent was lost.");
  EXPECT_EQ(std::string(ps), copy);
  EXPECT_EQ(copy, tr::pseudo("The connection to your opponent was lost."));
  tr::set(tr::lang::en);
  EXPECT_STREQ(ps, copy.c_str());  // still the pseudo text
  EXPECT_STREQ(tr::get(tr::ON, tr::lang::pseudo), "[\xC3\x96\xC3\xB1 ]");
}

TEST(TrTables, GeneratedTextsKeepEveryByte) {
  EXPECT_STREQ(tr::data::EN[tr::P1_VS_P2.id], "{p1} \xC2\xA0vs\xC2\xA0 {p2}");
  EXPECT_STREQ(tr::data::EN[tr::ROMS_NO_COPY_HERE.id], "Couldn't copy it into {folder}\n\nChoose your zk2.zip.");
  EXPECT_STREQ(tr::data::EN[tr::ROMS_CHOOSE.id],
               "Choose your copy of Zorvak 2: TARV's \"zk2\" set (zk2.zip, Version 2.1).\n\n{where}");
  EXPECT_STREQ(tr::data::EN[tr::ROOM2_GET_READY_N.id], "GET READY \xE2\x80\x94 {n}");
  EXPECT_STREQ(tr::data::EN[tr::G_SWITCH_Q.id], "Play {game}?");
  EXPECT_STREQ(tr::data::KEY[tr::ROOM2_MORE_N.id], "ROOM2_MORE_N");
  EXPECT_EQ(tr::ZP_FAIL.id, 820);
  EXPECT_EQ(tr::NET_LOST.id, 724);
}

TEST(TrTables, OverlaySkipsBadEntries) {
  const char* row[3] = {"a", "b", "c"};
  // The row has 3 places, so ids 3 and 900 lie past its end and have to be skipped rather than
  // written.
  const tr::data::entry t[] = {{0, "A"}, {3, "past"}, {1, ""}, {2, nullptr}, {0, "A2"}, {900, "x"}};
  tr::detail::overlay(row, 3, t, sizeof t / sizeof t[0]);
  EXPECT_STREQ(row[0], "A2");  // a later entry wins
  EXPECT_STREQ(row[1], "b");   // empty text keeps English
  EXPECT_STREQ(row[2], "c");   // null text keeps English
}

TEST(TrTables, CurrentLanguageAcrossThreads) {
  lang_guard g;
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const char* s = tr::ON.c_str();
        // A reader may see the old or the new language, but the text must be a whole one from
        // either row. The readers count misses in an atomic and leave the verdict to the main
        // thread.
        if (std::strcmp(s, tr::get(tr::ON, tr::lang::en)) != 0 &&
            std::strcmp(s, tr::get(tr::ON, tr::lang::pseudo)) != 0)
          ++bad;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) tr::set(i % 2 ? tr::lang::pseudo : tr::lang::en);
  // The readers loop until they see this, so it must be set before the joins. They also use stop
  // and bad by reference, so they have to end before these go out of scope.
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
