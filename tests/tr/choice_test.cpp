/*
 * Checks the steps from a stored setting, an environment variable or a list of system locales to
 * the language in use. A choice is a number: 0 means automatic, and the others are the language
 * index plus one, so 1 is English and 14 is pseudo. The current language and ZK_LANG belong to the
 * whole process, so tests that change them hold a guard that puts the old value back, even when an
 * assertion returns early.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tr/tr.h"
#include "support/ci.h"

namespace {

using tr::lang;

struct lang_guard {
  lang saved = tr::current();
  ~lang_guard() { tr::set(saved); }
};

struct env_guard {
  std::string name;
  bool had;
  std::string old;
  explicit env_guard(const char* n) : name(n) {
    const char* v = std::getenv(n);
    had = v != nullptr;
    // The text is copied because a later setenv may invalidate the pointer from getenv. The flag
    // keeps an unset variable apart from an empty one.
    if (had) old = v;
  }
  ~env_guard() {
    if (had)
      setenv(name.c_str(), old.c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

TEST(TrChoice, ReadSetting) {
  struct c {
    const char* value;
    bool ok;
    tr::choice want;
  };
  // Outer white space and letter case are ignored, and underscore equals hyphen. Bare zh and pt
  // are refused here, though the locale lookup accepts them.
  const c cases[] = {
      {" Auto ", true, 0},  {"auto", true, 0},  {"EN", true, 1},      {"\ten\r\n", true, 1}, {"zh_hant", true, 5},
      {"ZH-HANS", true, 4}, {"PT-br", true, 7}, {"pt_BR", true, 7},   {"tr", true, 13},      {"ko", true, 2},
      {"", false, 0},       {"   ", false, 0},  {"pseudo", false, 0}, {"english", false, 0}, {"zh", false, 0},
      {"pt", false, 0},     {"e n", false, 0},
  };
  for (const c& t : cases) {
    // 42 is no valid choice, so it shows that a refused value leaves the output untouched.
    tr::choice ch = 42;
    EXPECT_EQ(tr::choice_from(t.value, ch), t.ok) << '"' << t.value << '"';
    EXPECT_EQ(ch, t.ok ? t.want : 42) << '"' << t.value << '"';
  }
}

TEST(TrChoice, KeyNameAndStep) {
  lang_guard g;
  tr::set(lang::en);
  EXPECT_STREQ(tr::choice_key(0), "auto");
  EXPECT_STREQ(tr::choice_key(1), "en");
  EXPECT_STREQ(tr::choice_key(4), "zh-Hans");
  EXPECT_STREQ(tr::choice_key(14), "pseudo");
  EXPECT_STREQ(tr::choice_key(15), "en");
  EXPECT_STREQ(tr::choice_key(-1), "en");
  // Stops at 13 because choice_from refuses "pseudo", the key of choice 14.
  for (tr::choice c = 0; c <= 13; ++c) {
    tr::choice back = -7;
    ASSERT_TRUE(tr::choice_from(tr::choice_key(c), back));
    EXPECT_EQ(back, c);
  }
  EXPECT_EQ(tr::choice_name(0), "Auto");
  // The literal is split because a hex escape takes in every hex digit after it, and the "a" of
  // "ais" is one.
  EXPECT_EQ(tr::choice_name(8),
            "Fran\xC3\xA7"
            "ais");
  EXPECT_EQ(tr::choice_name(14), "Pseudo");
  EXPECT_EQ(tr::choice_name(99), "English");
  tr::set(lang::pseudo);
  EXPECT_EQ(tr::choice_name(0), tr::get(tr::LANG_AUTO, lang::pseudo));

  // Steps wrap over the 14 choices 0 to 13: 5 - 30 = -25, and adding 28 gives 3. Pseudo lies
  // outside the ring and steps as if from 0. The last case would overflow an int, so the expected
  // value is worked out in long long and comes to 4.
  EXPECT_EQ(tr::step(13, 1), 0);
  EXPECT_EQ(tr::step(0, -1), 13);
  EXPECT_EQ(tr::step(5, -30), 3);
  EXPECT_EQ(tr::step(14, 1), 1);
  EXPECT_EQ(tr::step(14, -1), 13);
  EXPECT_EQ(tr::step(3, 0x7fffffff), (3 + 0x7fffffffLL) % 14);
}

TEST(TrChoice, OneLocale) {
  struct c {
    const char* language;
    const char* country;
    lang want;
  };
  // A script in the tag beats the country: zh-Hans with TW stays simplified. Without a script, TW,
  // HK and MO give traditional. Language codes must be lower case, so "ZH" falls back to English.
  const c cases[] = {
      {"zh", "TW", lang::zh_hant},
      {"zh", "HK", lang::zh_hant},
      {"zh", "MO", lang::zh_hant},
      {"zh", "CN", lang::zh_hans},
      {"zh", "SG", lang::zh_hans},
      {"zh", nullptr, lang::zh_hans},
      {"zh-Hant", "CN", lang::zh_hant},
      {"zh-Hans", "TW", lang::zh_hans},
      {"zh_HANT", nullptr, lang::zh_hant},
      {"zh-Hant-TW", nullptr, lang::zh_hant},
      {"zh-TW", nullptr, lang::zh_hant},
      {"pt", "PT", lang::pt_br},
      {"pt-BR", nullptr, lang::pt_br},
      {"pt_PT", nullptr, lang::pt_br},
      {"ja", "JP", lang::ja},
      {"en", "US", lang::en},
      {"nl", "NL", lang::en},
      {"ZH", "TW", lang::en},
      {"es-419", nullptr, lang::es},
      {"es_MX", "MX", lang::es},
      {"fr-CA", nullptr, lang::fr},
      {"de-AT", nullptr, lang::de},
      {"ko-KR", nullptr, lang::ko},
      {"en-GB", nullptr, lang::en},
      {"nl-BE", nullptr, lang::en},
      {nullptr, nullptr, lang::en},
      {"", "FR", lang::en},
      {"pseudo", nullptr, lang::en},
  };
  for (const c& t : cases)
    EXPECT_EQ(tr::from_locale(t.language, t.country), t.want)
        << (t.language ? t.language : "(null)") << " " << (t.country ? t.country : "(null)");
  EXPECT_TRUE(tr::from_locale_known("pt"));
  EXPECT_FALSE(tr::from_locale_known("pt-BR"));
  EXPECT_FALSE(tr::from_locale_known("EN"));
  EXPECT_FALSE(tr::from_locale_known(nullptr));
}

TEST(TrChoice, LocaleLists) {
  struct c {
    std::vector<tr::locale> list;
    lang want;
  };
  // The first known language wins; unknown, null and empty ones are passed over, and English is
  // the result when none is left.
  const c cases[] = {
      {{{"en", "US"}, {"fr", "FR"}}, lang::en},  // English is known and stops the search
      {{{"nl", "NL"}, {"de", "DE"}}, lang::de},
      {{{"nl", "NL"}}, lang::en},
      {{}, lang::en},
      {{{nullptr, "US"}, {"", "FR"}, {"ru", "RU"}}, lang::ru},
      {{{"es-419", nullptr}, {"en", "US"}}, lang::es},
      {{{"pt-BR", nullptr}}, lang::pt_br},
      {{{"zh-Hant-TW", nullptr}, {"en", nullptr}}, lang::zh_hant},
      {{{"zh_CN", nullptr}}, lang::zh_hans},
      {{{"sv", "SE"}, {"it", "IT"}, {"pl", "PL"}}, lang::it},
      {{{"tr", "TR"}}, lang::tr},
  };
  for (const c& t : cases) EXPECT_EQ(tr::from_locales(t.list.data(), t.list.size()), t.want);
  EXPECT_EQ(tr::from_locales(nullptr, 3), lang::en);
}

TEST(TrChoice, ResolveAndClass) {
  lang_guard g;
  // The guard must exist before the unsetenv, or the value from outside would be lost. Choice 0 is
  // compared with system() while the variable is unset, as ZK_LANG would override it.
  env_guard e("ZK_LANG");
  unsetenv("ZK_LANG");
  EXPECT_EQ(tr::resolve(1), lang::en);
  EXPECT_EQ(tr::resolve(5), lang::zh_hant);
  EXPECT_EQ(tr::resolve(14), lang::pseudo);
  EXPECT_EQ(tr::resolve(99), lang::en);
  EXPECT_EQ(tr::resolve(0), tr::system());

  setenv("ZK_LANG", "pseudo", 1);
  EXPECT_EQ(tr::resolve(0), lang::pseudo);
  // The variable beats an explicit choice too: 9 alone would be Russian.
  EXPECT_EQ(tr::resolve(9), lang::pseudo);
  setenv("ZK_LANG", "pt-BR", 1);
  EXPECT_EQ(tr::resolve(2), lang::pt_br);
  for (const char* ignored : {"PSEUDO", "fr-FR", ""}) {
    setenv("ZK_LANG", ignored, 1);
    EXPECT_EQ(tr::resolve(8), lang::fr) << ignored;
  }

  // In order of the language index, one entry for each value below LANG_COUNT; indices 1 to 4 are
  // the CJK languages.
  const char* classes[] = {"lang-en", "cjk lang-ko", "cjk lang-ja", "cjk lang-zh_Hans", "cjk lang-zh_Hant",
                           "lang-es", "lang-pt_BR",  "lang-fr",     "lang-ru",          "lang-de",
                           "lang-it", "lang-pl",     "lang-tr",     "lang-pseudo"};
  for (int l = 0; l < tr::LANG_COUNT; ++l) {
    tr::set(static_cast<lang>(l));
    EXPECT_EQ(tr::css_class(), classes[l]);
    EXPECT_EQ(tr::cjk(), l >= 1 && l <= 4);
  }
}

TEST(TrChoice, SystemLocalesFromTheEnvironment) {
  // The test program runs with LANGUAGE=es_419:en (SDL reads the locale
  // variables once and keeps the list).
  lang l = tr::system();
  // With es_419 first in the list, English can only mean that no preferred locales were obtained.
  ZK_SKIP_WITHOUT(l != lang::en, "preferred locales from this SDL build");
  EXPECT_EQ(l, lang::es);
}

}  // namespace
