// Bytes from the system's random source, for values a stranger must not guess.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zknet {

// Fills the bytes from getrandom, or from /dev/urandom where that fails;
// as a last resort (neither works) from the clock mixed through a hash.
void fill_random(void* out, size_t n);

}  // namespace zknet
