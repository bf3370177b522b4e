/*
 * Exercises a pool that splits a range of rows into half-open pieces, and a worker that runs one
 * posted job at a time. The pool tests gather the pieces or count row visits, then check them once
 * run() has returned, so they rely on run() waiting for its last piece. Tests that change
 * process-wide state, such as core affinity or the address space limit, do it in a child process.
 * The last test measures processor time to show that idle pool threads sleep.
 */
#include "base/workers.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "support/child_process.h"

namespace {

// The results count pool threads without the caller. A set variable wins over the hardware: "8"
// gives 7, and "100" stops at 31. Unset, two cores are left free and 11 is the ceiling: 12 gives
// 10, 64 gives 11, and 1 or 2 give 0.
TEST(row_pool, thread_count_rules) {
  struct c {
    const char* env;
    int hw;
    int threads;
  } cases[] = {
      {"1", 16, 0},      {"0", 16, 0},      {"-3", 16, 0},     {"2", 1, 1},     {"100", 4, 31},
      {"32", 4, 31},     {"8", 64, 7},      {nullptr, 1, 0},   {nullptr, 2, 0}, {nullptr, 3, 1},
      {nullptr, 12, 10}, {nullptr, 13, 11}, {nullptr, 64, 11},
  };
  for (const auto& k : cases)
    EXPECT_EQ(row_pool_threads_for(k.env, k.hw), k.threads) << (k.env ? k.env : "unset") << " hw " << k.hw;
}

TEST(row_pool, sized_from_the_cores_the_process_may_use) {
  // A child pinned to the first k allowed cores: the pool counts k, not the
  // machine's hardware threads, so that no thread waits for a core.
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  for (int k : {1, 2, 3, 5}) {
    // The counts rise, so once one exceeds the allowed cores the later ones do too.
    if (k > CPU_COUNT(&all)) break;
    const auto sized_from_k = [k] {
      // The variable would override the core count. The result of the lambda is the child's exit
      // status, 0 for a match.
      unsetenv("ZK2_THREADS");
      return usable_cores() == k && default_pool_threads() == row_pool_threads_for(nullptr, k) ? 0 : 1;
    };
    EXPECT_EQ(in_child_on_cores(k, sized_from_k), 0) << k << " cores";
  }
}

using pieces_t = std::vector<std::pair<int, int>>;

pieces_t collect(row_pool& pool, int n, int grain, bool force) {
  std::mutex m;
  pieces_t got;
  pool.run(
      n,
      [&](int b, int e) {
        // Pieces may arrive from several threads at once and in any order, hence the lock here and
        // the sort after the run.
        std::lock_guard<std::mutex> lk(m);
        got.emplace_back(b, e);
      },
      grain, force);
  std::sort(got.begin(), got.end());
  return got;
}

TEST(row_pool, splitting) {
  // Three threads and the caller make four sharers. At grain 1 the unforced 10 rows are cut at 10
  // * i / 4, rounded down: 0, 2, 5, 7, 10.
  row_pool pool(3);
  // too small to hand over: whole on the caller
  EXPECT_EQ(collect(pool, 7, 1, false), (pieces_t{{0, 7}}));
  EXPECT_EQ(collect(pool, 1, 1, true), (pieces_t{{0, 1}}));
  // An empty range still reaches the body once, as (0, 0), so bodies must accept b == e.
  EXPECT_EQ(collect(pool, 0, 1, false), (pieces_t{{0, 0}}));
  // 8 rows, grain 4: min(16, 8) pieces of one row
  EXPECT_EQ(collect(pool, 8, 4, false).size(), 8u);
  // forced: two rows give two pieces
  EXPECT_EQ(collect(pool, 2, 1, true), (pieces_t{{0, 1}, {1, 2}}));
  // 10 rows in 4 pieces
  EXPECT_EQ(collect(pool, 10, 1, false), (pieces_t{{0, 2}, {2, 5}, {5, 7}, {7, 10}}));
}

TEST(row_pool, covers_every_row_once_under_contention) {
  row_pool pool(4);
  constexpr int rows = 997;
  std::vector<std::thread> callers;
  std::atomic<int> bad{0};
  for (int c = 0; c < 4; ++c)
    callers.emplace_back([&] {
      for (int rep = 0; rep < 50; ++rep) {
        // Fresh counters for each run, local to the calling thread. They are read and destroyed
        // right after run(), so a piece finishing late would show as a wrong count or touch freed
        // memory.
        std::vector<std::atomic<int>> hits(rows);
        pool.run(
            rows,
            [&](int b, int e) {
              for (int i = b; i < e; ++i) hits[i].fetch_add(1);
            },
            4, false);
        for (auto& h : hits)
          if (h.load() != 1) bad.fetch_add(1);
      }
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(row_pool, nested_run_is_whole_on_its_thread) {
  row_pool pool(3);
  std::atomic<int> inner_calls{0};
  std::atomic<int> wrong{0};
  pool.run(
      16,
      [&](int, int) {
        // Holds on the caller as well as on the pool's threads while they run a piece. The check
        // after the run shows that the caller's flag is cleared again.
        EXPECT_TRUE(row_pool::t_in_pool);
        pool.run(
            100,
            [&](int b, int e) {
              inner_calls.fetch_add(1);
              // The inner run is forced and has 100 rows, yet it must come as one piece from 0 to
              // 100.
              if (b != 0 || e != 100) wrong.fetch_add(1);
            },
            1, true);
      },
      1, true);
  EXPECT_EQ(inner_calls.load(), 16);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_FALSE(row_pool::t_in_pool);
}

TEST(row_pool, runs_with_the_threads_that_started) {
  // A child whose address space has no room for a thread stack: the pool
  // must come up with fewer threads and still run jobs.
  const pid_t pid = fork_child([] {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    // The first field of statm is the current address space in pages. The limit is that size in
    // bytes plus 4 MB.
    const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(4) << 20);
    rlimit lim{room, room};
    // Status 3 means the limit could not be set up, as distinct from 1 for a pool that misbehaved.
    if (pages == 0 || setrlimit(RLIMIT_AS, &lim) != 0) return 3;
    row_pool pool(64);
    int sum = 0;
    pool.run(
        100, [&](int b, int e) { sum += e - b; }, 1, true);
    return pool.threads() < 64 && sum == 100 ? 0 : 1;
  });
  ASSERT_GE(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died (signal " << WTERMSIG(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(row_pool, parallel_tasks_runs_each_index_once) {
  std::vector<std::atomic<int>> hits(37);
  parallel_tasks(37, [&](int i) { hits[i].fetch_add(1); });
  for (auto& h : hits) EXPECT_EQ(h.load(), 1);
}

TEST(job_worker, never_posted_starts_nothing) {
  job_worker w;
  EXPECT_FALSE(w.busy());
  // With no job ever posted, wait() has to return at once instead of blocking.
  w.wait();
}

TEST(job_worker, post_waits_for_previous_job) {
  job_worker w;
  std::atomic<int> order{0};
  std::atomic<bool> first_done{false};
  w.post([&] {
    // The sleep keeps the first job running long enough for a second post that did not wait to be
    // seen: its job would then store -1.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    first_done = true;
    order = 1;
  });
  w.post([&] { order = first_done ? 2 : -1; });
  // the second post returned only after the first job finished
  EXPECT_TRUE(first_done.load());
  w.wait();
  EXPECT_EQ(order.load(), 2);
}

TEST(job_worker, destroy_finishes_running_job) {
  std::atomic<bool> started{false}, ran{false};
  {
    // The inner scope runs the destructor before the check, while the flags the job writes to
    // outlive the worker.
    job_worker w;
    w.post([&] {
      started = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ran = true;
    });
    while (!started) std::this_thread::yield();
  }
  EXPECT_TRUE(ran.load());
}

}  // namespace

// Between runs the pool's threads sleep: a frame's worth of gaps after
// short runs costs them next to no processor time.
TEST(row_pool, threads_sleep_between_runs) {
  row_pool pool(4);
  // User plus system time in nanoseconds, for the whole process or for the calling thread alone.
  const auto cpu_ns = [](int who) {
    struct rusage u;
    getrusage(who, &u);
    return (int64_t(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1000000000 +
           (int64_t(u.ru_utime.tv_usec) + u.ru_stime.tv_usec) * 1000;
  };
  std::atomic<int> sum{0};
  pool.run(
      10, [&](int b, int e) { sum += e - b; }, 1, true);  // the threads are up
  const int64_t process0 = cpu_ns(RUSAGE_SELF), main0 = cpu_ns(RUSAGE_THREAD);
  for (int i = 0; i < 200; ++i) {
    pool.run(
        10, [&](int b, int e) { sum += e - b; }, 1, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Process time less the main thread's own time leaves what the pool's threads used.
  const int64_t pool_ns = (cpu_ns(RUSAGE_SELF) - process0) - (cpu_ns(RUSAGE_THREAD) - main0);
  EXPECT_EQ(sum.load(), 201 * 10);
  // 60 ms over 200 runs is 0.3 ms a run. Four threads spinning through the 1 ms gaps could use
  // some 800 ms.
  EXPECT_LT(pool_ns, 60000000) << "the pool's threads took " << pool_ns / 1000000 << " ms over 200 runs";
}
