// The leak checker's defaults for this program. A simulated world keeps peer
// servers serving on threads of their own; when such a thread ends while the
// process exits, after the crypto library's exit-time clean-up has run, the
// library's per-thread random generators (created on that thread's first
// random bytes) are never freed. Only those allocations are ignored.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:RAND_get0_public\n"
           "leak:RAND_get0_private\n";
}
