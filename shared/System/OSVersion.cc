/*
 * Keeps a system version as six numbers, fills it from the platform's release information, and
 * compares and prints it. An unknown release leaves the numbers at 0, which prints as "Linux
 * 0.0.0".
 */
#include <string>

#include "platform/OSInfo.h"
#include "shared/System/System.h"

// Leaves kind as it was, since Set writes only the six numbers.
void OSVersion::Clear() {
  Set(0, 0, 0, 0, 0, 0);
}

void OSVersion::Set(int32_t majorPart, int32_t minorPart, int32_t bugfixPart, int32_t buildPart,
                    int32_t servicePackPart, int32_t servicePackMinorPart) {
  major = majorPart;
  minor = minorPart;
  bugfix = bugfixPart;
  build = buildPart;
  servicePack = servicePackPart;
  servicePackMinor = servicePackMinorPart;
}

std::string OSVersion::ToString() const {
  return "Linux " + std::to_string(major) + "." + std::to_string(minor) + "." +
         std::to_string(bugfix);
}

int OSVersion::Compare(const OSVersion& a, const OSVersion& b) {
  // The first field that differs decides, so build counts only when the other five are equal:
  // 5.4.1 with build 1 is above 5.4.0 with build 9. Fields compare as numbers, so 5.10 is above
  // 5.9.
  const int32_t OSVersion::*const kOrder[] = {&OSVersion::major,
                                              &OSVersion::minor,
                                              &OSVersion::bugfix,
                                              &OSVersion::servicePack,
                                              &OSVersion::servicePackMinor,
                                              &OSVersion::build};
  for (const auto field : kOrder) {
    if (a.*field != b.*field) return a.*field < b.*field ? -1 : 1;
  }
  return 0;
}

void GetSystemOSVersion(OSVersion* version) {
  version->Clear();
  version->kind = OSVersion::kKindRunningSystem;
  const Quillmar::Platform::OSRelease release = Quillmar::Platform::GetOSInfo().Release();
  if (!release.known) return;
  version->major = release.major;
  version->minor = release.minor;
  version->bugfix = release.patch;
}

std::string GetSystemOSVersionText() {
  OSVersion version;
  GetSystemOSVersion(&version);
  return version.ToString();
}
