#include "base/workers.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace {

// Waking a sleeping thread costs tens of microseconds on some systems: the
// caller spins a little for the last pieces before it blocks, and a pool
// thread spins for the next run while the runs come back to back (the
// bands of one picture), else only a few microseconds before it sleeps, so
// that idle threads cost nothing between pictures.
template <typename Pred>
bool spin_until(Pred done, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    if (done()) return true;
    _mm_pause();
  }
  return done();
}

constexpr int caller_spin = 4000;
constexpr int burst_spin = 4000, idle_spin = 64;
constexpr int64_t burst_gap_ns = 200000;  // runs closer than this are a burst

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void set_thread_interactive() {
  // Only a privileged process may go below nice 0; failure leaves the default.
  pid_t tid = pid_t(syscall(SYS_gettid));
  (void)setpriority(PRIO_PROCESS, id_t(tid), -5);
}

int row_pool_threads_for(const char* zk2_threads, int h) {
  if (zk2_threads) {
    long v = std::strtol(zk2_threads, nullptr, 10);
    if (v <= 0) return 0;
    return int(std::min<long>(v, 32) - 1);
  }
  if (h < 2) return 0;
  if (h <= 12) return h - 2;
  return 11;
}

int usable_cores() {
  // A process pinned to some cores (taskset, a container's limit) runs its
  // threads on those alone: more pool threads than cores only wait.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  return int(std::thread::hardware_concurrency());
}

int default_pool_threads() { return row_pool_threads_for(std::getenv("ZK2_THREADS"), usable_cores()); }

void (*row_pool::band_hook)() = nullptr;
thread_local bool row_pool::t_in_pool = false;

row_pool& row_pool::get() {
  static row_pool pool(default_pool_threads());
  return pool;
}

row_pool::row_pool(int threads) {
  threads_.reserve(size_t(std::max(threads, 0)));
  // A thread the system refuses leaves the pool with those that started.
  for (int i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { thread_loop(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

row_pool::~row_pool() {
  {
    std::lock_guard<std::mutex> lk(work_mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void row_pool::run_raw(int n, job_fn job, void* ctx, int grain, bool force) {
  const int t = threads();
  if (t <= 0 || n < 2 || !(n >= 2 * t + 2 || force) || t_in_pool) {
    job(ctx, 0, n);
    return;
  }
  std::lock_guard<std::mutex> run_lock(run_mutex_);
  const int64_t begun = now_ns(), last = last_end_ns_.load(std::memory_order_relaxed);
  bursting_.store(last != 0 && begun - last < burst_gap_ns, std::memory_order_relaxed);
  t_in_pool = true;
  {
    std::lock_guard<std::mutex> lk(work_mutex_);
    job_ = job;
    ctx_ = ctx;
    n_ = n;
    pieces_ = force ? n : std::min((t + 1) * std::max(grain, 1), n);
    next_ = 0;
    remaining_ = t;
    ++generation_;
  }
  wake_.notify_all();
  work();
  spin_until([this] { return remaining_.load(std::memory_order_acquire) == 0; }, caller_spin);
  {
    std::unique_lock<std::mutex> lk(work_mutex_);
    done_.wait(lk, [this] { return remaining_ == 0; });
    job_ = nullptr;
    ctx_ = nullptr;
  }
  last_end_ns_.store(now_ns(), std::memory_order_relaxed);
  t_in_pool = false;
}

void row_pool::work() {
  // job, ctx, n and pieces were set before this generation began and stay
  // until every pool thread has finished it; pieces go out in index order.
  const int pieces = pieces_, n = n_;
  const job_fn job = job_;
  void* const ctx = ctx_;
  for (;;) {
    int k = next_.fetch_add(1, std::memory_order_relaxed);
    if (k >= pieces) return;
    if (band_hook) band_hook();
    job(ctx, int(int64_t(k) * n / pieces), int(int64_t(k + 1) * n / pieces));
  }
}

void row_pool::thread_loop() {
  set_thread_interactive();
  int seen = 0;
  std::unique_lock<std::mutex> lk(work_mutex_);
  for (;;) {
    if (generation_ == seen && !stop_) {
      lk.unlock();
      spin_until([&] { return generation_.load(std::memory_order_acquire) != seen; },
                 bursting_.load(std::memory_order_relaxed) ? burst_spin : idle_spin);
      lk.lock();
    }
    while (generation_ == seen) {
      if (stop_) return;
      wake_.wait(lk);
    }
    seen = generation_;
    lk.unlock();
    t_in_pool = true;
    work();
    t_in_pool = false;
    bool last = remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1;
    lk.lock();
    if (last) done_.notify_all();
  }
}

job_worker::~job_worker() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lk(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  thread_.join();
}

void job_worker::post(std::function<void()> job) {
  {
    std::unique_lock<std::mutex> lk(mutex_);
    idle_.wait(lk, [this] { return !busy_; });
  }
  if (!thread_.joinable())
    thread_ = std::thread([this] {
      set_thread_interactive();
      thread_loop();
    });
  {
    std::lock_guard<std::mutex> lk(mutex_);
    job_ = std::move(job);
    busy_ = true;
  }
  work_.notify_one();
}

void job_worker::wait() {
  std::unique_lock<std::mutex> lk(mutex_);
  idle_.wait(lk, [this] { return !busy_; });
}

bool job_worker::busy() {
  std::lock_guard<std::mutex> lk(mutex_);
  return busy_;
}

void job_worker::thread_loop() {
  std::unique_lock<std::mutex> lk(mutex_);
  for (;;) {
    if (stop_) return;
    if (job_) {
      std::function<void()> job = std::move(job_);
      job_ = nullptr;
      lk.unlock();
      job();
      lk.lock();
      busy_ = false;
      idle_.notify_all();
      continue;
    }
    work_.wait(lk);
  }
}
