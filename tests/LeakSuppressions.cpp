// Linked into every sanitized test program and the fuzzer.
#if defined(__SANITIZE_ADDRESS__)
#define DINGS_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DINGS_LEAK_CHECKED 1
#endif
#endif

#ifdef DINGS_LEAK_CHECKED
// Leaks inside Qt and the system's libraries are theirs to fix; ours are
// never suppressed.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6\n"
           "leak:libfontconfig\n"
           "leak:libdbus\n"
           "leak:libglib\n"
           "leak:libicu\n"
           "leak:libxkbcommon\n";
}
#endif
