// SPDX-License-Identifier: MIT
// Preloaded into every process of a sanitizer test run (the tests, the
// program they start, the servers): the sanitizers' settings for the run, and
// a dlclose that keeps libraries loaded.

// A report ends the process with a non-zero status, so any report fails the
// test that saw it. This library is preloaded before the sanitizer runtime,
// which would refuse that order unless told it is meant.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=1:verify_asan_link_order=0";
}

extern "C" const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

// Leaks that code other than the program's own holds at exit are suppressed
// by library name; the file says which and why.
extern "C" const char *__lsan_default_options()
{
    return "print_suppressions=0:suppressions=" LSAN_SUPPRESSIONS;
}

// OpenGL's driver is loaded with dlopen and unloaded again as the process
// exits, before the leak check at exit runs, which then could not name the
// library that made an allocation, nor tell the driver's allocations from the
// program's own. Kept loaded, each report names its library.
extern "C" int dlclose(void *handle)
{
    (void)handle;
    return 0;
}
