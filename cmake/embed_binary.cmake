# cmake -DIN=file.bin -DOUT=file.h -DNAME=name -P embed_binary.cmake
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "// Generated from ${IN}.\n#pragma once\nstatic const unsigned char ${NAME}[] = {${bytes}};\n")
