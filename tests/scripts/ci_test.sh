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

# The recording test needs ffmpeg on the search path.
test=GameRun.RecordingMakesAVideoAndASoundFileInAFolderWithShellCharacters
out=$(env -u CI PATH=/nonexistent "$tests" --gtest_filter=$test 2>&1) || fail "without CI, a missing tool failed: $out"
grep -q "\[  SKIPPED \] $test" <<< "$out" || fail "without CI, a missing tool did not skip: $out"
if out=$(env CI=true PATH=/nonexistent "$tests" --gtest_filter=$test 2>&1); then
  fail "with CI=true, a missing tool passed: $out"
fi
grep -q "not on this machine: ffmpeg (a CI run needs it)" <<< "$out" || fail "with CI=true, no word of ffmpeg: $out"
grep -q "\[  FAILED  \] $test" <<< "$out" || fail "with CI=true, not failed: $out"
echo "CI run: ok"
