// Default sanitizer options, compiled into every executable of a sanitizer build, so that tests, the
// command-line renderer and anything they start read the project's suppression files however they are run
// (ctest, by hand, or as a child process). The runtime calls these before anything is initialised, so
// they return literals and are not instrumented themselves.
#ifndef TARNVELL_SANITIZER_DIR
#error "TARNVELL_SANITIZER_DIR must name the folder of the suppression files"
#endif

#define TARNVELL_SANITIZER_HOOK                                                                              \
    extern "C" __attribute__((visibility("default"), no_sanitize("address", "thread", "undefined")))

TARNVELL_SANITIZER_HOOK const char* __lsan_default_options() {
    return "suppressions=" TARNVELL_SANITIZER_DIR "/lsan.supp:print_suppressions=0";
}

TARNVELL_SANITIZER_HOOK const char* __tsan_default_options() {
    return "suppressions=" TARNVELL_SANITIZER_DIR "/tsan.supp:print_suppressions=0:halt_on_error=1";
}

TARNVELL_SANITIZER_HOOK const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}
