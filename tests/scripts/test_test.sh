#!/usr/bin/env bash
# scripts/test on a made-up tree: the plain tests, the sanitizer tree's and
# the fuzz targets' runs each give their verdict whatever the others gave,
# and the script fails when any of them failed; the trees that still build
# once the plain tests are over go on at the script's own priority.
set -euo pipefail
script=$1
fail() {
  echo "test run: $1" >&2
  exit 1
}
one_run() {  # plain-test sanitizer-build sanitizer-run fuzz-build fuzz-run: exit codes
  local tree
  tree=$(mktemp -d)
  mkdir -p "$tree/scripts" "$tree/cmake"
  cp "$script" "$tree/scripts/test"
  cp "$(dirname "$script")/memory" "$tree/scripts/"
  cp "$(dirname "$script")/../cmake/zk.cmake" "$tree/cmake/"
  printf '#!/usr/bin/env bash\n' > "$tree/scripts/setup"
  for s in sanitize fuzz; do
    cat > "$tree/scripts/$s" <<FAKE
#!/usr/bin/env bash
top=\$(cd "\$(dirname "\$0")/.." && pwd)
if [ -n "\${ZK_ASAN_BUILD_ONLY:-}\${ZK_FUZZ_BUILD_ONLY:-}" ]; then
  if [ -n "\${wait_nice:-}" ]; then
    for _ in \$(seq 300); do [ "\$(nice)" = "\$wait_nice" ] && break; sleep 0.1; done
    echo "$s build at \$(nice)" >> "\$top/calls"
  else
    echo "$s build" >> "\$top/calls"
  fi
  [ -z "\${disk_full:-}" ] || echo "ld: final link failed: No space left on device"
  exit \$${s}_build
fi
echo "$s run" >> "\$top/calls"
[ "\${hang:-}" != $s ] || exec -a ${s}_case sleep 120
if [ "$s" = sanitize ] && [ "\$sanitize_run" != 0 ]; then
  mkdir -p "\$top/build/asan/Testing/Temporary"
  echo 7:asan_case > "\$top/build/asan/Testing/Temporary/LastTestsFailed.log"
fi
exit \$${s}_run
FAKE
  done
  chmod +x "$tree/scripts/"*
  cat > "$tree/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(made_up NONE)
include(cmake/zk.cmake)
enable_testing()
add_test(NAME plain_case COMMAND sh -c "exit $1")
zk_finish_tests()
CMAKE
  # a test whose server holds its output after it ended
  if [ "${hang:-}" = plain ]; then
    echo "add_test(NAME held_case COMMAND sh -c \"sleep 120 & echo \$! > $tree/held.pid\")" >> "$tree/CMakeLists.txt"
  fi
  # the plain build done only once the sanitizer tree's has begun (30 s at
  # most), and with plain_build_fails a second later failing
  if [ -n "${beside:-}${plain_build_fails:-}" ]; then
    cat > "$tree/beside.sh" <<WAIT
for _ in \$(seq 300); do grep -qs "sanitize build" "\$(dirname "\$0")/calls" && break; sleep 0.1; done
grep -qs "sanitize build" "\$(dirname "\$0")/calls" || exit 1
[ -z "${plain_build_fails:-}" ] || { sleep 1; exit 1; }
WAIT
    echo 'add_custom_target(beside ALL COMMAND sh ${CMAKE_SOURCE_DIR}/beside.sh)' >> "$tree/CMakeLists.txt"
  fi
  last_tree=$tree
  local status=0
  out=$(sanitize_build=$2 sanitize_run=$3 fuzz_build=$4 fuzz_run=$5 bash "$tree/scripts/test" 2>&1) || status=$?
  calls=$(sort "$tree/calls" | tr '\n' ,)
  held=$(cat "$tree/held.pid" 2>/dev/null || true)
  rm -rf "$tree"
  return $status
}
#  plain sanitizer fuzz         the last line                                                                      ok  calls  the tests named before it
cases=(
  "0 0 0 0 0|the tests passed; under the sanitizers passed; the fuzz targets passed|0|fuzz build,fuzz run,sanitize build,sanitize run,|"
  "1 0 0 0 0|the tests FAILED; under the sanitizers passed; the fuzz targets passed|1|fuzz build,fuzz run,sanitize build,sanitize run,|plain: plain_case"
  "0 0 1 0 0|the tests passed; under the sanitizers FAILED; the fuzz targets passed|1|fuzz build,fuzz run,sanitize build,sanitize run,|under the sanitizers: asan_case"
  "1 0 1 0 0|the tests FAILED; under the sanitizers FAILED; the fuzz targets passed|1|fuzz build,fuzz run,sanitize build,sanitize run,|plain: plain_case; under the sanitizers: asan_case"
  "1 1 0 0 1|the tests FAILED; under the sanitizers FAILED (not built); the fuzz targets FAILED|1|fuzz build,fuzz run,sanitize build,|plain: plain_case"
  "0 0 0 1 0|the tests passed; under the sanitizers passed; the fuzz targets FAILED (not built)|1|fuzz build,sanitize build,sanitize run,|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r codes line ok want_calls named <<< "$c"
  # shellcheck disable=SC2086
  if one_run $codes; then status=0; else status=1; fi
  [ "$status" = "$ok" ] || fail "$codes: exit $status, not $ok: $out"
  [ "$(tail -n 1 <<< "$out")" = "test: $line" ] || fail "$codes: last line not \"test: $line\": $out"
  [ "$calls" = "$want_calls" ] || fail "$codes: ran $calls, not $want_calls"
  before=$(tail -n 2 <<< "$out" | head -n 1)
  if [ -n "$named" ]; then
    [ "$before" = "test: failed: $named" ] || fail "$codes: no \"test: failed: $named\" before the last line: $out"
  else
    [[ "$before" != "test: failed:"* ]] || fail "$codes: failures named in a passing run: $out"
  fi
done
# A stage still running at its bound is ended with a line naming what it
# waited on, and the run goes on to its verdicts: the plain tests waiting on
# a test whose server holds its output after it ended, a sanitizer run and
# a fuzz run that hang.
bound_cases=(
  "plain|plain|held_case|the tests FAILED; under the sanitizers passed; the fuzz targets passed"
  "sanitize|sanitizer|sanitize_case|the tests passed; under the sanitizers FAILED; the fuzz targets passed"
  "fuzz|fuzz|fuzz_case|the tests passed; under the sanitizers passed; the fuzz targets FAILED"
)
for c in "${bound_cases[@]}"; do
  IFS='|' read -r hang stage named line <<< "$c"
  began=$SECONDS
  status=0
  hang=$hang ZK_TEST_BOUNDS="3 3 3 600" one_run 0 0 0 0 0 || status=$?
  [ -z "$held" ] || kill "$held" 2>/dev/null || true
  [ "$status" = 1 ] || fail "$hang hanging: exit $status, not 1: $out"
  [ $((SECONDS - began)) -lt 90 ] || fail "$hang hanging: the run took $((SECONDS - began)) s"
  grep -qxF "test: the $stage stage reached its bound (3 s) and was ended; it still waited on: $named" <<< "$out" ||
    fail "$hang hanging: no line naming $named: $out"
  [ "$(tail -n 1 <<< "$out")" = "test: $line" ] || fail "$hang hanging: last line not \"test: $line\": $out"
done
# Little disk free is said at the start, and a tree whose build ran out of
# it says so.
stub=$(mktemp -d)
cat > "$stub/df" <<'DF'
#!/bin/sh
echo "Filesystem 1024-blocks Used Available Capacity Mounted on"
echo "/dev/made_up 100000000 96854272 3145728 97% /"
DF
chmod +x "$stub/df"
if PATH=$stub:$PATH disk_full=1 one_run 0 1 0 0 0; then fail "a full disk: exit 0"; fi
rm -rf "$stub"
grep -qE '^test: 3 GB free where the trees build \(.*\); a run from nothing takes about [0-9]+ GB$' <<< "$out" ||
  fail "a full disk: no line at the start saying how much is free: $out"
grep -qF "test: the disk ran out while the sanitizer tree built (3145728 free now)" <<< "$out" ||
  fail "a full disk: no line saying the disk ran out: $out"
# The sanitizer tree builds beside the plain one.
beside=1 one_run 0 0 0 0 0 || fail "the sanitizer tree built after the plain one: exit $?: $out"
# A plain build that fails once the sanitizer tree is built (its process
# group gone) ends the fuzz targets' wait too: nothing of the run is left.
if plain_build_fails=1 one_run 0 0 0 0 0; then fail "a failing plain build: exit 0"; fi
for _ in $(seq 100); do
  left=$(pgrep -f "$last_tree/" || true)
  [ -n "$left" ] || break
  sleep 0.1
done
if [ -n "$left" ]; then
  kill $left 2>/dev/null || true
  fail "a failing plain build left processes of its run: $left"
fi
# The sanitizer tree's build outlasts the plain tests: it and the fuzz build
# after it run at the script's own priority (when it may lower one: as root).
if [ "$(id -u)" = 0 ]; then
  want=$(nice)
  wait_nice=$want one_run 0 0 0 0 0 || fail "a slow sanitizer build: exit $?: $out"
  [ "$calls" = "fuzz build at $want,fuzz run,sanitize build at $want,sanitize run," ] ||
    fail "a slow sanitizer build: ran $calls, not at priority $want"
else
  echo "test run: not root, so no priority can be raised: that case is left out"
fi
echo "test run: ok"
