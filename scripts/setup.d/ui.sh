#!/usr/bin/env bash
# UI fonts and flags from npm: make sure build/node_modules matches package-lock.json
# (scripts/setup installs it only when the folder is missing).
set -euo pipefail
top=$1
[ -f "$top/package-lock.json" ] || exit 0
if ! command -v npm >/dev/null; then
  # Debian's own npm (and Node.js) where the machine has none.
  echo "setup: installing npm"
  if [ "$(id -u)" = 0 ]; then as_root=(); else as_root=(sudo); fi
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm
fi
if ! command -v npm >/dev/null; then
  echo "setup: npm is missing: the UI fonts and flags cannot be installed" >&2
  exit 1
fi
if [ ! -f "$top/build/node_modules/@expo-google-fonts/barlow-condensed/500Medium/BarlowCondensed_500Medium.ttf" ] ||
   [ ! -f "$top/build/node_modules/flag-icons/flags/4x3/xx.svg" ] ||
   ! cmp -s "$top/package-lock.json" "$top/build/package-lock.json"; then
  mkdir -p "$top/build"
  cp "$top/package.json" "$top/package-lock.json" "$top/build/"
  if ! (cd "$top/build" && npm ci --no-audit --no-fund --ignore-scripts >/dev/null); then
    echo "setup: npm ci failed (is the npm registry reachable?): the UI fonts (@expo-google-fonts/barlow-condensed) and flags (flag-icons) are missing" >&2
    exit 1
  fi
fi
