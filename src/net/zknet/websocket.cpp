/*
 * Keeps one WebSocket client connection on a thread of its own: libcurl makes the TCP or TLS
 * connection, and the upgrade and the framing are done by hand here. The owner's send and take
 * touch only two queues under the lock. The thread moves outgoing messages through client_frame to
 * send_all, and gathers received bytes in buffer, from which FrameReader::take cuts the messages
 * for the incoming queue. The state goes from connecting to open to closed, or straight to closed
 * when a step fails, and nothing here connects again after that.
 */
#include "net/zknet/websocket.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "net/zknet/curl.h"
#include "net/zknet/entropy.h"
#include "net/zknet/http.h"
#include "net/zknet/steady.h"
#include "net/zknet/stun.h"

namespace zknet::http {

namespace {

// Past these queue bounds send and deliver drop the new message and keep the older ones, so
// neither side ever waits for the other.
constexpr size_t max_outgoing = 256;
constexpr size_t max_incoming = 4096;
constexpr size_t max_incoming_bytes = 16777216;
constexpr size_t head_limit = 16384;

// Lowers only a, so b must be given in lower case. Header names compare without regard to case.
bool same_name(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return i == a.size() && !b[i];
}

// The value of a header line of an answer head, trimmed; "" without one.
std::string header_value(const std::string& head, const char* lower_name) {
  // Starting at the first line end skips the status line. Each header line must have its own line
  // end to be seen, which is why the caller's head keeps the last one.
  size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    const size_t from = at + 2;
    const size_t end = head.find("\r\n", from);
    if (end == std::string::npos || end == from) break;
    const std::string line = head.substr(from, end - from);
    const size_t colon = line.find(':');
    if (colon != std::string::npos && same_name(line.substr(0, colon), lower_name)) {
      size_t b = colon + 1, e = line.size();
      while (b < e && (line[b] == ' ' || line[b] == '\t')) ++b;
      while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
      return line.substr(b, e - b);
    }
    at = end;
  }
  return "";
}

}  // namespace

std::string base64(const void* data, size_t len) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* p = static_cast<const uint8_t*>(data);
  std::string out;
  for (size_t i = 0; i < len; i += 3) {
    // Missing bytes count as zero and their digits become '='. The single byte 0x4D gives v =
    // 0x4D0000, digits 19 and 16, and so "TQ==".
    const uint32_t v = uint32_t(p[i]) << 16 | (i + 1 < len ? uint32_t(p[i + 1]) << 8 : 0) |
                       (i + 2 < len ? uint32_t(p[i + 2]) : 0);
    out += digits[v >> 18 & 63];
    out += digits[v >> 12 & 63];
    out += i + 1 < len ? digits[v >> 6 & 63] : '=';
    out += i + 2 < len ? digits[v & 63] : '=';
  }
  return out;
}

// The WebSocket standard has the server join this fixed text to the client's key, hash it with
// SHA-1 and send it back in base64. An equal value shows that the answer was made for this very
// request.
std::string websocket_accept(const std::string& key) {
  const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  uint8_t digest[20];
  stun::sha1(text.data(), text.size(), digest);
  return base64(digest, 20);
}

// Builds one whole, unfragmented frame. The standard requires a client to mask its payload, and
// the mask travels in the frame so that the server can undo the XOR.
std::string client_frame(int opcode, const std::string& payload, const uint8_t mask[4]) {
  std::string f;
  f += char(0x80 | opcode);
  const size_t n = payload.size();
  // Up to 125 the length sits in the second byte; 126 and 127 there announce 2 or 8 length bytes,
  // high byte first. With the mask bit they read 0xFE and 0xFF, so 300 bytes begin FE 01 2C after
  // the opcode byte.
  if (n <= 125) {
    f += char(0x80 | n);
  } else if (n <= 65535) {
    f += char(0xFE);
    f += char(n >> 8);
    f += char(n);
  } else {
    f += char(0xFF);
    for (int i = 7; i >= 0; --i) f += char(uint64_t(n) >> (8 * i));
  }
  f.append(reinterpret_cast<const char*>(mask), 4);
  for (size_t i = 0; i < n; ++i) f += char(payload[i] ^ char(mask[i % 4]));
  return f;
}

