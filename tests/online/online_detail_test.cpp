// The small tools of the online controller, by tables: the log's address
// masking, the lobby's address, key and code checks, a refused lobby reply
// as the player's reason, the cleaners of typed names and codes, and the
// reading of typed addresses.
#include <gtest/gtest.h>

#include "frame/online_settings.h"
#include "net/zknet/json.h"
#include "online/online.h"
#include "online/online_detail.h"

namespace online_detail {
// Declared here for the tests below. The parameter types must match the definition's, or the test
// no longer links. The returned line is the reason for a refusal, with id -1 when the address is
// good; host and port are outputs.
tr::line split_address(const std::string& a, std::string& host, int& port);
}

TEST(OnlineMask, AddressesInLogLines) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"192.168.1.23:7700", "192.168.1.x:7700"},
      {"to 10.0.0.5 and 172.16.9.1:5", "to 10.0.0.x and 172.16.9.x:5"},
      {"2.0.1.7b", "2.0.1.xb"},
      {"999.999.999.999", "999.999.999.x"},
      {"1.2.3", "1.2.3"},
      {"10.0.0.256.1", "10.0.0.256.1"},
      {"1.2.3.4.5", "1.2.3.4.5"},
      {"12345.1.1.1", "12345.1.1.1"},
      {"v0.1.16", "v0.1.16"},
      {"[2001:db8:5::1]:7700", "[2001:db8:...]:7700"},
      {"[::1]:7700", "[::...]:7700"},
      {"[abc]", "[:...]"},
      {"[ab]", "[ab]"},
      {"[not hex]", "[not hex]"},
      {"[::1", "[::1"},
  };
  for (const auto& c : cases) EXPECT_EQ(online_detail::mask(c.in), c.out) << c.in;
  // An empty address still gives a word, so a log line never shows a gap where an address belongs.
  EXPECT_EQ(online_detail::mask_address(""), "none");
  EXPECT_EQ(online_detail::mask_address("[2001:db8:1:2::5]:7700"), "[2001:db8:...]:7700");
  EXPECT_EQ(online_detail::mask_address("lobby.example"), "lobby.example");
  EXPECT_EQ(online_detail::mask_list({}), "none");
  // Each entry is masked by itself, and an empty one keeps its place as "none" instead of
  // vanishing from the list.
  EXPECT_EQ(online_detail::mask_list({"203.0.113.7:7700", ""}), "203.0.113.x:7700, none");
  EXPECT_EQ(Online::log_masked("hosting on 192.0.2.2"), "hosting on 192.0.2.x");
}

// Keys in a URL's query never reach a log line, also in a transport error.
TEST(OnlineMask, QueriesAreCutFromUrlsAndErrors) {
  // Both rules apply to one URL: the query goes from the question mark on, and the numeric host
  // loses its last group while the port stays.
  EXPECT_EQ(online_detail::url_for_log("http://127.0.0.1:5/v1/room/ws?code=KXQ4M7&key=0123abcd"),
            "http://127.0.0.x:5/v1/room/ws");
  // The cut ends at the blank after the URL, so the cause in parentheses survives.
  EXPECT_EQ(
      online_detail::error_for_log("Couldn't connect to https://lobby.example/v1/watch/feed?w=AB&k=ffee (refused)"),
      "Couldn't connect to https://lobby.example/v1/watch/feed (refused)");
  // No URL is needed for the cut: a question mark in plain error text starts one as well.
  EXPECT_EQ(online_detail::error_for_log("timed out?w=1"), "timed out");
}

TEST(OnlineLobby, AddressKeyAndCodeChecks) {
  for (const char* ok : {"http://127.0.0.1", "http://127.0.0.1:8080", "http://localhost/lobby", "http://[::1]:9"})
    EXPECT_TRUE(online_detail::lobby_local(ok)) << ok;
  for (const char* no : {"http://127.0.0.12", "http://localhost.example", "https://127.0.0.1", "http://[::1]x", ""})
    EXPECT_FALSE(online_detail::lobby_local(no)) << no;
  EXPECT_TRUE(online_detail::lobby_allowed("https://lobby.example"));
  EXPECT_FALSE(online_detail::lobby_allowed("http://lobby.example"));

  // With 0 as the second argument the length is free up to 64 hex digits, but an empty key still
  // fails. With 32, a key one digit short is refused. Both letter cases pass.
  EXPECT_FALSE(online_detail::lobby_key("", 0));
  EXPECT_TRUE(online_detail::lobby_key(std::string(64, 'a'), 0));
  EXPECT_FALSE(online_detail::lobby_key(std::string(65, 'a'), 0));
  EXPECT_FALSE(online_detail::lobby_key("0123g", 0));
  EXPECT_TRUE(online_detail::lobby_key(std::string(32, 'F'), 32));
  EXPECT_FALSE(online_detail::lobby_key(std::string(31, 'f'), 32));

  EXPECT_TRUE(online_detail::lobby_room_code("KXQ4M7"));
  EXPECT_FALSE(online_detail::lobby_room_code("kxq4m7")) << "clean_code changes it";
  EXPECT_FALSE(online_detail::lobby_room_code("KXQ4M"));
  // Six characters long, so only the letter O can fail it; clean_code drops that letter too.
  EXPECT_FALSE(online_detail::lobby_room_code("KXQ4MO"));
}

