// Sanitizer settings built into every test program of a sanitizer build, so that the tests
// behave the same however they are started (ctest, by hand, under a debugger).
//
// Allocation stacks are unwound in full: the leak suppressions for system libraries (the font
// cache that the plot devices load) can only match frames that the stack shows.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_options() {
  return "suppressions=" ZELTRA_SOURCE_DIR "/scripts/lsan.supp:print_suppressions=0";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
#endif
