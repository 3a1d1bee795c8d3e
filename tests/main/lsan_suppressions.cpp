// The system's font configuration library keeps its caches until the process ends; the
// leak check of the sanitizer builds leaves them out.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

// Qt scales and converts large images on its own thread pool and synchronises it in code
// the thread checker cannot see (GLib's allocator included); its reports there are about
// Qt's buffers, not ours. The loader frees an ended thread's blocks of a loaded library's
// thread-local storage (the plug-in's) after the checker has let go of the thread, so a
// later thread's block at the same address is reported against it.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so.6\nrace:libQt6Gui.so.6\nrace:libpng16.so.16\nrace:libglib-2.0.so.0\n"
         "race:_dl_deallocate_tls\n";
}
