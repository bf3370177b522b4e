/*
 * Chooses how many threads render; the count includes the caller, so the pool supplies one fewer,
 * within its size.
 */
#include "wkz/video/workers.h"

#include <algorithm>
#include <cstdlib>

namespace wkz {

int render_threads_for(const char* env, int h) {
  // Text that is not a number gives 0, hence 1 worker.
  if (env) return std::clamp(std::atoi(env), 1, 64);
  if (h <= 0) return 4;
  return std::max(std::min(h / 2, 8), 1);
}

workers::workers(int count, row_pool* pool) : pool_(pool ? pool : &row_pool::get()) {
  threads_ = std::clamp(count - 1, 0, pool_->threads());
}

workers::workers() : workers(render_threads_for(std::getenv("WKZ_RENDER_THREADS"), usable_cores())) {}

}  // namespace wkz
