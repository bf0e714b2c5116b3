// Linked into every program of the sanitizer tree (cmake/Orvelt.cmake): how reports are made.
// Every report ends the program with a failure (-fno-sanitize-recover=all does it for undefined
// behaviour; address errors always stop).

extern "C" {

const char* __asan_default_options() {
    return "detect_stack_use_after_return=1:strict_string_checks=1:detect_leaks=1";
}

const char* __ubsan_default_options() { return "print_stacktrace=1"; }

// Memory the system libraries we call into keep until exit, by their design: not ours to free.
// fontconfig: its configuration (loaded once per process, with the fonts Font::fromFile adds to it)
// and the patterns pango's font map caches stay until exit, and fontconfig refers to a pattern's
// elements by offsets, which the leak checker cannot follow. fontconfig is built without frame
// pointers, so a report stops at its first frame and cannot be told apart by caller: the whole
// library is suppressed. (Checked with ASAN_OPTIONS=fast_unwind_on_malloc=0, which gives whole
// stacks: every report came from FcInitLoadConfigAndFonts, FcConfigAppFontAddFile or pangoft2.)
// cairo: its observer surface (PDFPicture counts a page's drawing operations with one) frees
// itself but not the callbacks added to it: five records of 32 bytes for every page drawn, each
// allocated in cairo_surface_observer_add_*_callback with the observer already destroyed when the
// checker runs.
const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:cairo_surface_observer_add_\n";
}

}  // extern "C"
