// The 64-bit hash of game states: the desync check, the adapter and the
// spectating records.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zknet {

uint64_t hash64(const uint8_t* data, size_t size);

}  // namespace zknet
