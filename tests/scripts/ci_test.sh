#!/usr/bin/env bash
# .ci/run runs scripts/test with CI=true unless the CI set CI itself; and a
# test whose tool is missing skips, but fails in a CI run.
set -euo pipefail
ci_run=$1
tests=$2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
fail() {
  echo "CI run: $1" >&2
  exit 1
}
mkdir -p "$tree/.ci" "$tree/scripts"
cp "$ci_run" "$tree/.ci/run"
printf '#!/usr/bin/env bash\necho "CI=$CI"\n' > "$tree/scripts/test"
[ "$(env -u CI bash "$tree/.ci/run")" = "CI=true" ] || fail "CI unset: not set to true"
[ "$(CI=yes bash "$tree/.ci/run")" = "CI=yes" ] || fail "the CI's own CI value: not kept"

# The recording test needs ffmpeg on the search path: it skips outside a CI
# run (CI unset, empty, 0 or false) and fails in one (any other value).
test=GameRun.RecordingMakesAVideoAndASoundFileInAFolderWithShellCharacters
for ci in unset "" 0 false; do
  if [ "$ci" = unset ]; then set_ci=(env -u CI); else set_ci=(env CI="$ci"); fi
  out=$("${set_ci[@]}" PATH=/nonexistent "$tests" --gtest_filter=$test 2>&1) || fail "CI=$ci: a missing tool failed: $out"
  grep -q "\[  SKIPPED \] $test" <<< "$out" || fail "CI=$ci: a missing tool did not skip: $out"
done
for ci in true 1 yes; do
  if out=$(env CI="$ci" PATH=/nonexistent "$tests" --gtest_filter=$test 2>&1); then
    fail "with CI=$ci, a missing tool passed: $out"
  fi
  grep -q "not on this machine: ffmpeg (a CI run needs it)" <<< "$out" || fail "with CI=$ci, no word of ffmpeg: $out"
  grep -q "\[  FAILED  \] $test" <<< "$out" || fail "with CI=$ci, not failed: $out"
done
echo "CI run: ok"
