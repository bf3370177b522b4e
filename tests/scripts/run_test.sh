#!/usr/bin/env bash
# scripts/run on a made-up tree: the set-up and the configure run on the
# first start, not on the next ones, and the set-up again once its scripts
# change; the program and the made-up sets' tools are built; the program gets
# the arguments.
set -euo pipefail
run=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/scripts/setup.d" "$tree/scripts/packages.d"
cp "$run" "$tree/scripts/run"
cat > "$tree/scripts/setup" <<'SETUP'
#!/usr/bin/env bash
top=$(cd "$(dirname "$0")/.." && pwd)
echo setup >> "$top/calls"
mkdir -p "$top/build/deps/sdl3" "$top/build/deps/pcre2" "$top/build/node_modules"
SETUP
chmod +x "$tree/scripts/setup"
echo "pkg" > "$tree/scripts/packages.d/a.txt"
echo "{}" > "$tree/package-lock.json"
cat > "$tree/program.sh" <<'PROGRAM'
#!/usr/bin/env bash
echo "program $*" >> "$(dirname "$0")/../../../../calls"
PROGRAM
chmod +x "$tree/program.sh"
cat > "$tree/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(made_up NONE)
file(APPEND ${CMAKE_SOURCE_DIR}/calls "configure\n")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/src/app/zorvak2
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/src/app
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/program.sh ${CMAKE_BINARY_DIR}/src/app/zorvak2
  DEPENDS ${CMAKE_SOURCE_DIR}/program.sh)
add_custom_target(zorvak2 ALL DEPENDS ${CMAKE_BINARY_DIR}/src/app/zorvak2)
foreach(tool synthset wkzset)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/tools/${tool}/${tool}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tools/${tool}
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/tools/${tool}/${tool})
  add_custom_target(${tool} DEPENDS ${CMAKE_BINARY_DIR}/tools/${tool}/${tool})
endforeach()
CMAKE
unset ZK_BUILD_DIR ZK_DEPS_DIR
fail() {
  echo "scripts/run: $1" >&2
  echo "calls:" >&2
  cat "$tree/calls" >&2
  exit 1
}
"$tree/scripts/run" --first > /dev/null 2>&1 || fail "the first start failed"
[ "$(cat "$tree/calls")" = $'setup\nconfigure\nprogram --first' ] || fail "the first start"
for tool in synthset wkzset; do
  [ -f "$tree/build/release/tools/$tool/$tool" ] || fail "the first start built no $tool (the README names it)"
done
: > "$tree/calls"
"$tree/scripts/run" --second "two words" > /dev/null
[ "$(cat "$tree/calls")" = "program --second two words" ] || fail "a start with everything done"
: > "$tree/calls"
echo "more" >> "$tree/scripts/packages.d/a.txt"
"$tree/scripts/run" > /dev/null
[ "$(cat "$tree/calls")" = $'setup\nprogram ' ] || fail "a changed package list"
: > "$tree/calls"
rm -rf "$tree/build/deps/sdl3"
"$tree/scripts/run" > /dev/null
[ "$(cat "$tree/calls")" = $'setup\nprogram ' ] || fail "what the set-up made is gone"
echo "scripts/run: ok"
