// The sanitizer tree's options, which the runtimes read before main (the
// environment's ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS still win):
// leaks are checked, but for those of the graphics drivers named in
// lsan_drivers.supp.
extern "C" const char* __asan_default_options() { return "detect_leaks=1"; }
extern "C" const char* __lsan_default_options() {
  return "suppressions=" ZK_TEST_SOURCE_DIR "/tests/support/lsan_drivers.supp:print_suppressions=0";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }

// No library is unloaded: SDL loads the graphics drivers and unloads them
// at its end, and a leak of theirs would then have no name to be known by.
extern "C" int dlclose(void*) { return 0; }
