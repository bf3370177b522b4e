// The JSON reader over arbitrary texts, and every text through quote and back.
#include <cstdlib>

#include "net/zknet/json.h"

using namespace zknet::json;

namespace {

size_t walk(const Value& v, int depth) {
  if (depth > 33) std::abort();
  size_t n = 1;
  for (const Value& i : v.items) n += walk(i, depth + 1);
  for (const auto& m : v.members) n += walk(m.second, depth + 1);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Value v;
  if (parse(text, v)) {
    walk(v, 0);
    (void)v["a"]["b"];
  }
  Value q;
  if (!parse(quote(text), q) || q.kind != string_value || q.text != text) std::abort();
  return 0;
}
