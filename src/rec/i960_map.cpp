// The built-in code map of the first game's program. It holds what is known
// without the game's ROM: the calls that return past inline data, the first
// function and one indirect jump. A fuller map can be read from a file
// (i960rec::hints::read); code reached only through unmapped indirect jumps
// then runs on the interpreter.
#include "rec/i960_analyse.h"

const char* const i960rec::zk2_map_text =
    R"MAP(# Zorvak 2 (Tesk 2A) i960 code map for the dovivailer (src/rec/i960_analyse): where
# the functions start, where the indirect jumps and calls lead, and the calls that return past
# data. Addresses only, nothing from the ROM. Made by tools/doviva/re2ruzadi from zk2run --cov runs.
thunk 0093c4
thunk 0093c8
thunk 0093cc
thunk 0093d0
thunk 0093d4
thunk 0093d8
thunk 0093dc
thunk 0093e0
thunk 0093e4
thunk 0093e8
thunk 0093ec
thunk 0093f0
thunk 0093f4
thunk 0093f8
thunk 0093fc
thunk 009400
thunk 009404
thunk 009408
thunk 009444
thunk 04ec00
thunk 0502a4
entry 0000b0
edge 06cab4 06cb04
)MAP";
