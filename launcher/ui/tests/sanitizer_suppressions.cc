// Leaks inside the toolkit's web engine, its network layer, its platform plugins and the font
// library, which keep process-wide caches and their screens until exit: not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt5WebKit.so\n"
         "leak:libQt5Network.so\n"
         "leak:libdbus-1.so\n"
         "leak:libfontconfig.so\n"
         "leak:libqoffscreen.so\n"
         "leak:libqxcb.so\n"
         "leak:libQt5XcbQpa.so\n"
         "leak:QScreen::QScreen\n"
         "leak:QPlatformScreen::QPlatformScreen\n"
         "leak:QWindowSystemInterface::handleScreenAdded\n";
}
