// One side of an online match between two copies of the first board, over
// UDP on this machine, or the same match on a single machine: for the
// loopback test.
//
//   match_driver host SET BLOB_OUT PORT_OUT FRAMES OUT
//   match_driver guest SET HOST PORT FRAMES OUT
//   match_driver single SET BLOB FRAMES OUT
//
// SET is a folder with the made-up set; ZK3_NET_LAG lags this side's
// datagrams. OUT gets "hash <frame> <hex>" for the state before every 60th
// frame and "frame <frame> <p1> <p2> <hex>" with the words and a print of
// the board after each frame below FRAMES; the host writes its settings
// blob to BLOB_OUT and its port to PORT_OUT. A side that has written OUT
// goes on answering its peer until OUT.stop exists. Exit 0 when the match
// ran.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "net/zk2net/adapter.h"
#include "net/zk2net/match_board.h"
#include "net/zk2net/versions.h"
#include "net/zknet/hash.h"
#include "net/zknet/lag_link.h"
#include "net/zknet/session.h"
#include "net/zknet/udp_link.h"

namespace {

constexpr int delay = 1;
constexpr int hash_interval = 60;
constexpr uint32_t margin = 60;  // confirmed frames beyond FRAMES before the results are taken

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The words both players press: they change every few frames, so that
// guesses go wrong and rollbacks follow.
uint16_t script(int side, uint32_t frame) {
  if (frame < uint32_t(delay)) return 0;
  if (side == 0) return uint16_t((frame / 5 * 37) & 0xFF) | uint16_t((frame / 50 & 1) << 8);
  return uint16_t((frame / 7 * 91) & 0xFF) | uint16_t((frame / 90 & 1) << 9);
}

// The session's state hash, all four quarters at once.
uint64_t state_hash(const std::vector<uint8_t>& s, size_t skip) {
  uint64_t h = 0x9e3779b97f4a7c15ull;
  const size_t len = s.size() - skip;
  for (size_t q = 0; q < 4; ++q) {
    const size_t from = len * q / 4, to = len * (q + 1) / 4;
    h = (h ^ zknet::hash64(s.data() + skip + from, to - from)) * 0x100000001b3ull;
  }
  return h;
}

struct prints {
  std::map<uint32_t, uint64_t> after;  // the board after each frame's latest run
  std::map<uint32_t, std::pair<uint16_t, uint16_t>> words;
  tesk2a* b = nullptr;
  std::vector<uint8_t> scratch;
  void take(uint32_t frame) {
    scratch.assign(b->work_ram.begin(), b->work_ram.end());
    const uint8_t ports[5] = {b->system_in, b->player_in[0], b->player_in[1], b->in0, uint8_t(b->bit14_flag)};
    scratch.insert(scratch.end(), ports, ports + 5);
    const uint64_t frames = b->frame_count;
    scratch.insert(scratch.end(), reinterpret_cast<const uint8_t*>(&frames),
                   reinterpret_cast<const uint8_t*>(&frames) + 8);
    after[frame] = zknet::hash64(scratch.data(), scratch.size());
  }
};

bool write_out(const std::string& path, const std::map<uint32_t, uint64_t>& hashes, const prints& p, uint32_t frames) {
  std::string t;
  char line[128];
  for (const auto& [f, h] : hashes)
    if (f < frames) {
      std::snprintf(line, sizeof line, "hash %u %016llx\n", f, (unsigned long long)h);
      t += line;
    }
  for (uint32_t f = 0; f < frames; ++f) {
    const auto w = p.words.find(f);
    const auto a = p.after.find(f);
    if (w == p.words.end() || a == p.after.end()) return false;
    std::snprintf(line, sizeof line, "frame %u %04x %04x %016llx\n", f, w->second.first, w->second.second,
                  (unsigned long long)a->second);
    t += line;
  }
  return write_file_atomic(path, t.data(), t.size());
}

int fail(const std::string& why) {
  std::fprintf(stderr, "match_driver: %s\n", why.c_str());
  return 1;
}

std::unique_ptr<tesk2a> board_from(const std::string& set, zk2net::Adapter*& adapter, prints& p) {
  std::string error;
  auto b = match_board::make_board(set, true, error);
  if (!b) {
    std::fprintf(stderr, "match_driver: %s\n", error.c_str());
    return nullptr;
  }
  adapter = new zk2net::Adapter(*b);
  p.b = b.get();
  tesk2a* raw = b.get();
  adapter->on_run_frame = [raw](bool) {
    raw->run_frame();
    raw->samples.clear();
  };
  adapter->on_frame = [&p](uint32_t f) { p.take(f); };
  return b;
}

int single(const std::string& set, const std::string& blob_path, uint32_t frames, const std::string& out) {
  prints p;
  zk2net::Adapter* a = nullptr;
  auto b = board_from(set, a, p);
  if (!b) return 1;
  std::unique_ptr<zk2net::Adapter> own(a);
  std::ifstream f(blob_path, std::ios::binary);
  const std::vector<uint8_t> blob((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (!a->begin(blob)) return fail("the single machine couldn't begin from the blob");
  std::map<uint32_t, uint64_t> hashes;
  std::vector<uint8_t> state;
  for (uint32_t frame = 0; frame < frames; ++frame) {
    if (frame % hash_interval == 0) {
      a->save(state);
      hashes[frame] = state_hash(state, a->hash_skip());
    }
    const uint16_t in[2] = {script(0, frame), script(1, frame)};
    p.words[frame] = {in[0], in[1]};
    a->advance(in, false);
  }
  return write_out(out, hashes, p, frames) ? 0 : fail("couldn't write " + out);
}

int play(bool host, const std::string& set, const std::string& address, uint16_t port, const std::string& blob_out,
         const std::string& port_out, uint32_t frames, const std::string& out) {
  prints p;
  zk2net::Adapter* a = nullptr;
  auto b = board_from(set, a, p);
  if (!b) return 1;
  std::unique_ptr<zk2net::Adapter> own(a);
  a->is_host = host;

  zknet::UdpLink udp;
  std::string error;
  std::vector<uint8_t> blob;
  if (host) {
    blob = a->host_blob(0);
    if (!write_file_atomic(blob_out, blob.data(), blob.size())) return fail("couldn't write " + blob_out);
    if (!udp.bind(0, error)) return fail(error);
    const std::string text = std::to_string(udp.local_port());
    if (!write_file_atomic(port_out, text.data(), text.size())) return fail("couldn't write " + port_out);
  } else if (!udp.connect(address, port, error)) {
    return fail(error);
  }
  std::unique_ptr<zknet::LagLink> lag = zknet::LagLink::from_env(udp);
  if (lag) std::printf("%s\n", lag->describe().c_str());
  zknet::Link& link = lag ? static_cast<zknet::Link&>(*lag) : udp;

  zknet::Config c;
  c.delay = delay;
  c.hash_interval = hash_interval;
  c.handshake_ms = 20000;
  zknet::Identity me{"zk2", "v0.1.16", zk2net::content_hash(*b), host ? "HOST" : "GUEST", "", ""};
  zknet::Session s(link, *a, me, c, host, blob);
  s.log = [host](const std::string& line) { std::printf("%s: %s\n", host ? "host" : "guest", line.c_str()); };

  const double start = now_ms();
  double next_step = 0;
  bool done = false;
  double checked_at = 0;
  while (now_ms() - start < 90000) {
    const double t = now_ms();
    s.poll(t);
    if (s.state == zknet::Session::ended) break;
    if (s.state == zknet::Session::running && !done && t >= next_step) {
      next_step = (next_step == 0 ? t : next_step) + c.frame_ms;
      const uint16_t word = script(host ? 0 : 1, uint32_t(s.local_inputs.size()));
      if (s.step(word) && s.confirmed() >= frames + margin) {
        // Right after a step: every rollback the words asked for is made.
        for (uint32_t f = 0; f < frames; ++f) {
          const uint16_t mine = s.local_inputs[f], theirs = s.remote_inputs[f];
          p.words[f] = host ? std::make_pair(mine, theirs) : std::make_pair(theirs, mine);
        }
        if (!write_out(out, s.local_hashes, p, frames)) return fail("couldn't write " + out);
        done = true;
      }
    }
    // Done: answer the peer until the test says both are done.
    if (done && t - checked_at > 50) {
      checked_at = t;
      if (std::ifstream(out + ".stop")) {
        s.quit(0);
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::printf("%s: frames %u, rollbacks %llu, frames run again %llu, held back %llu, ping %.1f ms\n",
              host ? "host" : "guest", s.frames, (unsigned long long)s.stats.rollbacks,
              (unsigned long long)s.stats.resimulated, (unsigned long long)s.stats.held_back, s.stats.ping_ms);
  std::fflush(stdout);
  if (!done)
    return fail(s.state == zknet::Session::ended ? "the match ended early" : "the match didn't finish in time");
  if (s.end != zknet::Session::not_ended && s.end != zknet::Session::you_left && s.end != zknet::Session::peer_left)
    return fail("the match ended with " + std::to_string(int(s.end)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "host" && argc == 7)
    return play(true, argv[2], "", 0, argv[3], argv[4], uint32_t(std::atoi(argv[5])), argv[6]);
  if (mode == "guest" && argc == 7)
    return play(false, argv[2], argv[3], uint16_t(std::atoi(argv[4])), "", "", uint32_t(std::atoi(argv[5])), argv[6]);
  if (mode == "single" && argc == 6) return single(argv[2], argv[3], uint32_t(std::atoi(argv[4])), argv[5]);
  std::fputs(
      "usage: match_driver host SET BLOB_OUT PORT_OUT FRAMES OUT | guest SET HOST PORT FRAMES OUT | "
      "single SET BLOB FRAMES OUT\n",
      stderr);
  return 2;
}
