// The room link's private record, seen by the link and its tests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/zknet/room_link.h"
#include "net/zknet/stun.h"

namespace zknet {

struct RoomLink::Impl {
  struct Path {
    std::string addr;
    bool relayed = false;
    bool operator==(const Path& o) const { return addr == o.addr && relayed == o.relayed; }
  };
  struct PathStats {
    int sent = 0, failed = 0, got = 0, knocks = 0, last_error = 0;
  };
  struct Note {
    std::string text, detail, extra;
  };

  // The monotonic clock in ms; tests may put another in.
  std::function<double()> clock;
  double now() const { return clock(); }

  int sock = -1;
  bool dual_stack = true;
  double gather_start = 0;
  std::string stun_server;
  std::string public_addr;
  int stun_tries = 0;
  double stun_next = 0;
  bool stun_done = true;
  int turn_state = 0;  // 0 none, 1 asking, 2 ready, 3 failed
  std::string turn_server, turn_user, turn_password, realm, nonce;
  std::string relay_addr;
  std::vector<uint8_t> key;
  int alloc_tries = 0;
  std::string alloc_tid;
  std::vector<uint8_t> alloc_request;
  bool alloc_signed = false;
  double alloc_first = 0, alloc_next = 0, refresh_next = 0, permit_last = 0;
  bool permit_due = false;
  double lifetime = 600;                    // seconds
  std::map<std::string, uint16_t> pending;  // transaction id to request type
  std::map<std::string, std::string> permit_peers;
  std::map<std::string, PathStats> stats;
  std::vector<Note> notes;
  int unexpected = 0;
  std::vector<std::string> unexpected_from;
  bool knocker = false, has_paths = false, relay_only = false, loopback_ok = false;
  std::vector<std::string> paths;
  std::string peer_relay;
  int learned = 0;
  bool heard = false, is_locked = false;
  Path heard_path, locked_path;
  Path last_sender;  // of the session packet recv returned last
  bool has_last = false;
  double knock_until = 0, knock_next = 0;

  Impl();
  void tick();
  std::vector<Path> current_paths() const;
  bool parses(const std::string& text) const;

  // Requests to the servers.
  void send_to(const std::string& server, const std::vector<uint8_t>& bytes) const;
  void remember(std::map<std::string, uint16_t>& m, const std::string& tid, uint16_t type);
  void binding_request();
  // Signs (once the relay named a realm and nonce) and sends a request whose
  // id is drawn; gives the id.
  std::string turn_request(stun::Message& m);
  void allocate_request(double now);
  void allocate_send(double now);
  void refresh_request(uint32_t seconds);
  void permission_request(const std::string& peer);
  void relay_send(const std::string& peer, const uint8_t* data, size_t size);
  // A datagram that passed is_stun and decoded, from the sender: false when
  // consumed, true when it was a Data indication (then payload and sender
  // are the relayed datagram and its peer).
  bool from_server(const uint8_t* data, size_t size, const stun::Message& m, std::string& sender,
                   std::vector<uint8_t>& payload);
  void turn_response(const uint8_t* data, size_t size, const stun::Message& m, double now);
  void note(const std::string& text, const std::string& detail = "", const std::string& extra = "");

  // The peer's side.
  void send_on(const Path& p, const uint8_t* data, size_t size);
  bool host_among_paths(const std::string& sender) const;
  void learn(const std::string& sender, bool relayed);
};

}  // namespace zknet
