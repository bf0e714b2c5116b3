// Linked into every program of the sanitizer tree (cmake/Orvelt.cmake): how reports are made.
// Every report ends the program with a failure (-fno-sanitize-recover=all does it for undefined
// behaviour; address errors always stop).

extern "C" {

const char* __asan_default_options() {
    return "detect_stack_use_after_return=1:strict_string_checks=1:detect_leaks=1";
}

const char* __ubsan_default_options() { return "print_stacktrace=1"; }

// Memory the system libraries we call into keep until exit, by their design: not ours to free.
const char* __lsan_default_suppressions() {
    return "";
}

}  // extern "C"
