// The WebSocket frame reader over arbitrary server bytes, fed in two pieces:
// it never hands out more than its limit, and consumes only whole frames.
#include <cstdlib>

#include "net/zknet/websocket.h"

using namespace zknet::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FrameReader r;
  r.limit = 4096;
  const char* rest = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1, cut = data[0] % (n + 1);
  const auto message = [&](std::string&& m, bool binary) {
    if (m.size() > r.limit) std::abort();
    if (!binary && !utf8_ok(m)) std::abort();
  };
  const auto ping = [](const std::string& p) {
    if (p.size() > 125) std::abort();
  };
  std::string buffer(rest, cut);
  if (r.take(buffer, message, ping)) return 0;
  if (buffer.size() > cut) std::abort();
  buffer.append(rest + cut, n - cut);
  r.take(buffer, message, ping);
  if (r.partial.size() > r.limit) std::abort();
  return 0;
}
