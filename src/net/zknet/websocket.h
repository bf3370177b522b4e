// A WebSocket client for the lobby's sockets. Each Socket runs one thread
// that connects through libcurl's raw connection, performs the upgrade by
// hand, keeps the connection alive and moves whole messages between two
// bounded queues; the owner only queues, takes and reads the state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zknet::http {

// The frames a server sends, assembled into messages.
class FrameReader {
 public:
  size_t limit = 1048576;  // largest frame payload and assembled message
  std::string error;       // why the connection must end
  std::string partial;     // the fragments of a message so far
  bool in_message = false;
  bool binary = false;

  // Consumes every whole frame at the front of the buffer (the bytes taken
  // leave it, also when a callback throws); true when the connection must end.
  bool take(std::string& buffer, const std::function<void(std::string&&, bool)>& message,
            const std::function<void(const std::string&)>& ping);

 private:
  bool stop(const char* why);
};

class Socket {
 public:
  struct Message {
    std::string text;
    bool binary = false;
  };
  enum : int32_t { connecting = 0, open = 1, closed = 2 };

  // An "http://", "https://", "ws://" or "wss://" address of a socket path.
  explicit Socket(const std::string& url);
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Queued unless the socket is closed or 256 messages wait.
  void send(std::string text, bool binary);
  bool take(Message& out);
  int32_t state() const;
  int32_t status() const;  // the HTTP status of the upgrade answer
  std::string error() const;

  struct Impl;

 private:
  Impl* impl_;
};

// Sec-WebSocket-Accept for a key: Base64 of the SHA-1 of the key and the
// protocol's GUID.
std::string websocket_accept(const std::string& key);
std::string base64(const void* data, size_t len);
// A client frame: FIN, the opcode, the mask bit with the length, the
// masking key, the masked payload.
std::string client_frame(int opcode, const std::string& payload, const uint8_t mask[4]);
// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool utf8_ok(const std::string& text);

}  // namespace zknet::http
