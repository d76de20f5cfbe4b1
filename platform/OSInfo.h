// The name and version of the operating system.
#pragma once

#include <string>
#include <string_view>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

// The system's release: the version numbers and build of the kernel (from uname; "6.1.0-18-amd64"
// gives 6, 1, 0 and that text as the build) and the distribution's name from /etc/os-release
// (PRETTY_NAME, else NAME; the kernel's name when the file has neither).
struct OSRelease {
  bool known = false;
  int major = 0;
  int minor = 0;
  int patch = 0;
  std::string build;
  std::string productName;
};

// OSInfo reads the system's release. Process-wide; may be called from any thread.
class OSInfo {
 public:
  virtual ~OSInfo() = default;
  virtual OSRelease Release() = 0;
};

OSInfo& GetOSInfo();
// Puts `info` in place of the system's (nullptr puts it back); answers the previous one.
OSInfo* SetOSInfoForTesting(OSInfo* info);
using ScopedOSInfoForTesting = ScopedServiceForTesting<OSInfo, &SetOSInfoForTesting>;

class FakeOSInfo final : public OSInfo {
 public:
  explicit FakeOSInfo(OSRelease release) : m_release(std::move(release)) {}
  OSRelease Release() override { return m_release; }

 private:
  OSRelease m_release;
};

// The value of `key` in an os-release text: KEY=value lines, the value bare or in single or
// double quotes, with backslash escapes inside double quotes; "" when the key is missing.
std::string OSReleaseValue(std::string_view text, std::string_view key);

}  // namespace Quillmar::Platform