TEST(OnlineLobby, CleanersOfNamesCodesAndRooms) {
  const struct {
    const char* in;
    const char* name;
    const char* code;
  } cases[] = {
      {"  sam  ", "SAM", "SAM"},
      {"kxq-4m7", "KXQ-4M7", "KXQ4M7"},
      {"KXQ-4M7-ZZZ", "KXQ-4M7-ZZ", "KXQ4M7"},
      {"IO01IO01", "IO01IO01", ""},
      {"  abcdefghijklm", "ABCDEFGH", "ABCDEF"},  // the blanks count: the cut comes first
      {"é ze\xff", "ZE", "ZE"},
      {"a#b!c?", "AB!C?", "ABC"},
  };
  // A name is cut to 10 characters before its outer blanks go: two blanks and "abcdefgh" fill the
  // 10, leaving 8 letters. A code loses its dashes and the characters I, O, 0 and 1, then stops at
  // 6.
  for (const auto& c : cases) {
    EXPECT_EQ(online_menu::clean_name(c.in), c.name) << c.in;
    EXPECT_EQ(online_menu::clean_code(c.in), c.code) << c.in;
  }
  EXPECT_EQ(online_menu::clean_room("it's my room, 2nd floor"), "IT'S MY ROOM 2ND");
  EXPECT_EQ(zknet::json::quote("a\tb\"c\\"), "\"a\\u0009b\\\"c\\\\\"");
  EXPECT_EQ(online_detail::quote_list({}), "[]");
  EXPECT_EQ(online_detail::quote_list({"A", "b\""}), "[\"A\",\"b\\\"\"]");
}

TEST(OnlineLobby, RefusedRepliesBecomeReasons) {
  // Builds the reply by hand, so no request is made. The room code and this player's version are
  // fixed, and the full texts below quote them.
  const auto reason = [](int status, const std::string& body) {
    zknet::http::Reply r;
    r.status = status;
    r.body = body;
    return online_detail::lobby_answer(r, "KXQ-4M7", "v0.1.16");
  };
  // Status 0 stands for a request that got no HTTP answer.
  EXPECT_EQ(reason(0, "").id, tr::ONLINE_DOWN.id);
  EXPECT_EQ(reason(404, "{\"error\":\"no_room\"}").en(),
            "There's no room KXQ-4M7. Check the code, and that the host is still on their Host page.");
  EXPECT_EQ(reason(403, "{\"error\":\"full\"}").id, tr::LOBBY_ROOM_FULL.id);
  EXPECT_EQ(reason(403, "{\"error\":\"rom\"}").id, tr::LOBBY_HOST_OTHER_ROM.id);
  EXPECT_EQ(reason(403, "{\"error\":\"game\"}").id, tr::LOBBY_OTHER_GAME.id);
  EXPECT_EQ(reason(503, "{\"error\":\"busy\"}").id, tr::LOBBY_BUSY.id);
  // The same status as the busy row: the word in the body decides first, and the general text with
  // the number is the fallback when the body can't be read.
  EXPECT_EQ(reason(503, "not json").en(), "The online service had a problem (503): try again in a moment.");
  EXPECT_EQ(reason(500, "{\"error\":7}").id, tr::LOBBY_PROBLEM.id);
  // The version reasons.
  EXPECT_EQ(reason(403, "{\"error\":\"version\",\"host_version\":\"v0.1.16+random\"}").id, tr::APART_RANDOM_THEIRS.id);
  // The host's version comes first and this player's second, so swapping them would blame the
  // wrong side.
  EXPECT_EQ(online_detail::version_reason("v0.1.16", "v0.1.16+random").id, tr::APART_RANDOM_MINE.id);
  // The host's version is text from outside: the blank and the angle brackets are dropped before
  // it's shown, turning "v9 <b>" into "v9b".
  EXPECT_EQ(reason(403, "{\"error\":\"version\",\"host_version\":\"v9 <b>\"}").en(),
            "The host has v9b, you have v0.1.16: you both need the same version (the newest, from the site).");
  EXPECT_EQ(reason(403, "{\"error\":\"version\"}").id, tr::LOBBY_HOST_OTHER_VERSION.id);
  // Finding no run of 41 in a version of 60 shows that at most 40 characters got through.
  EXPECT_EQ(online_detail::version_reason(std::string(60, 'v'), "v1").en().find(std::string(41, 'v')),
            std::string::npos)
      << "cut to 40";
}

