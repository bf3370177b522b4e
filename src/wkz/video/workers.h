// The software renderer's workers: jobs cut into items, run over the
// process-wide row pool and the caller.
#pragma once
#include "base/workers.h"

namespace wkz {

// Worker count from WKZ_RENDER_THREADS (nullptr when unset) and the core
// count (0 when unknown): 1 to 64, by default half the cores, at most 8.
int render_threads_for(const char* env, int cores);

class workers {
 public:
  // `count` workers, the caller included; items run on `pool` (the
  // process-wide row pool when null).
  explicit workers(int count, row_pool* pool = nullptr);
  // The count from WKZ_RENDER_THREADS and the cores this process may use.
  workers();

  // Pool threads that take items beside the caller.
  int threads() const { return threads_; }

  // Runs job(0) ... job(n - 1), each index once, and returns when all have
  // finished; the caller takes items too. With no pool threads, in order on
  // the caller.
  template <typename F>
  void run(int n, F&& job) {
    if (n <= 0) return;
    if (n == 1 || threads_ == 0) {
      for (int i = 0; i < n; ++i) job(i);
      return;
    }
    pool_->run(
        n,
        [&](int b, int e) {
          for (int i = b; i < e; ++i) job(i);
        },
        1, true);
  }

 private:
  row_pool* pool_;
  int threads_;
};

}  // namespace wkz
