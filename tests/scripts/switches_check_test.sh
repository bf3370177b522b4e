#!/usr/bin/env bash
# The switches check on made-up trees: a tree whose README names what it
# reads passes; each way of reading a variable the README leaves out, a
# README name nothing reads, a getenv the check can't follow and a built
# folder it doesn't read fail it, with the name in the message.
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The base tree: every folder, reads of each kind, outside names, and text
# that only looks like a read (comments, single quotes, a quoted
# here-document, a setter's own variable).
base=$work/base
mkdir -p "$base"/{src/app,tools/t,tests/scripts,tests/lobby,bench,scripts,cmake,.ci}
cat > "$base/CMakeLists.txt" <<'EOF'
zk_add_subdirs(src)
zk_add_subdirs(tools)
zk_add_subdirs(tests)
zk_add_subdirs(bench)
# $ENV{COMMENTED_OUT}
if(DEFINED ENV{MADE_CMAKE_SWITCH})
endif()
EOF
cat > "$base/src/app/main.cpp" <<'EOF'
#include <cstdlib>
#include <functional>
// std::getenv(name) in a comment; "ZK2_IN_A_COMMENT"
/* std::getenv("ZK2_IN_A_BLOCK") */
bool env_set(const char* name) { return std::getenv(name) != nullptr; }
int read_switches(const std::function<const char*(const char*)>& get) { return get("ZK2_BY_GET") != nullptr; }
int main() {
  const char* url = "http://example.org/";  // a string with // in it
  (void)url;
  read_switches([](const char* n) { return std::getenv(n); });
  return std::getenv("ZK2_PLAIN") || env_set("MADE_BY_HELPER") || std::getenv("HOME");
}
EOF
cat > "$base/tools/t/tool.cpp" <<'EOF'
#include <cstdlib>
int main() { return std::getenv("ZK_TOOL_SWITCH") != nullptr; }
EOF
cat > "$base/scripts/run" <<'EOF'
#!/usr/bin/env bash
build=${ZK_MADE_BUILD:-build}
# $COMMENTED_OUT
echo '$SINGLE_QUOTED' "$PATH" "\$ESCAPED"
LOCAL_NAME=1
echo "$LOCAL_NAME ${#build}"
cat <<'TEXT'
${QUOTED_HERE_DOCUMENT}
TEXT
EOF
cat > "$base/.ci/run" <<'EOF'
#!/usr/bin/env bash
export CI=${CI:-true}
EOF
cat > "$base/tests/lobby/server.py" <<'EOF'
import os
port = int(os.environ.get("MADE_PY_PORT", "0"))
EOF
cat > "$base/cmake/x.cmake" <<'EOF'
message("$ENV{MADE_CMAKE_READ}")
EOF
cat > "$base/tests/README.md" <<'EOF'
# Tests
`ZK2_PLAIN`, `ZK2_BY_GET`, `MADE_BY_HELPER`, `ZK_TOOL_SWITCH`,
`ZK_MADE_BUILD`, `MADE_PY_PORT`, `MADE_CMAKE_SWITCH`, `MADE_CMAKE_READ`.
EOF

status=0
n=0
# case WHAT EXPECTED-TEXT (empty: the tree passes), then the changes: FILE
# and its new content, or "+FILE" and lines added to it
case_() {
  local what=$1 want=$2 tree
  shift 2
  n=$((n + 1))
  tree=$work/t$n
  cp -a "$base" "$tree"
  while [ $# -gt 0 ]; do
    case $1 in
      +*) printf '%s\n' "$2" >> "$tree/${1#+}" ;;
      *) mkdir -p "$(dirname "$tree/$1")" && printf '%s\n' "$2" > "$tree/$1" ;;
    esac
    shift 2
  done
  local rc=0
  bash "$check" "$tree" > /dev/null 2> "$work/err" || rc=$?
  if [ -z "$want" ]; then
    if [ "$rc" != 0 ]; then
      echo "switches check, $what: failed" >&2
      cat "$work/err" >&2
      status=1
    fi
  elif [ "$rc" = 0 ] || ! grep -qF -- "$want" "$work/err"; then
    echo "switches check, $what: exit $rc, without \"$want\":" >&2
    cat "$work/err" >&2
    status=1
  fi
}

case_ "the base tree" ""
case_ "a getenv under tools/" "ZK_SOURCE_DIR is read" \
  tools/t/paths.cpp 'const char* src() { return std::getenv("ZK_SOURCE_DIR"); }'
case_ "SDL_getenv_unsafe" "MADE_UNSAFE is read" \
  src/app/sdl.cpp 'const char* x() { return SDL_getenv_unsafe("MADE_UNSAFE"); }'
case_ "secure_getenv" "MADE_SECURE is read" \
  src/app/secure.c 'const char* x(void) { return secure_getenv("MADE_SECURE"); }'
case_ "a name on the next line" "MADE_NEXT_LINE is read" \
  src/app/next.cpp 'const char* x() {
  return std::getenv(
      "MADE_NEXT_LINE");
}'
case_ "a new helper" "MADE_FLAG is read" \
  src/app/flag.cpp 'bool flag(const char* n) { return std::getenv(n) != nullptr; }
bool x() { return flag("MADE_FLAG"); }'
case_ "a constructor that reads" "MADE_BY_OBJECT is read" \
  src/app/object.cpp 'struct rate {
  explicit rate(const char* variable) : on(std::getenv(variable)) {}
  bool on;
};
rate r{"MADE_BY_OBJECT"};'
case_ "a name made at run time" "made at run time" \
  src/app/made.cpp 'bool x(const std::string& s) { return std::getenv((s + "_KEEP").c_str()); }'
case_ "a script's default" "ZK_MADE_DEPS is read" \
  +scripts/run 'deps=${ZK_MADE_DEPS:-build/deps}'
case_ "a script's plain read" "MADE_PLAIN_SH is read" \
  tests/scripts/x.sh 'echo "$MADE_PLAIN_SH"'
case_ "a test server's switch" "MADE_SERVER_SWITCH is read" \
  +tests/lobby/server.py 'if "MADE_SERVER_SWITCH" in os.environ: pass'
case_ "CMake's environment" "MADE_CMAKE_NEW is read" \
  +cmake/x.cmake 'message("$ENV{MADE_CMAKE_NEW}")'
case_ "a bench program" "ZK_BENCH_SWITCH is read" \
  bench/b.cpp 'const char* x() { return std::getenv("ZK_BENCH_SWITCH"); }'
case_ "a README name nothing reads" "names ZK2_GONE, which nothing reads" \
  +tests/README.md '`ZK2_GONE`'
case_ "a built folder the check doesn't read" "builds extra" \
  +CMakeLists.txt 'zk_add_subdirs(extra)'
exit "$status"
