# zk_assemble(target NAME name ISA sh2|m68k SOURCE file.s [TEXT address])
# Assembles a program with Debian's cross binutils at build time, links it
# at TEXT (default 0) into a flat binary and embeds it in the target as
# <name>.h, which holds `static const unsigned char <name>[]` and
# `static const unsigned <name>_size`.
find_program(ZK_SH_AS sh4-linux-gnu-as REQUIRED)
find_program(ZK_SH_LD sh4-linux-gnu-ld REQUIRED)
find_program(ZK_M68K_AS m68k-linux-gnu-as REQUIRED)
find_program(ZK_M68K_LD m68k-linux-gnu-ld REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ZK_ASM_EMBED ${CMAKE_CURRENT_LIST_DIR}/zk_embed.py)

function(zk_assemble target)
  cmake_parse_arguments(A "" "NAME;ISA;SOURCE;TEXT" "" ${ARGN})
  if(NOT A_TEXT)
    set(A_TEXT 0)
  endif()
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/asm)
  file(MAKE_DIRECTORY ${outdir})
  get_filename_component(src ${A_SOURCE} ABSOLUTE)
  if(A_ISA STREQUAL "sh2")
    set(as ${ZK_SH_AS} --isa=sh2 --big)
    set(ld ${ZK_SH_LD} -EB)
  elseif(A_ISA STREQUAL "m68k")
    set(as ${ZK_M68K_AS} -m68000)
    set(ld ${ZK_M68K_LD})
  else()
    message(FATAL_ERROR "zk_assemble: ISA must be sh2 or m68k")
  endif()
  add_custom_command(OUTPUT ${outdir}/${A_NAME}.h
    COMMAND ${as} -I ${CMAKE_CURRENT_SOURCE_DIR} -o ${outdir}/${A_NAME}.o ${src}
    COMMAND Python3::Interpreter ${ZK_ASM_EMBED} ${outdir}/${A_NAME}.bin ${outdir}/${A_NAME}.h ${A_NAME}
            -- ${ld} -Ttext=${A_TEXT} -e ${A_TEXT} --oformat binary -o ${outdir}/${A_NAME}.bin ${outdir}/${A_NAME}.o
    DEPENDS ${src} ${ZK_ASM_EMBED}
    COMMENT "assembling ${A_NAME}"
    VERBATIM)
  target_sources(${target} PRIVATE ${outdir}/${A_NAME}.h)
  target_include_directories(${target} PRIVATE ${outdir})
endfunction()
