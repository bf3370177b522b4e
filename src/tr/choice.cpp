/*
 * Turns the saved language setting, the ZK_LANG variable and the system's locales into one
 * language. A choice of 0 is automatic and language n is choice n + 1, so the two numberings are
 * one apart. resolve tries the variable first, then the choice, and asks SDL only when the choice
 * is automatic; system then hands SDL's list to from_locales, which has from_locale map the first
 * entry with a known language.
 */
#include <SDL3/SDL_locale.h>
#include <SDL3/SDL_stdinc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tr/tr.h"

namespace tr {

namespace {

constexpr const char* k_known[] = {"en", "ko", "ja", "zh", "es", "pt", "fr", "ru", "de", "it", "pl", "tr"};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view cut_at_separator(std::string_view s) {
  size_t at = s.find_first_of("-_");
  return at == std::string_view::npos ? s : s.substr(0, at);
}

// A bare language code (as from_locale_known takes) to its language; English otherwise.
lang from_base(std::string_view base) {
  if (base == "pt") return lang::pt_br;
  if (base == "zh") return lang::zh_hans;
  for (int l = 1; l <= 12; ++l)
    if (base == code(static_cast<lang>(l))) return static_cast<lang>(l);
  return lang::en;
}

}  // namespace

const char* choice_key(choice c) {
  if (c == 0) return "auto";
  if (c >= 1 && c < 15) return code(static_cast<lang>(c - 1));
  return "en";
}

// c is written only on success, so on false the caller's value stays as it was. Surrounding
// blanks, letter case and "_" for "-" in the value don't matter.
bool choice_from(const std::string& value, choice& c) {
  static constexpr std::string_view k_blank = " \t\n\r";
  std::string_view v(value);
  size_t b = v.find_first_not_of(k_blank);
  if (b == std::string_view::npos) return false;
  v = v.substr(b, v.find_last_not_of(k_blank) - b + 1);
  auto same = [&](std::string_view cand) {
    if (cand.size() != v.size()) return false;
    for (size_t i = 0; i < v.size(); ++i) {
      char a = v[i] == '_' ? '-' : lower(v[i]);
      if (a != lower(cand[i])) return false;
    }
    return true;
  };
  if (same("auto")) {
    c = 0;
    return true;
  }
  for (int l = 0; l <= 12; ++l) {
    if (same(code(static_cast<lang>(l)))) {
      c = l + 1;
      return true;
    }
  }
  return false;
}

std::string choice_name(choice c) {
  if (c == 0) return LANG_AUTO.c_str();
  if (c >= 1 && c < 15) return info(static_cast<lang>(c - 1)).name;
  return "English";
}

choice step(choice c, int delta) {
  // Wraps over 14 values, automatic and 13 languages: from 0 a delta of -1 leaves a remainder of
  // -1, which becomes 13. The sum is made in 64 bits so that a large delta can't overflow an int.
  int64_t r = (static_cast<int64_t>(c) + delta) % 14;
  if (r < 0) r += 14;
  return static_cast<choice>(r);
}

bool from_locale_known(const char* code) {
  if (code == nullptr) return false;
  for (const char* k : k_known)
    if (std::strcmp(k, code) == 0) return true;
  return false;
}

lang from_locale(const char* language, const char* country) {
  std::string_view l = language ? language : "";
  std::string_view c = country ? country : "";

  if (l == "zh" || l.substr(0, 3) == "zh-" || l.substr(0, 3) == "zh_") {
    // Language "zh_Hant" with country "HK" becomes "_Hant-HK", split below into "hant" and "hk".
    // The extra "-" in the loop pushes out the last part.
    std::string rest(l.substr(2));
    rest += '-';
    rest += c;
    std::vector<std::string> parts;
    std::string part;
    for (char ch : rest + "-") {
      if (ch == '-' || ch == '_') {
        if (!part.empty()) parts.push_back(part);
        part.clear();
      } else {
        part += lower(ch);
      }
    }
    // A script in any position beats a region, which is why the regions wait for a second loop:
    // "zh-Hans" with country "TW" gives zh_hans.
    for (const std::string& p : parts) {
      if (p == "hant") return lang::zh_hant;
      if (p == "hans") return lang::zh_hans;
    }
    for (const std::string& p : parts)
      if (p == "tw" || p == "hk" || p == "mo") return lang::zh_hant;
    return lang::zh_hans;
  }
  if (l == "pt") return lang::pt_br;
  for (int i = 1; i <= 12; ++i)
    if (l == code(static_cast<lang>(i))) return static_cast<lang>(i);
  // A tag with a region or script ("es-419", "pt_PT", "fr-CA") takes its
  // language part.
  std::string_view base = cut_at_separator(l);
  // A difference in size means that a separator was cut off; a bare code has already failed the
  // loop above. "es-419" is looked up as "es".
  if (base.size() != l.size() && from_locale_known(std::string(base).c_str())) return from_base(base);
  return lang::en;
}

lang from_locales(const locale* list, size_t count) {
  if (list == nullptr) return lang::en;
  for (size_t i = 0; i < count; ++i) {
    const char* l = list[i].language;
    if (l == nullptr || l[0] == '\0') continue;
    std::string base(cut_at_separator(l));
    // Unknown languages are passed over rather than ending in English: "nl" followed by "de" gives
    // the result for "de".
    if (from_locale_known(base.c_str())) return from_locale(l, list[i].country);
  }
  return lang::en;
}

lang system() {
  int count = 0;
  SDL_Locale** list = SDL_GetPreferredLocales(&count);
  if (list == nullptr) return lang::en;
  std::vector<locale> locales;
  for (int i = 0; i < count; ++i)
    if (list[i] != nullptr) locales.push_back({list[i]->language, list[i]->country});
  // The entries still point into SDL's block, so the list is freed only after the result is made.
  lang result = from_locales(locales.data(), locales.size());
  SDL_free(list);
  return result;
}

lang resolve(choice c) {
  if (const char* forced = std::getenv("ZK_LANG"); forced != nullptr && forced[0] != '\0') {
    // A value that matches no code exactly, letter case included, is ignored and the choice
    // decides.
    for (int l = 0; l < LANG_COUNT; ++l)
      if (std::strcmp(forced, code(static_cast<lang>(l))) == 0) return static_cast<lang>(l);
  }
  if (c >= 1 && c < 15) return static_cast<lang>(c - 1);
  if (c != 0) return lang::en;
  return system();
}

bool cjk() { return info(current()).cjk; }

std::string css_class() {
  const lang_info& i = info(current());
  std::string s = i.cjk ? "cjk lang-" : "lang-";
  for (const char* p = i.code; *p; ++p) s += *p == '-' ? '_' : *p;
  return s;
}

}  // namespace tr
