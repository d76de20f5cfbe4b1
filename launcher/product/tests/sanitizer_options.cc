// The hardware check's tests ask this machine's graphics stack through EGL: its libraries (Mesa,
// LLVM) keep process-wide data until exit, and their first load makes the sanitizer runtime set
// itself up, which keeps a buffer. Neither is ours to free. Those libraries are built without
// frame pointers: only the slow unwinder finds the frames that the suppressions name.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libubsan.so\n"
         "leak:libEGL_mesa.so\n"
         "leak:libgallium\n"
         "leak:swrast_dri.so\n"
         "leak:libLLVM\n"
         "leak:libglapi.so\n";
}