bool utf8_ok(const std::string& text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // least is the smallest code point that needs len bytes, so a longer spelling of a smaller one
    // is refused: C0 AF decodes to 0x2F, below 0x80. E2 82 AC gives 0x20AC, above 0x800, and
    // passes.
    size_t len;
    uint32_t cp, least;
    if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (p[i + k] & 0x3F);
    }
    // The range D800 to DFFF belongs to UTF-16 surrogates, which UTF-8 may not carry.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
    i += len;
  }
  return true;
}

// Returns true so that take can record the reason and end in one statement.
bool FrameReader::stop(const char* why) {
  error = why;
  return true;
}

// Returns true when the connection must end, with the reason in error, and false when it needs
// more bytes. Fragments gather in partial across calls, and control frames may come between them
// without disturbing it.
bool FrameReader::take(std::string& buffer, const std::function<void(std::string&&, bool)>& message,
                       const std::function<void(const std::string&)>& ping) {
  size_t at = 0;
  // Erases the finished frames on every way out, once and not per frame. An incomplete frame stays
  // at the front of buffer for the next call.
  struct consumed {
    std::string& buffer;
    size_t& at;
    ~consumed() { buffer.erase(0, at); }
  } on_return{buffer, at};

  while (buffer.size() - at >= 2) {
    const auto* b = reinterpret_cast<const uint8_t*>(buffer.data() + at);
    const size_t avail = buffer.size() - at;
    if (b[0] & 0x70) return stop("a reserved bit set");
    if (b[1] & 0x80) return stop("a frame masked by the server");
    const int op = b[0] & 15;
    if (op != 0 && op != 1 && op != 2 && op != 8 && op != 9 && op != 10)
      return stop("an opcode the protocol doesn't have");
    const bool fin = b[0] & 0x80;
    uint64_t len = b[1] & 0x7F;
    size_t head = 2;
    if (len == 126) {
      if (avail < 4) return false;
      len = uint64_t(b[2]) << 8 | b[3];
      head = 4;
    } else if (len == 127) {
      if (avail < 10) return false;
      len = 0;
      for (int i = 0; i < 8; ++i) len = len << 8 | b[2 + i];
      head = 10;
    }
    if (op >= 8 && (!fin || len > 125)) return stop("a control frame fragmented or too long");
    // Judged from the header alone, before the payload has arrived, so receive's cap of limit + 14
    // bytes always has room for an acceptable frame. Testing len by itself first keeps the sum
    // from overflowing.
    if (len > limit || (op == 0 && len + partial.size() > limit)) return stop("a message too long");
    if (avail - head < len) return false;
    std::string payload = buffer.substr(at + head, size_t(len));
    at += head + size_t(len);
    switch (op) {
      case 10: break;
      case 9: ping(payload); break;
      case 8: return stop("the lobby closed it");
      case 1:
      case 2:
        if (in_message) return stop("a new message in the middle of one");
        partial = std::move(payload);
        binary = op == 2;
        in_message = true;
        break;
      default:
        if (!in_message) return stop("a continuation with no message begun");
        partial += payload;
        break;
    }
    if (op <= 2 && fin) {
      in_message = false;
      // Checked on the joined message, since a character may be split between two fragments.
      if (!binary && !utf8_ok(partial)) return stop("a text message that isn't UTF-8");
      message(std::move(partial), binary);
      partial.clear();
    }
  }
  return false;
}

