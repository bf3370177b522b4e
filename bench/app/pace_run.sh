#!/bin/sh
# The program pinned to two cores, fullscreen on a 1920x1080 60 Hz Xvfb
# desktop, offline on the made-up set with its moving box: its own pace
# lines (frames/s, pictures/s, busy, a picture's drawing and present).
# usage: bench/app/pace_run.sh [CORES [FRAMES]]   (from the source tree;
# BUILD names the build folder, build/release by default)
set -eu
build=$(cd "${BUILD:-build/release}" && pwd)
cores=${1:-0,1}
frames=${2:-1500}
tmp=$(mktemp -d)
xpid=
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
"$build/tools/synthset/synthset" --moving-box "$tmp/roms"
disp=":$((90 + $$ % 400))"
Xvfb "$disp" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
sleep 2
(cd "$tmp" && DISPLAY="$disp" SDL_AUDIODRIVER=dummy ZK2_QUIT_AFTER="$frames" ZK2_DATA="$tmp/data" ZK2_ROMS="$tmp/roms" \
  taskset -c "$cores" "$build/src/app/zorvak2" --fullscreen --no-sound >"$tmp/out.txt" 2>&1) || true
cat "$tmp/out.txt" "$tmp/data/log.txt" 2>/dev/null | grep -E "^ *(pace|short):|render state|2D on the|scale" || {
  echo "pace_run: no pace lines; the run said:" >&2
  tail -20 "$tmp/out.txt" "$tmp/data/log.txt" >&2
  exit 1
}
