# Outside dependencies. scripts/setup fetches SDL3 and the sljit sources into
# ZK_DEPS_DIR (default: build/deps beside the source tree).

set(ZK_DEPS_DIR "${PROJECT_SOURCE_DIR}/build/deps" CACHE PATH "where scripts/setup put SDL3 and sljit")
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Freetype REQUIRED)

list(PREPEND CMAKE_PREFIX_PATH "${ZK_DEPS_DIR}/sdl3")
find_package(SDL3 3.2.10 REQUIRED CONFIG)

find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)
find_program(SPIRV_VAL spirv-val REQUIRED)  # spirv-tools

# stb comes as headers (libstb-dev)
add_library(zk_stb INTERFACE)
target_include_directories(zk_stb SYSTEM INTERFACE /usr/include/stb)

# sljit from the copy inside the pcre2 sources
set(ZK_SLJIT_DIR "${ZK_DEPS_DIR}/pcre2/deps/sljit/sljit_src")
if(NOT EXISTS "${ZK_SLJIT_DIR}/sljitLir.c")
  message(FATAL_ERROR "sljit sources missing in ${ZK_SLJIT_DIR}: run scripts/setup")
endif()
add_library(sljit STATIC "${ZK_SLJIT_DIR}/sljitLir.c")
target_include_directories(sljit SYSTEM PUBLIC "${ZK_SLJIT_DIR}")
target_compile_definitions(sljit PUBLIC SLJIT_CONFIG_AUTO=1 SLJIT_DEBUG=0 SLJIT_VERBOSE=0)
target_compile_options(sljit PRIVATE -w)
