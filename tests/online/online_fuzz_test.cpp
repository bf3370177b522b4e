// Random mutations of the online fuzz target's inputs, run briefly.
#include <gtest/gtest.h>

#include <random>

#include "online_fuzz.h"

// The inputs run one after another through a single rig, so a fault can depend on the inputs
// before it, not just on the one whose number is printed.
TEST(OnlineFuzz, HostileLobbyAnswers) {
  online_fuzz::rig r;
  // The first byte of a seed picks its mode; each mode has one, mode 8 has two.
  const std::vector<std::string> seeds = {
      std::string("\0", 1) + R"({"rooms":[{"game":"zk2","code":"KXQ4M7","p1":{"name":"a"},"score":[1,2]},)"
                             R"({"game":"zk2","v":2,"room2":{"code":"QX7KMP"},"table":[{},{"name":"b"}]}],"you":"FR"})",
      std::string("\1\3\0\0\0abc\0\0\0\0\5\0\0\0defgh", 18),
      std::string("\2\xc8{\"error\":\"version\",\"host_version\":\"v0.1.16+random\"}"),
      std::string("\3\0{\"match\":\"00000000000000ab\",\"poll_ms\":700,\"watchers\":-3}"),
      std::string("\4\0{\"token\":\"00ff\",\"name\":\"zed\",\"country\":\"DE\",\"wid\":\"QX7KMP\",\"as\":\"v0.1.16\","
                  "\"cands\":[\"127.0.0.1:9\",5,\"[::1]:9\"],\"relay\":\"\"}"),
      std::string("\5to 10.0.0.1:7700 and [fe80::1]:9 via http://x/?k=1 ?"),
      std::string("\6[::1]:7800"),
      std::string("\7{\"seq\":3,\"room\":{\"name\":\"x\",\"ready_ms\":1e9,\"rules\":{\"max\":-4}},\"table\":{\"a\":"
                  "{\"name\":\"ann\",\"country\":\"FRA\"},\"n\":4e12,\"last\":{\"n\":2,\"result\":\"void\"}},"
                  "\"you\":{\"pos\":700,\"seat\":{\"token\":\"ab\",\"wkey\":\"zz\",\"peer\":{\"cands\":[1,\"a\"]}}},"
                  "\"line\":[{\"name\":\"cy\",\"ready\":false},7],\"watch\":\"QX7KM\"}"),
      std::string("\x08\xc8{\"code\":\"KXQ4M7\",\"mid\":\"ab\",\"mkey\":\"0123456789abcdef0123456789abcdef\","
                  "\"state\":{\"seq\":1}}"),
      std::string("\x08\x94{\"error\":\"version\",\"host_version\":\"v9 <b>\"}"),
  };
  // A fixed seed gives the same inputs at every run, so a failing number can be run again.
  std::mt19937 rng(2028);
  for (int i = 0; i < 700; ++i) {
    std::string in = seeds[size_t(i) % seeds.size()];
    // The first round sends the seeds as they are; later rounds change them. Input 23 is seed 3
    // with edits.
    if (i >= int(seeds.size())) {
      const int edits = 1 + int(rng() % 6);
      for (int e = 0; e < edits && in.size() > 1; ++e) {
        // Positions start at 1, so the mode byte stays and a mutated seed still reaches its own
        // mode. The size check in the loop keeps the modulus above zero.
        const size_t at = 1 + rng() % (in.size() - 1);
        switch (rng() % 3) {
          case 0: in[at] = char(rng()); break;
          // An erase that reaches past the end is cut there by std::string.
          case 1: in.erase(at, 1 + rng() % 4); break;
          default: in.insert(at, 1, char(rng())); break;
        }
      }
    }
    // The length goes along because an input may hold zero bytes.
    const std::string fault = online_fuzz::run_one(r, reinterpret_cast<const uint8_t*>(in.data()), in.size());
    ASSERT_EQ(fault, "") << i;
  }
}
