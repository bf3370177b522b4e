/*
 * Passes each libFuzzer input to fuzz_zip_one and keeps nothing between calls.
 */
#include "fuzz_zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz_zip_one(data, size); }
