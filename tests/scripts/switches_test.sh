#!/usr/bin/env bash
# tests/README.md names every environment variable the program reads: each
# one the source reads (a "ZK*_" or "WKZ_" literal, or any name given to
# getenv and the source's env helpers) is written there in backticks, and
# each such name the README lists (upper case with an underscore) is still
# read by the source or the scripts.
# Argument: the source tree's top folder.
set -euo pipefail
top=$1
readme=$top/tests/README.md
[ -f "$readme" ] || { echo "switches: $readme is missing" >&2; exit 1; }
cd "$top"
sources=$(find src -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort)
[ -n "$sources" ] || { echo "switches: no sources under $top/src" >&2; exit 1; }
# shellcheck disable=SC2086
read_names=$(
  {
    grep -ohE '"(ZK[0-9]*|WKZ)_[A-Z0-9_]+"' $sources | tr -d '"'
    grep -ohE '(^|[^A-Za-z0-9_])(getenv|SDL_getenv|secure_getenv|env|env_set|env_begins_with_1)\("[A-Za-z_][A-Za-z0-9_]*"' \
      $sources | sed -E 's/.*\("//; s/"$//'
    # PresentRate reads NAME_HZ and the NAME_KEEP beside it
    grep -ohE 'PresentRate [A-Za-z_]*\{"[A-Z0-9_]+_HZ"\}' $sources | sed -E 's/.*\{"//; s/_HZ"\}$/_KEEP/'
  } | sort -u
)
[ -n "$read_names" ] || { echo "switches: found no variable the source reads" >&2; exit 1; }
status=0
while IFS= read -r name; do
  if ! grep -qE "\`${name}([^A-Za-z0-9_]|\$)" "$readme"; then
    echo "switches: $name is read by the source but tests/README.md doesn't name it" >&2
    status=1
  fi
done <<< "$read_names"
listed=$(grep -oE '`[A-Z][A-Z0-9]*(_[A-Z0-9]+)+' "$readme" | tr -d '`' | sort -u)
while IFS= read -r name; do
  [ -n "$name" ] || continue
  if ! grep -qxF "$name" <<< "$read_names" &&
    ! grep -rqw --include='*' "$name" scripts .ci cmake CMakeLists.txt 2>/dev/null; then
    echo "switches: tests/README.md names $name, which nothing reads" >&2
    status=1
  fi
done <<< "$listed"
exit "$status"
