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

// The keyboard library copies the X server's atom names with strndup, bounded by their length
// and without a terminating zero, as the reply carries them; the address sanitizer's strict
// string checks read past that bound looking for one.
extern "C" const char* __asan_default_suppressions() {
  return "interceptor_via_lib:libxkbcommon-x11.so\n";
}
