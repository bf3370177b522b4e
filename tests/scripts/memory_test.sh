#!/usr/bin/env bash
# The heavy tests' memory pool: scripts/memory sizes it from the memory
# available, and scripts/test and scripts/sanitize run a made-up tree's heavy
# cases within it: one at a time when little memory is available, however
# many cores there are, while a case that declares no need runs beside them.
# Argument: the source tree's top folder.
set -euo pipefail
top=$1
fail() {
  echo "memory test: $1" >&2
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
meminfo() {  # a made-up /proc/meminfo with MemAvailable in kB
  printf 'MemTotal:       24678068 kB\nMemFree:          512000 kB\nMemAvailable:   %s kB\n' "$1" >"$work/meminfo"
}
export ZK_MEMINFO=$work/meminfo

# The pool is what is available less the margin and a share for each job's
# light case, but at least the largest need.
light=$(sed -n 's/^light=\([0-9]*\).*/\1/p' "$top/scripts/memory")
[ -n "$light" ] || fail "scripts/memory names no light share"
mkdir -p "$work/sized"
echo 3500 >"$work/sized/largest_memory_need.txt"
#  MemAvailable kB  margin MB  jobs  pool MB
cases=(
  "20971520 4000 8 $((20480 - 4000 - 8 * light))"
  "4194304 1000 15 3500"
  "1024 6000 2 3500"
)
for c in "${cases[@]}"; do
  read -r available margin jobs want <<<"$c"
  meminfo "$available"
  # (a build folder named from elsewhere: ctest reads the file from inside it)
  pool_file=$(cd "$work" && "$top/scripts/memory" sized "$margin" "$jobs" 2>/dev/null)
  [ -f "$pool_file" ] && [ "$(dirname "$pool_file")" = "$work/sized" ] || fail "the pool file as $pool_file"
  got=$(grep -o '"slots": [0-9]*' "$pool_file" | grep -o '[0-9]*$')
  [ "$got" = "$want" ] || fail "$available kB, $margin MB beside, $jobs jobs: a pool of $got MB, not $want"
done
printf 'MemTotal: 24678068 kB\n' >"$work/meminfo"
if out=$("$top/scripts/memory" "$work/sized" 0 4 2>&1); then fail "no MemAvailable: exit 0"; fi
[[ "$out" == *"gives no MemAvailable"* ]] || fail "no MemAvailable: not said: $out"

# A made-up tree: heavy cases of 600, 600 and 900 MB that fail when another
# runs beside them, and a light one that fails unless it runs beside one.
tree=$work/tree
mkdir -p "$tree/scripts" "$tree/cmake"
cp "$top/scripts/memory" "$top/scripts/test" "$top/scripts/sanitize" "$tree/scripts/"
printf '#!/usr/bin/env bash\n' >"$tree/scripts/setup"
chmod +x "$tree/scripts/"*
cp "$top/cmake/zk.cmake" "$tree/cmake/"
cat >"$tree/heavy.sh" <<'HEAVY'
mkdir "$1/running" 2>/dev/null || { echo "$2" >>"$1/overlaps"; exit 1; }
for _ in $(seq 300); do [ -e "$1/light" ] && break; sleep 0.1; done
sleep 0.5
rmdir "$1/running"
HEAVY
cat >"$tree/light.sh" <<'LIGHT'
for _ in $(seq 300); do [ -d "$1/running" ] && break; sleep 0.1; done
[ -d "$1/running" ] && touch "$1/light"
LIGHT
cat >"$tree/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(made_up NONE)
include(cmake/zk.cmake)
enable_testing()
set(n 0)
foreach(need 600 600 900)
  math(EXPR n "${n} + 1")
  add_test(NAME heavy_${n} COMMAND sh ${CMAKE_SOURCE_DIR}/heavy.sh ${CMAKE_BINARY_DIR} heavy_${n})
  zk_memory_need(props ${need})
  set_tests_properties(heavy_${n} PROPERTIES ${props})
endforeach()
add_test(NAME light COMMAND sh ${CMAKE_SOURCE_DIR}/light.sh ${CMAKE_BINARY_DIR})
zk_finish_tests()
CMAKE
meminfo 1024
run() {  # what: the script's run, then its build folder
  local status=0 out
  out=$("${@:3}" 2>&1) || status=$?
  [ ! -s "$2/overlaps" ] || fail "$1: heavy cases side by side: $(tr '\n' ' ' <"$2/overlaps")"
  [ -e "$2/light" ] || fail "$1: the light case held back"
  [ "$status" = 0 ] || fail "$1: exit $status: $out"
}
run "scripts/test" "$tree/build/release" env ZK_NO_SANITIZERS=1 ZK_NO_FUZZ=1 bash "$tree/scripts/test"
run "scripts/sanitize" "$tree/build/asan" bash "$tree/scripts/sanitize"
echo "memory test: ok"