// The members from outgoing to error are shared with the owner and need lock. url is set before
// the thread starts, and stop is atomic so that it can be read without the lock.
struct Socket::Impl {
  std::string url;
  mutable std::mutex lock;
  std::deque<std::pair<std::string, bool>> outgoing;
  std::deque<Message> incoming;
  size_t incoming_bytes = 0;
  int32_t state = connecting;
  int32_t status = 0;
  std::string error;
  std::atomic<bool> stop{false};
  std::thread thread;

  // The socket thread's own.
  const Curl* c = nullptr;
  void* handle = nullptr;
  int fd = -1;
  std::string buffer;
  FrameReader reader;

  bool quitting() const { return stop || cancelled(); }
  void close(const std::string& why);
  bool send_all(const std::string& bytes);
  bool receive(int wait_ms);
  bool send_frame(int opcode, const std::string& payload);
  void run();
  void connect_and_talk();
};

// The first reason stays. A close with an empty reason also settles it, as the state is closed
// from then on.
void Socket::Impl::close(const std::string& why) {
  std::lock_guard<std::mutex> g(lock);
  if (error.empty() && state != Socket::closed) error = why;
  state = Socket::closed;
}

bool Socket::Impl::send_all(const std::string& bytes) {
  size_t done = 0;
  // Each pass counts, and a full socket waits up to 10 ms, so a peer that takes nothing is given
  // up after about 20 s. False may leave a frame half sent, so the connection can't be used
  // further.
  for (int attempt = 0; done < bytes.size(); ++attempt) {
    if (quitting() || attempt >= 2000) return false;
    size_t sent = 0;
    const int rc = c->easy_send(handle, bytes.data() + done, bytes.size() - done, &sent);
    if (rc == curle_again) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 10);
      continue;
    }
    if (rc != curle_ok) return false;
    done += sent;
  }
  return true;
}

// Returns true when the connection still stands, even if nothing came within wait_ms, and false
// when it failed or the peer ended it. Bytes read before a failure stay in buffer, so callers look
// there before they act on false.
bool Socket::Impl::receive(int wait_ms) {
  const size_t cap = reader.limit + 14;
  bool got = false, waited = false;
  char area[16384];
  for (;;) {
    if (buffer.size() >= cap) return true;
    size_t n = 0;
    // Reads before polling: with TLS, libcurl may already hold decrypted bytes that wouldn't make
    // the socket readable.
    const int rc = c->easy_recv(handle, area, std::min(sizeof area, cap - buffer.size()), &n);
    if (rc == curle_again) {
      if (got || waited) return true;
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, wait_ms);
      waited = true;
      continue;
    }
    if (rc != curle_ok || n == 0) return false;
    buffer.append(area, n);
    got = true;
  }
}

bool Socket::Impl::send_frame(int opcode, const std::string& payload) {
  uint8_t mask[4];
  fill_random(mask, 4);
  return send_all(client_frame(opcode, payload, mask));
}

// connect_and_talk returns from many places, so the handle is released here, after each of them.
void Socket::Impl::run() {
  Counted counted;
  connect_and_talk();
  if (handle) c->easy_cleanup(handle);
  handle = nullptr;
}

