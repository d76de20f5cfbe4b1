/*
 * Works out the running program's bundle from the path of its executable and hands out the pieces
 * as bounded C strings. GetBundlePath, GetBundleFolder and GetBundlePathParts all rest on
 * MainBundle, which recognises a bundle purely by the folder names above the executable. A
 * process-name lookup and an unbuffered write to standard error sit beside them.
 */
#include "core/System/File/Bundle.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "core/System/File/Paths.h"
#include "core/System/String/String.h"
#include "platform/ProcessInfo.h"

namespace Quillmar::Process {

namespace {

// The parent of a path without trailing separator ("" when there is none).
std::string Parent(const std::string& path) {
  // A separator at index 0 is kept, so the parent of "/Vedev" is "/" and not "", which would read
  // as no parent; "/a/b" gives "/a".
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// A path that ends in a separator gives "", which is why GetExecutablePath strips trailing ones
// first.
std::string LastComponent(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWith(const std::string& text, const char* suffix) {
  const size_t length = std::strlen(suffix);
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

bool MainBundle(std::string* out) {
  std::string executable;
  if (!Quillmar::Platform::GetExecutablePath(&executable)) return false;
  // "/Apps/Vedev.app/Contents/MacOS/Vedev" gives "/Apps/Vedev.app/Contents/MacOS", then
  // "/Apps/Vedev.app/Contents", then "/Apps/Vedev.app". All three names must fit for the last to
  // count as the bundle.
  const std::string macos = Parent(executable);
  const std::string contents = Parent(macos);
  const std::string bundle = Parent(contents);
  if (LastComponent(macos) == "MacOS" && LastComponent(contents) == "Contents" &&
      EndsWith(bundle, ".app")) {
    *out = bundle;
  } else {
    *out = macos;  // outside a bundle: the program's own folder
  }
  // Empty when the executable's path holds no separator, which counts as having no bundle.
  return !out->empty();
}

}  // namespace

bool GetBundlePath(char* out, size_t size) {
  if (out == nullptr || size < 1) return false;
  std::string bundle;
  if (!MainBundle(&bundle)) return false;
  Quillmar::String::Copy(out, bundle.c_str(), size);
  return true;
}

bool GetBundleFolder(char* out, size_t size) {
  if (out == nullptr || size < 1) return false;
  std::string scratch(size, '\0');
  if (!GetBundlePath(scratch.data(), size)) return false;
  Quillmar::File::SplitPath(scratch.c_str(), out, size, nullptr, 0);
  return true;
}

void GetBundlePathParts(char* path, size_t pathSize, char* name, size_t nameSize, char* folder,
                        size_t folderSize) {
  std::string bundle;
  // There is no result to report a failure through, so without a bundle the requested outputs are
  // all derived from an empty path.
  if (!MainBundle(&bundle)) bundle.clear();
  if (path != nullptr) Quillmar::String::Copy(path, bundle.c_str(), pathSize);
  if (name != nullptr) Quillmar::String::Copy(name, LastComponent(bundle).c_str(), nameSize);
  if (folder != nullptr) Quillmar::String::Copy(folder, Parent(bundle).c_str(), folderSize);
}

bool GetExecutablePath(char* out, size_t size, const char* bundle) {
  if (out == nullptr || size < 1) return false;
  std::string executable;
  if (bundle == nullptr) {
    if (!Quillmar::Platform::GetExecutablePath(&executable)) return false;
  } else {
    // The path is only composed, with no check that the file exists: "/Apps/Vedev.app/" becomes
    // "/Apps/Vedev.app/Contents/MacOS/Vedev". A bundle of "/" or ".app" leaves no stem and fails.
    std::string path = bundle;
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    std::string stem = LastComponent(path);
    if (EndsWith(stem, ".app")) stem.resize(stem.size() - 4);
    if (stem.empty()) return false;
    executable = path + "/Contents/MacOS/" + stem;
  }
  Quillmar::String::Copy(out, executable.c_str(), size);
  return true;
}

bool GetName(pid_t pid, char* out, size_t size) {
  std::string name;
  if (out == nullptr || size < 1 || !Quillmar::Platform::GetProcessName(pid, &name)) return false;
  Quillmar::String::Copy(out, name.c_str(), size);
  return true;
}

}  // namespace Quillmar::Process

namespace Quillmar::Debug {

void WriteStderr(const char* text) {
  if (text == nullptr) return;
  size_t left = std::strlen(text);
  // write may take fewer bytes than offered, so the loop resumes where it stopped. An error or a
  // zero return drops the rest of the text.
  while (left > 0) {
    const ssize_t put = write(STDERR_FILENO, text, left);
    if (put <= 0) return;
    text += put;
    left -= static_cast<size_t>(put);
  }
}

}  // namespace Quillmar::Debug
