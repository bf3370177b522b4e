#!/usr/bin/env bash
# scripts/fuzz on a made-up tree: it builds and runs every fuzz target the
# build declares, and each target's corpus stays in the build folder for the
# next run (an input left there by one run is read by the next one: here, one
# that crashes, which the run then names).
set -euo pipefail
fuzz=$1
zk_cmake=$2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
fail() {
  echo "fuzz run: $1" >&2
  exit 1
}
mkdir -p "$tree/scripts" "$tree/cmake" "$tree/assets/ui" "$tree/tests/a" "$tree/tests/b"
cp "$fuzz" "$tree/scripts/fuzz"
cp "$zk_cmake" "$tree/cmake/zk.cmake"
touch "$tree/assets/ui/a.rml" "$tree/assets/ui/a.rcss"
cat > "$tree/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(made_up CXX)
include(cmake/zk.cmake)
zk_add_subdirs(tests)
zk_finish_fuzzers()
CMAKE
echo 'zk_add_fuzzer(fuzz_a SOURCES a.cpp)' > "$tree/tests/a/CMakeLists.txt"
echo 'foreach(f b c)
  zk_add_fuzzer(fuzz_${f} SOURCES ../b/b.cpp)
endforeach()' > "$tree/tests/b/CMakeLists.txt"
# While the file one-at-once is there, a target that runs beside another
# aborts: each holds a lock for as long as it runs.
cat > "$tree/tests/one_at_once.h" <<CPP
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cstdlib>
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (access("$tree/one-at-once", F_OK) != 0) return 0;
  const int fd = open("$tree/one-at-once", O_RDONLY);
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) std::abort();
  return 0;
}
CPP
printf '#include <cstddef>\n#include <cstdint>\n#include "../one_at_once.h"\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n' \
  > "$tree/tests/a/a.cpp"
# crashes on the input "boom!!!!", known by its hash (so that the fuzzer
# can't find it by itself)
cat > "$tree/tests/b/b.cpp" <<'CPP'
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "../one_at_once.h"
constexpr uint64_t fnv(const uint8_t* d, size_t n) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ d[i]) * 1099511628211ull;
  return h;
}
constexpr uint8_t boom[] = {'b', 'o', 'o', 'm', '!', '!', '!', '!'};
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) {
  static volatile uint64_t wanted = fnv(boom, sizeof boom);
  if (fnv(d, n) == wanted) std::abort();
  return 0;
}
CPP

export ZK_FUZZ_SECONDS=1 ZK_FUZZ_JOBS=2
out=$(bash "$tree/scripts/fuzz" 2>&1) || fail "the first run failed: $out"
for t in fuzz_a fuzz_b fuzz_c; do
  grep -q "^fuzz: $t: [0-9]* runs, no crash$" <<< "$out" || fail "$t not run: $out"
  [ -d "$tree/build/fuzz/fuzz-corpus/$t" ] || fail "no corpus kept for $t"
done
grep -q "^fuzz: 3 passed, 0 failed$" <<< "$out" || fail "not three passed: $out"

printf 'boom!!!!' > "$tree/build/fuzz/fuzz-corpus/fuzz_c/left"
if out=$(bash "$tree/scripts/fuzz" 2>&1); then fail "the second run passed over a crashing input: $out"; fi
grep -q "^fuzz: fuzz_c FAILED" <<< "$out" || fail "fuzz_c not failed: $out"
grep -q "^fuzz: reproduce with: $tree/build/fuzz/tests/b/fuzz_c " <<< "$out" || fail "no input named: $out"
grep -q "^fuzz: 2 passed, 1 failed$" <<< "$out" || fail "not two passed and one failed: $out"
[ -e "$tree/build/fuzz/fuzz-corpus/fuzz_c/left" ] || fail "the corpus was thrown away"

# As many at once as the memory available holds at their limit: here one.
rm "$tree/build/fuzz/fuzz-corpus/fuzz_c/left"
touch "$tree/one-at-once"
printf 'MemTotal: 8000000 kB\nMemAvailable: 716800 kB\n' > "$tree/meminfo"
out=$(ZK_MEMINFO=$tree/meminfo ZK_FUZZ_RSS_MB=600 bash "$tree/scripts/fuzz" 2>&1) || fail "the run with memory for one failed: $out"
grep -q "^fuzz: 3 targets, 1 at once (700 MB available, 600 MB each)$" <<< "$out" || fail "not one at once: $out"
grep -q "^fuzz: 3 passed, 0 failed$" <<< "$out" || fail "not three passed one at a time: $out"
echo "fuzz run: ok"