TEST(OnlineLobby, PrivateCandidates) {
  for (const char* p :
       {"10.0.0.5:7700", "172.20.1.1:7700", "192.168.1.2:7700", "169.254.3.4:7700", "[fd00::1]:7700", "[FE80::1]:7700"})
    EXPECT_TRUE(online_detail::private_address(p)) << p;
  // 172.32 is the first block past the private range 172.16 to 172.31. Loopback doesn't count as
  // private here.
  for (const char* p : {"203.0.113.7:7700", "127.0.0.1:7700", "172.32.0.1:7700", "[2001:db8::1]:7700", "[f]"})
    EXPECT_FALSE(online_detail::private_address(p)) << p;
  EXPECT_TRUE(Online::local_address("192.168.1.20"));
  EXPECT_TRUE(Online::local_address("172.31.0.1:7700"));
  EXPECT_FALSE(Online::local_address("192.169.1.20"));
  EXPECT_FALSE(Online::local_address("lobby.example"));
}

TEST(OnlineDirect, TypedAddresses) {
  const struct {
    const char* typed;
    const char* host;
    int port;
    int error;  // -1 none, else the text id
  } cases[] = {
      {"192.168.1.20", "192.168.1.20", 7700, -1},
      {"192.168.1.20:7800", "192.168.1.20", 7800, -1},
      {"host:7700", "host", 7700, -1},
      {"host:7800abc", "host", 7800, -1},
      {":7700", "", 7700, tr::ADDR_TYPE_FIRST.id},
      {"host:", "host", 0, tr::ADDR_BAD_PORT.id},
      {"host:abc", "host", 0, tr::ADDR_BAD_PORT.id},
      {"host:70000", "host", -1, tr::ADDR_BAD_PORT.id},
      {"fe80::1", "fe80::1", 7700, -1},
      {"[::1]:7800", "::1", 7800, -1},
      {"[::1]", "::1", 7700, -1},
      {"[::1]:", "::1", 7700, -1},
      {"[::1]x", "::1", 7700, -1},
      {"[::1", "", 7700, tr::ADDR_NO_BRACKET.id},
      {"[]", "", 7700, tr::ADDR_TYPE_FIRST.id},
      {"", "", 7700, tr::ADDR_TYPE_FIRST.id},
  };
  // Two or more colons without brackets make the whole text a host, so "fe80::1" gets the default
  // port 7700. Port digits are read up to the first other character, so "7800abc" gives 7800.
  for (const auto& c : cases) {
    std::string host;
    // Starts at 0, not 7700, so a default port passes only if the call wrote it.
    int port = 0;
    const tr::line why = online_detail::split_address(c.typed, host, port);
    EXPECT_EQ(why.id, c.error) << c.typed;
    // For refused addresses only the reason is compared; the host and port in those rows aren't
    // checked.
    if (c.error < 0) {
      EXPECT_EQ(host, c.host) << c.typed;
      EXPECT_EQ(port, c.port) << c.typed;
    }
  }
}

TEST(OnlineLobby, NumbersAndTextsOfReplies) {
  zknet::json::Value v;
  ASSERT_TRUE(zknet::json::parse("{\"a\":[1,\"x\",true,\"y\"],\"n\":-5,\"big\":2500000,\"f\":12.7,\"e\":100}", v));
  EXPECT_EQ(online_detail::texts(v["a"]), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(online_detail::texts(v["n"]).empty());
  EXPECT_EQ(online_detail::number(v["n"], 0, 1000000), 0);
  EXPECT_EQ(online_detail::number(v["big"], 0, 1000000), 1000000);
  // The fraction is cut off, not rounded.
  EXPECT_EQ(online_detail::number(v["f"], 0, 1000000), 12);
  // The fallback for a missing value is returned as given, even outside the range: -1 with limits
  // 0 and 9.
  EXPECT_EQ(online_detail::number(v["missing"], 0, 9, -1), -1);
  EXPECT_EQ(online_detail::read_hex("00ff zz"), 0xFFu);
  // No digits read gives 0, which a caller can't tell from a real zero.
  EXPECT_EQ(online_detail::read_hex("xyz"), 0u);
  EXPECT_EQ(online_detail::hex(0xABC), "0000000000000abc");
  zknet::json::Value every;
  // The pace is held between 200 and 30000: 100 is raised, 50000 lowered, and a missing or quoted
  // number gets the lower limit.
  for (const auto& [body, pace] : std::vector<std::pair<const char*, double>>{{"{\"every\":100}", 200},
                                                                              {"{\"every\":50000}", 30000},
                                                                              {"{\"every\":\"9\"}", 200},
                                                                              {"{}", 200},
                                                                              {"{\"every\":750}", 750}}) {
    ASSERT_TRUE(zknet::json::parse(body, every));
    EXPECT_EQ(online_detail::feed_every(every), pace) << body;
  }
}
