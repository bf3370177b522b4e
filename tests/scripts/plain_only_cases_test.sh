#!/usr/bin/env bash
# Every case the sanitizer tree leaves to the plain tree (a gtest filter
# pattern of ZK_PLAIN_TREE_ONLY_CASES) names tests this tree has: a case
# renamed would else run under the sanitizers again, unnoticed.
# Arguments: ctest, then the patterns; run in the build folder.
set -euo pipefail
ctest=$1
shift
names=$("$ctest" -N | sed -n 's/^ *Test *#[0-9]*: //p')
[ -n "$names" ] || { echo "plain-only cases: ctest -N listed no tests" >&2; exit 1; }
missing=0
for pattern in "$@"; do
  found=
  while IFS= read -r name; do
    # shellcheck disable=SC2053
    if [[ $name == $pattern ]]; then found=1; break; fi
  done <<< "$names"
  [ -n "$found" ] || { echo "plain-only cases: no test is named like $pattern" >&2; missing=1; }
done
exit "$missing"
