// Default sanitizer options, compiled into every executable of a sanitizer build, so that tests, the
// command-line renderer and anything they start read the project's suppression files however they are run
// (ctest, by hand, or as a child process). The runtime calls these before anything is initialised, so
// they return literals and are not instrumented themselves.
#ifndef TARNVELL_SANITIZER_DIR
#error "TARNVELL_SANITIZER_DIR must name the folder of the suppression files"
#endif

#define TARNVELL_SANITIZER_HOOK                                                                              \
    extern "C" __attribute__((visibility("default"), no_sanitize("address", "thread", "undefined")))

// GCC 12's runtime tracks the thread-local blocks of loaded modules through __tls_get_addr. Once the
// simulated host has unloaded and loaded modules with thread-local storage, glibc 2.36 leaves a slot that
// the runtime reads as a block starting near address 0, and LeakSanitizer's exit-time scan crashes on it
// ("DTLS 8 at 0x000000000b16-...", "Tracer caught signal 11"). Not tracking those blocks avoids it; the
// cost is that a pointer kept only in a loaded module's thread-local storage does not keep its memory
// from being reported.
TARNVELL_SANITIZER_HOOK const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}

TARNVELL_SANITIZER_HOOK const char* __lsan_default_options() {
    return "suppressions=" TARNVELL_SANITIZER_DIR "/lsan.supp:print_suppressions=0";
}

TARNVELL_SANITIZER_HOOK const char* __tsan_default_options() {
    return "suppressions=" TARNVELL_SANITIZER_DIR "/tsan.supp:print_suppressions=0:halt_on_error=1";
}

TARNVELL_SANITIZER_HOOK const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}
