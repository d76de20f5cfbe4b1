/*
 * Finds the Vedev's bundle on disk and reads the port from the file beside it. ReadPort drives the
 * rest: FindAgent tries the override file, then the shared data folder, then the application's own
 * folder, and the path it leaves is turned into the port file's path. The steps hand one in-out
 * path along, which AgentAppExists extends with the bundle's name before testing it. Nothing is
 * cached, so each call looks at the disk again.
 */
#include "launcher/agent/AgentLocator.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "core/System/File/File.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/File/Paths.h"
#include "launcher/agent/AsyncStatusCheck.h"

namespace Vedev {
namespace {

// The callers of the original search keep paths in buffers of this size.
constexpr size_t kPathSize = 2048;
// The shared data folder is asked for with a buffer of this size.
constexpr size_t kFolderSize = 1024;
// Both files the search reads hold a line or two; anything far larger is not one of them.
constexpr int64_t kLargestFile = 1 << 20;
constexpr uint32_t kOpenExistingForReading = Quillmar::File::kModeExistingOnly |
                                             Quillmar::File::kModeRead2 |
                                             Quillmar::File::kModeRead;

// The whole file as text; false when it cannot be opened or read whole.
bool ReadWholeFile(const std::string& path, std::string* text) {
  // Cleared first, so text from an earlier read cannot survive a failure.
  text->clear();
  Quillmar::File::Handle* handle = nullptr;
  if (!Quillmar::File::Open(path.c_str(), kOpenExistingForReading, &handle) || handle == nullptr) {
    return false;
  }
  Quillmar::File::FileInfo info;
  // The size is checked before memory is taken for it, and the cap also keeps the cast to 32 bits
  // below exact. An empty file passes and yields empty text.
  bool ok = Quillmar::File::GetFileInfo(handle, &info) && info.size >= 0 &&
            info.size <= kLargestFile;
  if (ok && info.size > 0) {
    std::string bytes(static_cast<size_t>(info.size), '\0');
    ok = Quillmar::File::ReadAtExact(handle, bytes.data(), 0, static_cast<uint32_t>(info.size), 0);
    if (ok) *text = std::move(bytes);
  }
  Quillmar::File::Close(handle);
  return ok;
}

std::string Join(const std::string& folder, const char* name) {
  char joined[kPathSize];
  Quillmar::File::PathJoin(joined, sizeof joined, folder.c_str(), name);
  return joined;
}

}  // namespace

// The added 1 stands for a terminator, so a size of 2048 admits at most 2047 characters. With the
// key "agentdir=", the text "agentdir=/opt/v\r\n" gives "/opt/v". On false `value` is untouched,
// and a later occurrence of the key is not tried.
bool AgentLocator::FindLineValue(const std::string& text, const char* key, size_t size,
                                 std::string* value) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return false;
  const size_t start = at + strlen(key);
  size_t end = text.find_first_of("\r\n", start);
  if (end == std::string::npos) end = text.size();
  if (end - start + 1 > size) return false;
  *value = text.substr(start, end - start);
  return true;
}

// The folder is rewritten whatever the answer, so a further attempt has to assign it afresh, as
// FindAgent does.
bool AgentLocator::AgentAppExists(std::string* folder) {
  *folder = Join(*folder, "/Vedev.app");
  return Quillmar::File::IsDirectory(folder->c_str());
}

// "/g/Launcher.app" gives "/g/Launcher.DEBUG". In "/g.1/Launcher" the last dot lies before the
// last component, so the result is "/g.1/Launcher.DEBUG".
std::string AgentLocator::OverrideFilePath(const std::string& applicationPath) {
  if (applicationPath.empty()) return std::string();
  // Only the last component's extension counts: a dot in a folder's name is no extension.
  const size_t slash = applicationPath.find_last_of("/\\");
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (start == applicationPath.size()) return std::string();
  const size_t dot = applicationPath.rfind('.');
  if (dot == std::string::npos || dot < start) return applicationPath + ".DEBUG";
  return applicationPath.substr(0, dot + 1) + "DEBUG";
}

bool AgentLocator::ReadOverrideFile(std::string* path) const {
  const std::string overridePath = OverrideFilePath(m_applicationPath);
  if (overridePath.empty()) return false;
  std::string text;
  if (!ReadWholeFile(overridePath, &text)) {
    path->clear();
    return false;
  }
  std::string value;
  if (FindLineValue(text, "agentdir=", kPathSize, &value)) {
    *path = value;
    // This answer is final: once "agentdir=" has given a value, "orvodir=" is not looked at, even
    // when the bundle is not there.
    return AgentAppExists(path);
  }
  if (FindLineValue(text, "orvodir=", kPathSize, &value)) {
    *path = Join(value, "/Vedev");
    return AgentAppExists(path);
  }
  path->clear();
  return false;
}

bool AgentLocator::FindAgent(std::string* path) const {
  if (ReadOverrideFile(path)) return true;

  // Zeroed so that a call which writes nothing reads as an empty folder below.
  char shared[kFolderSize] = {};
  Quillmar::File::GetSharedDataFolder(shared, sizeof shared);
  if (shared[0] == '\0') return false;
  *path = Join(shared, "Sorvendale/Vedev");
  if (AgentAppExists(path)) return true;

  std::string base = m_applicationPath;
  // For a program file "/g/Launcher" the search goes on in "/g"; a bundle is a directory and stays
  // the base itself.
  if (Quillmar::File::IsFile(base.c_str())) {
    const size_t slash = base.find_last_of("/\\");
    base = slash == std::string::npos ? std::string() : base.substr(0, slash);
  }
  if (base.size() >= kFolderSize) return false;
  *path = Join(base, "Apps/Sorvendale/Vedev");
  return AgentAppExists(path);
}

int32_t AgentLocator::ParsePortText(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int64_t value = 0;
  while (at < text.size() && isdigit(static_cast<unsigned char>(text[at]))) {
    // Stopping at one above INT32_MAX keeps the product within 64 bits however many digits follow,
    // and still lets a minus sign reach INT32_MIN. "99999999999" ends as 2147483647,
    // "-99999999999" as -2147483648, and "1120\n" as 1120.
    value = std::min<int64_t>(value * 10 + (text[at++] - '0'), int64_t{INT32_MAX} + 1);
  }
  value = negative ? -value : std::min<int64_t>(value, INT32_MAX);
  return static_cast<int32_t>(value);
}

uint32_t AgentLocator::ReadPort() const {
  std::string bundle;
  if (!FindAgent(&bundle)) return kDefaultAgentPort;
  // A successful FindAgent leaves a path ending in "Vedev.app", so the four characters cut off are
  // there: "/s/Vedev.app" becomes "/s/Vedev.dat".
  const std::string portFile = bundle.substr(0, bundle.size() - strlen(".app")) + ".dat";
  std::string text;
  if (!ReadWholeFile(portFile, &text) || text.empty()) return kDefaultAgentPort;
  return static_cast<uint32_t>(ParsePortText(text));
}

}  // namespace Vedev
