// The native runtime of the board's i960: one slice at a time, native code
// wherever the table has some, the interpreter one instruction at a time
// everywhere else; rebuilds after the program was patched.
#include <csetjmp>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "base/tarv.h"
#include "rec/i960rec.h"
#include "rec/jit.h"

namespace i960rec {

const char* const fallback_message =
    "couldn't dovivaile the game (no executable memory?): running it on the slower interpreter instead";

namespace {
void execute_hook(runtime& rt, i960_device& d) { rt.execute(d); }

thread_local std::string t_message;
thread_local char t_text[160];

// No object of the slice's frame outlives the jump.
[[noreturn]] __attribute__((noinline)) void stop(const char* text) {
  t_message = text;
  tarv_fatal(t_message);
}
}  // namespace

runtime::runtime() {
  static std::once_flag once;
  std::call_once(once, [] { i960_device::native_execute = execute_hook; });
}

runtime::~runtime() {
  std::lock_guard<std::mutex> g(lock_);
  free_native(native_code);
}

void free_native(void* code) {
  if (code) rec::jit_free_code(code);
}

void runtime::map_range(uint32_t address, uint32_t bytes, uint8_t* host, bool writable) {
  for (uint64_t a = (uint64_t(address) + 0xFFF) & ~uint64_t(0xFFF); a + 0x1000 <= uint64_t(address) + bytes;
       a += 0x1000) {
    if (a >= uint64_t(page_count) << 12) break;
    uint8_t* p = host + (a - address);
    read_pages[size_t(a >> 12)] = p;
    if (writable) write_pages[size_t(a >> 12)] = p;
  }
}

void* native_lookup(i960_device* d) noexcept {
  const uint32_t ip = d->ip;
  if (ip >= 0x200000 || (ip & 3)) return nullptr;
  const runtime* rt = d->runtime;
  if (!rt || rt->native_table.size() != runtime::table_size) return nullptr;
  return rt->native_table[ip >> 2];
}

// Native code's spent budget (after a stalled access too): true when the
// core's owner has opened the next slice at once and native code may go on
// at ip, as run_slice would go on (a stalled access is tried again there).
int32_t native_continue(i960_device* d) noexcept {
  if (d->icount > 0 || d->burst_active || d->instruction_hook) return 0;
  // No exception may cross native code: one out of the owner is a fatal
  // error of this CPU, as one out of the bus is.
  bool opened = false, thrown = false;
  try {
    opened = d->next_slice();
  } catch (...) {
    describe_exception(t_text, sizeof t_text, "from the bus");
    thrown = true;
  }
  if (thrown) stop(t_text);
  if (!opened || d->icount <= 0 || d->burst_active || d->instruction_hook) return 0;
  d->stalled = false;
  return 1;
}

void spin_skip(i960_device* d, uint32_t cycles, const spin_loop* loop) noexcept {
  const int32_t b = d->icount;
  if (cycles == 0 || int64_t(cycles) >= int64_t(b)) return;
  const auto& pages = d->runtime->read_pages;
  for (uint32_t x : loop->addresses) {
    if (x > 0x7FFFFFCu) return;
    if (!pages[x >> 12] || !pages[(x + 3) >> 12]) return;
  }
  d->icount = int32_t((uint32_t(b) - 1) % cycles) + 1;
}

// A spent budget ends the slice, unless the owner gives the core the next
// one at once (i960_cpu_device::next_slice).
void runtime::run_slice(i960_device& d) {
  if (!d.burst_active) d.check_immediate_irqs();
  if (d.icount <= 0 && !d.next_slice()) return;
  for (;;) {
    if (!d.instruction_hook && !d.burst_active && native_entry) {
      const uint32_t p = d.ip;
      const int32_t c = d.icount;
      if (p < 0x200000 && !(p & 3)) {
        if (void* code = native_table[p >> 2]) {
          d.stalled = false;
          native_entry(&d, code);
          if (d.icount != c || d.ip != p) {
            if (d.icount <= 0 && !d.next_slice()) return;
            continue;
          }
        }
      }
    }
    interpreted++;
    d.pip = d.ip;
    if (d.instruction_hook) d.instruction_hook(d.pip);
    const uint32_t w = d.bus->read_dword(d.ip);
    d.ip += 4;
    d.stalled = false;
    if (d.burst_active)
      d.execute_burst_stall_op(w);
    else
      d.execute_op(w);
    if (d.icount <= 0 && !d.next_slice()) return;
  }
}

// The slice runs under a trap of its own, so that a fatal error (which
// longjmps) never leaves the runtime locked; the error is then passed on to
// the caller's trap.
void runtime::execute(i960_device& d) {
  lock_.lock();
  running_.store(std::this_thread::get_id(), std::memory_order_relaxed);  // read back only by this thread
  std::jmp_buf* const kept = g_tarv_trap;
  std::jmp_buf trap;
  volatile bool failed = false;
  if (setjmp(trap) == 0) {
    g_tarv_trap = &trap;
    // An exception out of the bus during an interpreted step is a fatal
    // error, as it is inside native code; it leaves the catch first.
    bool thrown = false;
    try {
      run_slice(d);
    } catch (...) {
      describe_exception(t_text, sizeof t_text, "from the bus");
      thrown = true;
    }
    if (thrown) stop(t_text);
  } else {
    failed = true;
  }
  end_slice(kept);
  if (failed) {
    if (kept) std::longjmp(*kept, 1);
    throw std::runtime_error("I960: stopped by a fatal error");
  }
}

void runtime::end_slice(std::jmp_buf* kept) {
  g_tarv_trap = kept;
  running_.store(std::thread::id(), std::memory_order_relaxed);
  while (!pending_.empty()) {
    auto change = pending_.back();
    pending_.pop_back();
    check_changes(change.first, change.second);
  }
  lock_.unlock();
}

void runtime::code_changed(uint32_t address, uint32_t length) {
  if (running_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
    // Called from inside the slice (a bus write): the code being run stays
    // until the slice ends.
    pending_.push_back({address, length});
    return;
  }
  std::lock_guard<std::mutex> g(lock_);
  check_changes(address, length);
}

void runtime::check_changes(uint32_t address, uint32_t length) {
  if (!native_entry || !prog || !read_word || length == 0) return;
  const uint64_t end = uint64_t(address) + length;
  auto it = prog->insns.lower_bound(address >= 8 ? address - 8 : 0);
  for (; it != prog->insns.end() && it->first < end; ++it) {
    const insn& i = it->second;
    if (!(uint64_t(i.address) + i.length > address)) continue;
    bool same = read_word(read_ctx, i.address) == i.word;
    if (same && i.length == 8) same = read_word(read_ctx, i.address + 4) == i.word2;
    if (!same) {
      rebuild();
      return;
    }
  }
}

void runtime::rebuild() {
  const i960rec::hints kept = hints;
  if (build_native(*this, read_word, read_ctx, rom_size, kept, nullptr)) return;
  std::fprintf(stderr, "%s\n", fallback_message);
  native_entry = nullptr;
  native_table.assign(table_size, nullptr);
}

}  // namespace i960rec