void Socket::Impl::connect_and_talk() {
  c = &curl_raw();
  if (!c->available || !c->raw) return close("this system's libcurl can't keep a connection of its own");
  const size_t sep = url.find("://");
  if (sep == std::string::npos) return close("a bad address for the online service");
  const std::string scheme = url.substr(0, sep);
  const bool tls = scheme == "https" || scheme == "wss";
  if (!tls && scheme != "http" && scheme != "ws") return close("a bad address for the online service");
  const size_t slash = url.find('/', sep + 3);
  // For host:8080/live the host is "host:8080" and the path "/live"; the port stays in because the
  // Host header needs it too.
  const std::string host = url.substr(sep + 3, slash == std::string::npos ? std::string::npos : slash - sep - 3);
  const std::string path = slash == std::string::npos ? "/" : url.substr(slash);
  if (host.empty()) return close("a bad address for the online service");

  handle = c->easy_init();
  if (!handle) return close("libcurl couldn't start");
  // ws and wss become http and https, as libcurl is only asked to connect. The path is left out
  // here and goes into the GET below.
  const std::string address = (tls ? "https://" : "http://") + host + "/";
  using progress_f = int (*)(void*, int64_t, int64_t, int64_t, int64_t);
  c->easy_setopt(handle, opt::url, address.c_str());
  // With this option easy_perform stops once the connection, TLS included, is made; easy_send and
  // easy_recv then carry the bytes.
  c->easy_setopt(handle, opt::connect_only, 1L);
  // The Upgrade header belongs to HTTP/1.1, so TLS mustn't settle on HTTP/2.
  c->easy_setopt(handle, opt::http_version, long(http_version_1_1));
  // Keeps libcurl from using signals for its timeouts, which would be unsound in a program with
  // several threads.
  c->easy_setopt(handle, opt::nosignal, 1L);
  c->easy_setopt(handle, opt::connecttimeout_ms, 8000L);
  c->easy_setopt(handle, opt::noprogress, 0L);
  c->easy_setopt(handle, opt::xferinfofunction, static_cast<progress_f>(&progress));
  c->easy_setopt(handle, opt::xferinfodata, static_cast<void*>(&stop));
  if (cancelled()) return close("quitting");
  const int rc = c->easy_perform(handle);
  if (rc != curle_ok) return close("couldn't reach the online service (" + c->text(rc) + ")");
  // The descriptor is used only for polling. libcurl still owns it, so it is not closed here.
  int socket_fd = -1;
  if (c->easy_getinfo(handle, info_activesocket, &socket_fd) != curle_ok || socket_fd < 0)
    return close("couldn't reach the online service");
  fd = socket_fd;

  // The upgrade.
  uint8_t nonce[16];
  fill_random(nonce, sizeof nonce);
  const std::string key = base64(nonce, sizeof nonce);
  if (!send_all("GET " + path + " HTTP/1.1\r\nHost: " + host +
                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                "\r\nSec-WebSocket-Version: 13\r\nUser-Agent: ZKDoviva\r\n\r\n"))
    return close("couldn't reach the online service");
  const double asked = steady_ms();
  size_t blank = std::string::npos;
  for (;;) {
    blank = buffer.find("\r\n\r\n");
    // Waits at most about 10 s for the whole head, with receives of 200 ms so that quitting is
    // noticed soon.
    if (blank != std::string::npos || quitting() || steady_ms() - asked > 10000 || buffer.size() > head_limit) break;
    if (!receive(200)) {
      // The server may send its answer and end the connection at once, so the last bytes are
      // searched before giving up.
      blank = buffer.find("\r\n\r\n");
      break;
    }
  }
  if (blank == std::string::npos) return close("the lobby didn't answer the WebSocket");
  int32_t code = 0;
  // Any other version leaves the code at 0, which is refused below. The bound on code keeps a long
  // run of digits from overflowing it.
  if (buffer.size() >= 13 && buffer.compare(0, 9, "HTTP/1.1 ") == 0) {
    for (size_t i = 9; i < buffer.size() && buffer[i] >= '0' && buffer[i] <= '9' && code < 100000; ++i)
      code = code * 10 + (buffer[i] - '0');
  }
  {
    std::lock_guard<std::mutex> g(lock);
    status = code;
  }
  if (code != 101) return close("the lobby didn't take the WebSocket (" + std::to_string(code) + ")");
  // Two bytes past blank keep the last header's line end, which header_value needs.
  const std::string head = buffer.substr(0, blank + 2);
  if (header_value(head, "sec-websocket-accept") != websocket_accept(key))
    return close("the lobby's answer to the WebSocket didn't match its key");
  // Frames may have arrived together with the head, so only the head is removed.
  buffer.erase(0, blank + 4);
  {
    std::lock_guard<std::mutex> g(lock);
    if (state == connecting) state = Socket::open;
  }

  // The open connection.
  bool pong_failed = false;
  const auto deliver = [this](std::string&& text, bool bin) {
    // These texts are the connection's own heartbeat and never reach the owner.
    if (!bin && (text == "ping" || text == "pong")) return;
    std::lock_guard<std::mutex> g(lock);
    if (incoming.size() >= max_incoming || incoming_bytes + text.size() > max_incoming_bytes) return;
    incoming_bytes += text.size();
    incoming.push_back(Message{std::move(text), bin});
  };
  // Echoes the ping's payload, as the standard asks. The callback can't return a failure, so
  // pong_failed carries it to the loop and stops further pongs.
  const auto pong = [this, &pong_failed](const std::string& payload) {
    if (!pong_failed && !send_frame(10, payload)) pong_failed = true;
  };
  // Two clocks: a text "ping" goes out after 15 s, and 45 s without a single received byte ends
  // the connection. Any bytes count, even part of a frame.
  double keep_alive = steady_ms(), heard = steady_ms();
  std::string reason;
  while (!quitting()) {
    std::pair<std::string, bool> out;
    bool have = false;
    {
      std::lock_guard<std::mutex> g(lock);
      if (!outgoing.empty()) {
        out = std::move(outgoing.front());
        outgoing.pop_front();
        have = true;
      }
    }
    if (have) {
      if (!send_frame(out.second ? 2 : 1, out.first)) break;
      // Goes round again until outgoing is empty, so queued messages leave before the thread waits
      // in receive.
      continue;
    }
    if (steady_ms() - keep_alive > 15000) {
      if (!send_frame(1, "ping")) break;
      keep_alive = steady_ms();
    }
    if (steady_ms() - heard > 45000) {
      reason = "nothing from the lobby for 45 s";
      break;
    }
    const size_t before = buffer.size();
    // The wait of 20 ms bounds how long a newly queued message lies there while the line is quiet.
    const bool ok = receive(20);
    if (buffer.size() != before) heard = steady_ms();
    // Runs before ok is looked at, so messages that came just before the connection ended are
    // still delivered.
    if (reader.take(buffer, deliver, pong)) {
      reason = reader.error;
      break;
    }
    if (!ok || pong_failed) break;
  }
  // stop is set by the destructor: no farewell frame is sent and no reason is recorded.
  if (stop) return close("");
  send_frame(8, "");
  close(reason.empty() ? "the connection ended" : reason);
}

