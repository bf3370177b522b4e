// Worker threads: the process-wide row pool, the single-job worker.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// Raises the calling thread's scheduling priority as far as the system lets
// an unprivileged program (the stand-in for a user-interactive class).
void set_thread_interactive();

// The cores this process may run on (its affinity mask), else the
// hardware threads.
int usable_cores();

// Pool size from ZK2_THREADS (nullptr when unset) and the hardware threads.
int row_pool_threads_for(const char* zk2_threads, int hardware_threads);
// The process-wide pool's size: ZK2_THREADS and the usable cores.
int default_pool_threads();

class row_pool {
 public:
  using job_fn = void (*)(void* ctx, int begin, int end);

  static row_pool& get();

  // Runs job(begin, end) over pieces of [0, n) on the pool and the caller,
  // returning when every piece has returned.
  template <typename F>
  void run(int n, F&& job, int grain = 1, bool force = false) {
    using J = std::remove_reference_t<F>;
    run_raw(
        n, [](void* c, int b, int e) { (*static_cast<J*>(c))(b, e); },
        const_cast<void*>(static_cast<const void*>(&job)), grain, force);
  }
  void run_raw(int n, job_fn job, void* ctx, int grain, bool force);

  int threads() const { return int(threads_.size()); }

  // Called before each piece when set; null unless a test sets it.
  static void (*band_hook)();
  // True while this thread runs pieces of a job.
  static thread_local bool t_in_pool;

  explicit row_pool(int threads);
  ~row_pool();
  row_pool(const row_pool&) = delete;
  row_pool& operator=(const row_pool&) = delete;

 private:
  void work();
  void thread_loop();

  std::vector<std::thread> threads_;
  std::mutex work_mutex_;
  std::mutex run_mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  job_fn job_ = nullptr;
  void* ctx_ = nullptr;
  int n_ = 0;
  int pieces_ = 0;
  std::atomic<int> next_{0};
  std::atomic<int> remaining_{0};
  std::atomic<int> generation_{0};
  std::atomic<long long> last_end_ns_{0};  // when the last run ended (steady clock)
  std::atomic<bool> bursting_{false};      // the runs come back to back
  bool stop_ = false;
};

// Calls task(i) once for each i in [0, n), each index a piece of its own.
template <typename F>
void parallel_tasks(int n, F&& task) {
  row_pool::get().run(
      n,
      [&](int b, int e) {
        for (int i = b; i < e; ++i) task(i);
      },
      1, true);
}

// One thread that runs one job at a time; posting waits for the previous job.
class job_worker {
 public:
  job_worker() = default;
  ~job_worker();
  job_worker(const job_worker&) = delete;
  job_worker& operator=(const job_worker&) = delete;

  void post(std::function<void()> job);
  void wait();
  bool busy();

 private:
  void thread_loop();

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::function<void()> job_;
  bool busy_ = false;
  bool stop_ = false;
};
