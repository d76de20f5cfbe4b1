// Leaks inside the toolkit's web engine and offscreen platform plugin, which keep process-wide
// caches and their screen until exit: not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt5WebKit.so\n"
         "leak:libqoffscreen.so\n"
         "leak:QScreen::QScreen\n"
         "leak:QPlatformScreen::QPlatformScreen\n"
         "leak:QWindowSystemInterface::handleScreenAdded\n";
}
