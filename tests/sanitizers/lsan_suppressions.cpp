// Leaks LeakSanitizer must not count against the project: OpenSSL's libcrypto keeps blocks of its
// one-time set-up until the process ends and frees none of them. Linked into the programs of the
// sanitizer builds.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libcrypto.so\n";
}
