# cmake -DIN=file.bin -DOUT=file.h -DNAME=name -P zk_embed.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n  " body "${body}")
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\n#pragma once\nstatic const unsigned char ${NAME}[] = {\n  ${body}\n};\nstatic const unsigned ${NAME}_size = ${size};\n")