Socket::Socket(const std::string& url) : impl_(new Impl) {
  impl_->url = url;
  // The thread holds the Impl pointer and not the Socket, and the destructor joins it before
  // deleting the Impl.
  impl_->thread = std::thread([impl = impl_] { impl->run(); });
}

Socket::~Socket() {
  // The order matters: stop makes the thread's loops end, join waits until it no longer uses the
  // Impl, and only then may that be deleted.
  impl_->stop = true;
  impl_->thread.join();
  delete impl_;
}

// Text sent while still connecting is queued and leaves once the connection is open.
void Socket::send(std::string text, bool binary) {
  std::lock_guard<std::mutex> g(impl_->lock);
  if (impl_->state == closed || impl_->outgoing.size() >= max_outgoing) return;
  impl_->outgoing.emplace_back(std::move(text), binary);
}

// Works after closing too, so messages already received can still be fetched.
bool Socket::take(Message& out) {
  std::lock_guard<std::mutex> g(impl_->lock);
  if (impl_->incoming.empty()) return false;
  out = std::move(impl_->incoming.front());
  impl_->incoming.pop_front();
  impl_->incoming_bytes -= std::min(impl_->incoming_bytes, out.text.size());
  return true;
}

int32_t Socket::state() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->state;
}

int32_t Socket::status() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->status;
}

std::string Socket::error() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->error;
}

}  // namespace zknet::http
