// The system's font configuration library keeps its caches until the process ends; the
// leak check of the sanitizer builds leaves them out.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
