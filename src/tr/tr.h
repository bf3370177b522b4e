// User-interface texts by id, in 13 languages and a generated pseudo-language;
// lines with named fields rendered late; the menu language choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace tr {

// A text id. Its text is taken in the current language.
struct text {
  uint16_t id = 0;

  constexpr text() = default;
  constexpr explicit text(uint16_t v) : id(v) {}

  const char* c_str() const;
  operator std::string() const { return c_str(); }
  constexpr bool operator==(const text&) const = default;
};

}  // namespace tr

// The constant of every key (tr::ON, tr::M_DISPLAY_HELP, ...) and tr::data::COUNT.
#include "tr/keys.h"

namespace tr {

enum class lang : uint8_t {
  en = 0,
  ko,
  ja,
  zh_hans,
  zh_hant,
  es,
  pt_br,
  fr,
  ru,
  de,
  it,
  pl,
  tr,
  pseudo,
};
inline constexpr int LANG_COUNT = 14;

struct lang_info {
  tr::lang lang;
  const char* code;
  const char* name;  // native name, UTF-8
  bool cjk;
};

// ---- lookup ----

// The text of an id in a language; "" for an id without a text. A language
// value of 14 or more reads as English. The pointer stays valid until exit.
const char* get(text id, lang l);
const char* get(text id);  // in the current language

// The language table's row; English for a value of 14 or more.
const lang_info& info(lang l);
const char* code(lang l);

// The id whose key name is exactly `key`, or -1.
int find(const char* key);

// The current language (process-wide, safe to read from any thread).
void set(lang l);
lang current();

// ---- lines with named fields ----

// A message kept apart from its language: a text id with named fields, or a
// raw text (id -1). A default line is empty in every language.
struct line {
  int32_t id = -1;
  std::string raw;
  std::vector<std::pair<std::string, line>> fields;

  line() = default;
  line(text t, std::initializer_list<std::pair<const char*, line>> f = {});
  // A raw line.
  line(std::string text) : raw(std::move(text)) {}
  line(const char* text) : raw(text ? text : "") {}

  bool empty() const { return id < 0 && raw.empty(); }
  std::string in(lang l) const;
  std::string str() const;  // in the current language, for the screen
  std::string en() const;   // in English, for the log

  bool operator==(const line&) const;
};

inline line raw(std::string text) { return line(std::move(text)); }
// The lines one after the other, each in the language asked for.
line join(const std::vector<line>& parts);

// The text with every "{name}" replaced by the first pair of that name.
std::string fill(const std::string& text, std::initializer_list<std::pair<const char*, std::string>> pairs);
std::string fill(text id, std::initializer_list<std::pair<const char*, std::string>> pairs);

// An English network sentence back as the line of its NET_* id, or a raw line.
line from_net(const std::string& english);

// ---- language choice ----

// 0 automatic, 1..14 the languages 0..13 plus one.
using choice = int;

const char* choice_key(choice c);
bool choice_from(const std::string& value, choice& c);
std::string choice_name(choice c);
choice step(choice c, int delta);

struct locale {
  const char* language;
  const char* country;
};

bool from_locale_known(const char* code);
lang from_locale(const char* language, const char* country);
// The language for a list of preferred locales, in order of preference.
lang from_locales(const locale* list, size_t count);
lang system();  // from the platform's preferred locales
lang resolve(choice c);
bool cjk();
std::string css_class();

// ---- table check and pseudo-language ----

std::vector<std::string> places(const char* text);
std::vector<std::string> check();
std::string pseudo(const std::string& english);

}  // namespace tr
