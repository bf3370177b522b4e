/*
 * Checks how texts with {name} places are filled, rendered in a chosen language and recognised
 * again from English. The tr::fill cases come first, then tr::line values, whose fields are lines
 * too and are rendered in the language asked for, and last tr::from_net, which turns an English
 * network sentence back into an id with fields. The current language is shared state, so the tests
 * that change it hold a lang_guard for their whole body.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tr/data.h"
#include "tr/tr.h"

namespace {

// Remembers the current language where it is declared and sets it again when the scope ends, also
// when an ASSERT returns early. It has to stand before the first tr::set of a test, or it saves
// the changed language.
struct lang_guard {
  tr::lang saved = tr::current();
  ~lang_guard() { tr::set(saved); }
};

// A name runs from a brace to the next closing brace, so a second opening brace belongs to the
// name. A name with no pair stays in the text with its braces, and so does an opening brace that
// is never closed.
TEST(TrFill, Placeholders) {
  struct c {
    const char* text;
    std::vector<std::pair<const char*, std::string>> pairs;
    const char* want;
  };
  const c cases[] = {
      {"Auto ({n})", {{"n", "3"}}, "Auto (3)"},
      {"Auto ({n})", {}, "Auto ({n})"},
      {"{a}, {b}", {{"b", "B"}}, "{a}, B"},
      {"{n}{n}", {{"n", "1"}}, "11"},              // every occurrence
      {"{x", {{"x", "X"}}, "{x"},                  // no closing brace
      {"a {x b {y}", {{"y", "Y"}}, "a {x b {y}"},  // one name "x b {y"
      {"{}", {{"n", "1"}}, "{}"},
      {"<{}>", {{"", "E"}}, "<E>"},      // empty name
      {"{a{b}", {{"b", "B"}}, "{a{b}"},  // one name "a{b"
      {"{a{b}", {{"a{b", "AB"}}, "AB"},
      {"{m} {n}", {{"m", "{n}"}, {"n", "2"}}, "{n} 2"},  // values are not rescanned
      {"{n}", {{"n", "1"}, {"n", "2"}}, "1"},            // the first pair wins
      {"{N}", {{"n", "1"}}, "{N}"},                      // case-sensitive
      {"x}{n}y", {{"n", "1"}}, "x}1y"},
      {"", {{"n", "1"}}, ""},
  };
  for (const c& t : cases) {
    std::string got;
    // The pairs go to tr::fill as a braced list, whose length is fixed when compiling, so the
    // vector is unpacked by its size. A row may hold two pairs at most: the default branch passes
    // the first two.
    switch (t.pairs.size()) {
      case 0: got = tr::fill(t.text, {}); break;
      case 1: got = tr::fill(t.text, {t.pairs[0]}); break;
      default: got = tr::fill(t.text, {t.pairs[0], t.pairs[1]}); break;
    }
    EXPECT_EQ(got, t.want) << t.text;
  }
}

TEST(TrFill, ById) {
  lang_guard g;
  tr::set(tr::lang::en);
  // fill by id starts from the text of the current language, hence the tr::set before each group.
  EXPECT_EQ(tr::fill(tr::AUTO_N, {{"n", "3"}}), "Auto (3)");
  // The expected string is cut after \x93 because a hex escape takes in every hex digit that
  // follows, and the 9 would become part of it. The three bytes are one en dash.
  EXPECT_EQ(tr::fill(tr::ROWS_RANGE, {{"from", "1"}, {"to", "9"}, {"n", "40"}}),
            "1\xE2\x80\x93"
            "9 of 40");
  tr::set(tr::lang::pseudo);
  // The tail belongs to the unfilled text. "Auto ({n})" has 7 visible characters without its
  // place, which gives two tildes; counted after filling it would be 8 characters and three
  // tildes.
  EXPECT_EQ(tr::fill(tr::AUTO_N, {{"n", "3"}}), "[\xC3\x81\xC3\xBC\xC5\xA3\xC3\xB6 (3) ~~]");
}

TEST(TrLine, Rendering) {
  lang_guard g;
  const tr::line empty;
  for (int l = 0; l < tr::LANG_COUNT; ++l) EXPECT_EQ(empty.in(static_cast<tr::lang>(l)), "");
  EXPECT_TRUE(empty.empty());

  tr::line port(tr::NET_NO_PORT, {{"why", tr::raw("Address already in use")}});
  EXPECT_EQ(port.en(), "Couldn't open a port: Address already in use");
  // in() renders in the language passed to it: the expected text is the pseudo template with the
  // same reason filled in, and the reason itself, being no known sentence, stays English.
  EXPECT_EQ(port.in(tr::lang::pseudo),
            tr::fill(tr::get(tr::NET_NO_PORT, tr::lang::pseudo), {{"why", "Address already in use"}}));
  // str() follows the current language while en() does not, so en() is checked on both sides of
  // this switch.
  tr::set(tr::lang::pseudo);
  EXPECT_EQ(port.str(), port.in(tr::lang::pseudo));
  EXPECT_EQ(port.en(), "Couldn't open a port: Address already in use");

  // A field that is itself a text, and one that is missing.
  tr::line notice(tr::CPU_NOTICE, {{"why", tr::line(tr::CPU_WHY_STOPPED)}});
  EXPECT_EQ(notice.en(), "The 3D is on the CPU: the GPU's 3D stopped working. {todo}");

  // A raw line is English as it is; its fields are never used.
  tr::line r("anything {n}");
  // The field is added by hand to a line that has no id, so there is a value that could fill {n}
  // if raw lines were filled.
  r.fields.emplace_back("n", tr::raw("1"));
  EXPECT_EQ(r.en(), "anything {n}");
  EXPECT_EQ(r.in(tr::lang::pseudo), "anything {n}");

  // Lines joined: each in the language asked for; a raw part's braces stay.
  const tr::line joined = tr::join({tr::raw("{x}\n\n"), tr::line(tr::G_START_AGAIN)});
  EXPECT_EQ(joined.en(), std::string("{x}\n\n") + tr::get(tr::G_START_AGAIN, tr::lang::en));
  EXPECT_EQ(joined.in(tr::lang::ja), std::string("{x}\n\n") + tr::get(tr::G_START_AGAIN, tr::lang::ja));

  // Unknown ids render empty, fields or not.
  tr::line past(tr::text(uint16_t(tr::data::COUNT)), {{"n", tr::raw("1")}});
  EXPECT_EQ(past.en(), "");
  tr::line beyond;
  // 70000 is more than 16 bits can hold, so the member is set directly and not through
  // tr::text(uint16_t(...)) as above.
  beyond.id = 70000;
  EXPECT_EQ(beyond.in(tr::lang::pseudo), "");
}

TEST(TrLine, NetworkSentencesAreTranslatedAtEveryDepth) {
  const std::string lost = "The connection to your opponent was lost.";
  // The line is built from plain text, not from an id. English gives the text back as it is; the
  // sentence is looked up when another language is asked for.
  tr::line direct(lost);
  EXPECT_EQ(direct.en(), lost);
  EXPECT_EQ(direct.in(tr::lang::pseudo), tr::get(tr::NET_LOST, tr::lang::pseudo));

  // A reason inside a reason inside a notice.
  tr::line nested(tr::PLAYER_COULDNT_JOIN,
                  {{"why", tr::raw("Couldn't use port 7700 (another program may have it): " + lost)}});
  EXPECT_EQ(nested.en(), "A player couldn't join: Couldn't use port 7700 (another program may have it): " + lost);
  // The expected text is built from the inside out: the lost connection fills {why} of the port
  // sentence, and that result fills {why} of the notice. The raw field must therefore be taken
  // apart twice, and the port number carried over unchanged.
  const std::string inner = tr::fill(tr::get(tr::NET_PORT_TAKEN, tr::lang::pseudo),
                                     {{"port", "7700"}, {"why", tr::get(tr::NET_LOST, tr::lang::pseudo)}});
  EXPECT_EQ(nested.in(tr::lang::pseudo),
            tr::fill(tr::get(tr::PLAYER_COULDNT_JOIN, tr::lang::pseudo), {{"why", inner}}));

  // Unknown sentences stay English.
  EXPECT_EQ(tr::line("Something else.").in(tr::lang::pseudo), "Something else.");
}

// A sentence from elsewhere may repeat its opening without end: it is
// mapped a few levels deep and the rest stays as it came, at any length.
TEST(TrLine, SentencesNestedWithoutEndStayBounded) {
  const std::string opening = "Couldn't open a UDP socket: ";
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += opening;  // 5.6 MB
  deep += "The connection to your opponent was lost.";
  const tr::line l(deep);
  // English needs no mapping, so the whole text has to come back byte for byte.
  EXPECT_EQ(l.en(), deep);
  const std::string shown = l.in(tr::lang::pseudo);
  const std::string mapped = tr::get(tr::NET_NO_SOCKET, tr::lang::pseudo);
  // What the pseudo text has before its {why} is the part that each translated level puts in front
  // of the next one.
  const std::string prefix = mapped.substr(0, mapped.find("{why}"));
  // An empty prefix would match any string and make the next check pass for nothing.
  ASSERT_FALSE(prefix.empty());
  // rfind with position 0 compares at the start alone and does not search through the megabytes.
  EXPECT_EQ(shown.rfind(prefix, 0), 0u) << "the outer sentences are translated";
  EXPECT_NE(shown.find(opening), std::string::npos) << "the deepest stay English";
  // The levels past the bound must be kept as text, not dropped; half the input length is a loose
  // lower limit that leaves room for the translated openings to differ in size.
  EXPECT_GT(shown.size(), deep.size() / 2);
  // Lines nested in fields past the bound give nothing for the deepest.
  tr::line nested(tr::raw("x"));
  // Each round wraps the last line as the reason of a new one, so "x" ends up 40 levels down.
  for (int i = 0; i < 40; ++i) nested = tr::line(tr::PLAYER_COULDNT_JOIN, {{"why", nested}});
  const std::string text = nested.in(tr::lang::de);
  EXPECT_FALSE(text.empty());
  // The check relies on the German sentence having no x of its own.
  EXPECT_EQ(text.find('x'), std::string::npos);
}

// One sentence and what from_net should make of it. With raw set, id and fields are not looked at
// and rows leave them as {}.
struct net_case {
  const char* text;
  tr::text id;
  std::vector<std::pair<std::string, std::string>> fields;  // empty id: raw
  bool raw;
};

// The whole sentence has to fit: a trailing space or a missing full stop makes it raw. An empty
// part is refused for "theirs" but accepted for "mine" and for the reason at the end.
TEST(TrFromNet, Forms) {
  const net_case cases[] = {
      {"The connection to your opponent was lost.", tr::NET_LOST, {}, false},
      {"The connection to your opponent was lost. ", {}, {}, true},
      {"The connection to your opponent was lost", {}, {}, true},
      {"Connection interrupted", tr::NET_INTERRUPTED, {}, false},
      {"Couldn't start the network (Winsock).", tr::NET_WINSOCK, {}, false},
      {"Your opponent has 1.0, you have 1.1: you both need the same version.",
       tr::NET_OPPONENT_VERSION,
       {{"theirs", "1.0"}, {"mine", "1.1"}},
       false},
      {"Your opponent has , you have 1.1: you both need the same version.", {}, {}, true},
      {"Your opponent has 1.0: you both need the same version.", {}, {}, true},
      {"Your opponent has 1.0, you have : you both need the same version.",
       tr::NET_OPPONENT_VERSION,
       {{"theirs", "1.0"}, {"mine", ""}},
       false},
      {"The host has v2, you have v3: you both need the same version.",
       tr::NET_HOST_VERSION,
       {{"theirs", "v2"}, {"mine", "v3"}},
       false},
      {"The match went out of step (a desync) at frame 1234.", tr::NET_DESYNC_AT, {{"frame", "1234"}}, false},
      {"The match went out of step (a desync) at frame 1234", {}, {}, true},
      {"Couldn't open a UDP socket: ", tr::NET_NO_SOCKET, {{"why", ""}}, false},
      {"Couldn't open a port: ", tr::NET_NO_PORT, {{"why", ""}}, false},
      {"Couldn't open a port: denied", tr::NET_NO_PORT, {{"why", "denied"}}, false},
      {"Couldn't use port 7700 (another program may have it): Address already in use",
       tr::NET_PORT_TAKEN,
       {{"port", "7700"}, {"why", "Address already in use"}},
       false},
      {"Couldn't use port 7700: Address already in use", {}, {}, true},
      {"Couldn't use port (another program may have it): x", {}, {}, true},
      {"Couldn't find somehost.", tr::NET_NO_HOST, {{"host", "somehost"}}, false},
      {"Couldn't find it", {}, {}, true},
  };
  for (const net_case& c : cases) {
    tr::line got = tr::from_net(c.text);
    if (c.raw) {
      // An id of -1 marks a raw line, which keeps the sentence unchanged and has no fields.
      EXPECT_EQ(got.id, -1) << c.text;
      EXPECT_EQ(got.raw, c.text);
      EXPECT_TRUE(got.fields.empty());
      continue;
    }
    EXPECT_EQ(got.id, c.id.id) << c.text;
    // This is an ASSERT because the loop below indexes got.fields by the expected count.
    ASSERT_EQ(got.fields.size(), c.fields.size()) << c.text;
    for (size_t i = 0; i < c.fields.size(); ++i) {
      // Fields are compared by position, so a row lists them in the order from_net gives them,
      // such as theirs before mine.
      EXPECT_EQ(got.fields[i].first, c.fields[i].first) << c.text;
      EXPECT_EQ(got.fields[i].second, tr::raw(c.fields[i].second)) << c.text;
    }
    EXPECT_EQ(got.en(), c.text);  // the English texts are the same forms
  }
}

TEST(TrFromNet, EverySentenceOfTheNetworkLibraryRoundTrips) {
  const tr::text fixed[] = {tr::NET_HOST_SETTINGS,
                            tr::NET_OPPONENT_UNFINISHED,
                            tr::NET_HOST_UNREACHED,
                            tr::NET_LOST,
                            tr::NET_INTERRUPTED,
                            tr::NET_OPPONENT_OTHER_GAME,
                            tr::NET_OPPONENT_OTHER_ROM,
                            tr::NET_HOST_OTHER_GAME,
                            tr::NET_HOST_OTHER_ROM,
                            tr::NET_HOST_REFUSED,
                            tr::NET_GAME_NOT_STARTED,
                            tr::NET_OPPONENT_LEFT,
                            tr::NET_ROLLBACK_FAILED,
                            tr::NET_YOU_LEFT,
                            tr::NET_WINSOCK,
                            tr::NET_WATCH_START,
                            tr::NET_GUEST_SETTINGS};
  // Each text here has no places, so its English form must lead back to the same id. Two ids with
  // equal English texts could not both pass, as from_net returns one of them.
  for (tr::text t : fixed) {
    tr::line l = tr::from_net(tr::get(t, tr::lang::en));
    EXPECT_EQ(l.id, t.id) << tr::data::KEY[t.id];
    EXPECT_TRUE(l.fields.empty());
  }
}

}  // namespace
