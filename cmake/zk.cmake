# Project helpers: every folder with a CMakeLists.txt below a root is added,
# tests and benchmarks are declared with one call each.

function(zk_add_subdirs dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# Adds every child folder of the current one that has a CMakeLists.txt.
macro(zk_children)
  zk_add_subdirs(.)
endmacro()

# The sanitizer tree (scripts/test builds it with clang's AddressSanitizer
# and UndefinedBehaviorSanitizer) runs the unit tests; what stays in the plain
# tree alone is named here: the test programs that run the program whole or
# play it online (end-to-end), the GPU tests' runs with the validation layers
# and the build of their kernels before them (ZK_PLAIN_TREE_ONLY), and single
# tests (Suite.Name) that draw pictures on the software GPU, lay out every
# page in every language or run a core for long, too slow under the
# sanitizers (ZK_PLAIN_TREE_ONLY_CASES, gtest filter patterns). The ThreadSanitizer tests
# (label tsan) are the plain tree's too. The sanitizer tree still builds the
# plain tree's test programs (but the ThreadSanitizer ones), the program, the
# tools and the benchmarks: only their runs are left out.
option(ZK_SANITIZER_TREE "runs the unit tests only, for a build with the sanitizers" OFF)
set(ZK_PLAIN_TREE_ONLY
  app app_online pello online_play scripts_run wkz_gpu_kernels wkz_gpu_validated tesk2_gpu_validated)
set(ZK_PLAIN_TREE_ONLY_CASES
  gpu_pictures/test_scene_at.* gpu_pictures/generated_packets.*
  gpu_pictures.widescreen_sides gpu_pictures.a_busy_fight_scene
  gpu_host.the_set_pictured_on_the_gpu_as_on_the_cpu gpu_host.generated_packets_through_the_adapter
  M68kStates.ResumeProperty
  windows/online_look_test.* windows/look_window_test.*)

# zk_in_this_tree(var name): var is false in the sanitizer tree for a test
# (added with add_test) that only the plain tree runs.
function(zk_in_this_tree var name)
  if(ZK_SANITIZER_TREE AND name IN_LIST ZK_PLAIN_TREE_ONLY)
    set(${var} OFF PARENT_SCOPE)
  else()
    set(${var} ON PARENT_SCOPE)
  endif()
endfunction()

# zk_memory_need(var mb): in var the test properties of a case that takes
# about mb MB at its peak (its children included) from the run's memory pool
# (none when mb is empty). scripts/test and scripts/sanitize size the pool
# from the memory available (scripts/memory), so that no more of these run at
# once than it allows; the largest need is written to the build folder's
# largest_memory_need.txt, the least the pool holds.
function(zk_memory_need var mb)
  set(${var} "" PARENT_SCOPE)
  if(NOT mb)
    return()
  endif()
  get_property(largest GLOBAL PROPERTY ZK_LARGEST_MEMORY_NEED)
  if(NOT largest OR mb GREATER largest)
    set_property(GLOBAL PROPERTY ZK_LARGEST_MEMORY_NEED ${mb})
  endif()
  set(${var} RESOURCE_GROUPS memory_mb:${mb} PARENT_SCOPE)
endfunction()

# zk_add_test(name SOURCES a.cpp ... LIBS x y [LABELS l] [ENV K=V ...] [TIMEOUT s]
#             [RUN_ENV K=V] [LOCK name] [PREFIX p] [COST s] [FIXTURE f]
#             [MEMORY mb] [ASAN_MEMORY mb])
# Builds test_<name> with GoogleTest and registers each test case with CTest
# (named PREFIX + Suite.Name). Every test program starts with ZK_SOURCE_DIR,
# ZK_BINARY_DIR, the headless SDL drivers and its ENV entries set
# (tests/support/test_main.cpp). RUN_ENV is set by CTest before the program
# starts, for what the loader reads then. LOCK: tests holding the same lock
# never run at the same time. COST: about the seconds of the program's longest
# case; CTest starts the costliest first, so that a long case doesn't begin
# last and hold the run (a fresh build has no times of earlier runs).
# FIXTURE: the cases start once CTest's setup test of fixture f has passed
# (at once in a tree that declares no such setup test). MEMORY: the MB a
# case takes at its peak, with the copies of the program it starts, where that
# is more than a case that declares none may take (tests/README.md);
# ASAN_MEMORY the same in the sanitizer tree. In the sanitizer tree the
# `unit_tests` target builds the programs it runs, its default target them
# all.
function(zk_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT;RUN_ENV;LOCK;PREFIX;COST;FIXTURE;MEMORY;ASAN_MEMORY"
                        "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  set(plain_only OFF)
  if(name IN_LIST ZK_PLAIN_TREE_ONLY OR "tsan" IN_LIST T_LABELS)
    set(plain_only ON)
  endif()
  if(ZK_SANITIZER_TREE)
    # the runtimes' options: leaks checked, the graphics drivers' own suppressed
    set(sources ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/sanitizer_options.cpp)
    # A plain-only program is still built here, so that clang compiles every
    # file of the tree; a ThreadSanitizer one can't take these sanitizers (its
    # files are compiled here in the other programs).
    if("tsan" IN_LIST T_LABELS)
      list(PREPEND sources EXCLUDE_FROM_ALL)
    endif()
  else()
    set(sources ${T_SOURCES})
  endif()
  add_executable(test_${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
  target_link_libraries(test_${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  string(REPLACE ";" "|" env "${T_ENV}")
  target_compile_definitions(test_${name} PRIVATE
    ZK_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZK_TEST_BINARY_DIR="${PROJECT_BINARY_DIR}"
    ZK_TEST_ENV="${env}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(ZK_SANITIZER_TREE)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")  # the sanitizers' pace
  endif()
  # (the need before the lists: a list's items would spill into what follows)
  if(ZK_SANITIZER_TREE)
    zk_memory_need(need "${T_ASAN_MEMORY}")
  else()
    zk_memory_need(need "${T_MEMORY}")
  endif()
  set(props TIMEOUT ${T_TIMEOUT} ${need})
  if(T_LABELS)
    # several labels kept one value through the discovery, whose list
    # expansions each take a level of escapes off (else the second label
    # would be read as a property's name, and the properties after it lost)
    string(REPLACE ";" "\\\\\\\\\\\\\\\\;" labels "${T_LABELS}")
    list(APPEND props LABELS "${labels}")
  endif()
  if(T_RUN_ENV)
    list(APPEND props ENVIRONMENT "${T_RUN_ENV}")
  endif()
  if(T_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_LOCK})
  endif()
  if(T_COST)
    list(APPEND props COST ${T_COST})
  endif()
  if(T_FIXTURE)
    list(APPEND props FIXTURES_REQUIRED ${T_FIXTURE})
  endif()
  set(filter "")
  if(ZK_SANITIZER_TREE)
    if(plain_only)
      return()
    endif()
    set_property(GLOBAL APPEND PROPERTY ZK_UNIT_TESTS test_${name})
    list(JOIN ZK_PLAIN_TREE_ONLY_CASES ":" cases)
    set(filter TEST_FILTER "-${cases}")
  endif()
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    ${filter}
    TEST_PREFIX "${T_PREFIX}"
    PROPERTIES ${props})
endfunction()

# The largest memory need (largest_memory_need.txt, 0 when none); the
# sanitizer tree's `unit_tests` target: every test program it runs.
function(zk_finish_tests)
  get_property(largest GLOBAL PROPERTY ZK_LARGEST_MEMORY_NEED)
  if(NOT largest)
    set(largest 0)
  endif()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/largest_memory_need.txt CONTENT "${largest}\n")
  if(NOT ZK_SANITIZER_TREE)
    return()
  endif()
  get_property(tests GLOBAL PROPERTY ZK_UNIT_TESTS)
  add_custom_target(unit_tests DEPENDS ${tests})
endfunction()

# zk_add_fuzzer(name SOURCES a.cpp ... LIBS x y [INCLUDES dir ...]): a
# libFuzzer target with AddressSanitizer, built only with clang and only when
# asked for; every one is listed in the build folder's fuzz_targets.txt
# (`name path` a line), which scripts/fuzz builds and runs.
function(zk_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  add_executable(${name} EXCLUDE_FROM_ALL ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${F_INCLUDES})
  set_property(GLOBAL APPEND PROPERTY ZK_FUZZERS ${name})
endfunction()

# Writes fuzz_targets.txt: after every zk_add_fuzzer.
function(zk_finish_fuzzers)
  get_property(fuzzers GLOBAL PROPERTY ZK_FUZZERS)
  set(lines "")
  foreach(f IN LISTS fuzzers)
    string(APPEND lines "${f} $<TARGET_FILE:${f}>\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz_targets.txt CONTENT "${lines}")
endfunction()

# zk_add_bench(name SOURCES a.cpp ... LIBS x y)
# Builds bench_<name> with Google Benchmark; the `bench` target runs them all.
function(zk_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${B_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY ZK_BENCHES bench_${name})
endfunction()

function(zk_finish_bench)
  get_property(benches GLOBAL PROPERTY ZK_BENCHES)
  set(cmds)
  foreach(b IN LISTS benches)
    list(APPEND cmds COMMAND $<TARGET_FILE:${b}>)
  endforeach()
  if(NOT cmds)
    set(cmds COMMAND ${CMAKE_COMMAND} -E echo "no benchmarks")
  endif()
  add_custom_target(bench ${cmds} DEPENDS ${benches} USES_TERMINAL
                    COMMENT "running the benchmarks")
endfunction()

# zk_spirv(target file.comp ... [SUFFIX s] [DEFINES X=1 ...] [INCLUDE_DIR dir] [DEPENDS f ...]):
# compiles GLSL to SPIR-V with glslang, checks each blob with spirv-val, and
# embeds it as a header <name><suffix>_spv.h holding
# `static const uint32_t <name><suffix>_spv[]`. The stage comes from the file's
# extension (.comp, .vert, .frag); DEFINES are given to the preprocessor, so
# one source can yield a second, differently named blob.
function(zk_spirv target)
  cmake_parse_arguments(S "" "SUFFIX;INCLUDE_DIR" "DEFINES;DEPENDS" ${ARGN})
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/spirv)
  file(MAKE_DIRECTORY ${outdir})
  set(flags --quiet -V --target-env vulkan1.0)
  foreach(d IN LISTS S_DEFINES)
    list(APPEND flags -D${d})
  endforeach()
  if(S_INCLUDE_DIR)
    get_filename_component(inc ${S_INCLUDE_DIR} ABSOLUTE)
    list(APPEND flags -I${inc})
  endif()
  set(deps)
  foreach(d IN LISTS S_DEPENDS)
    get_filename_component(abs_dep ${d} ABSOLUTE)
    list(APPEND deps ${abs_dep})
  endforeach()
  foreach(src IN LISTS S_UNPARSED_ARGUMENTS)
    get_filename_component(base ${src} NAME_WE)
    get_filename_component(abs ${src} ABSOLUTE)
    set(name ${base}${S_SUFFIX})
    set(spv ${outdir}/${name}.spv)
    set(out ${outdir}/${name}_spv.h)
    add_custom_command(OUTPUT ${out}
      COMMAND ${GLSLANG_VALIDATOR} ${flags} -o ${spv} ${abs}
      COMMAND ${SPIRV_VAL} --target-env vulkan1.0 ${spv}
      COMMAND ${GLSLANG_VALIDATOR} ${flags} --vn ${name}_spv -o ${out} ${abs}
      DEPENDS ${abs} ${deps}
      COMMENT "SPIR-V ${name} (checked by spirv-val)" VERBATIM)
    target_sources(${target} PRIVATE ${out})
  endforeach()
  target_include_directories(${target} PRIVATE ${outdir})
endfunction()
