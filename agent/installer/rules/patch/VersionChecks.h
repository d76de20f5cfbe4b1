// The version tests of "patch.cmd": a line names a bundle on disk or a component of the
// installed product, and the version found is compared with the line's expectation by one of
// four rules. The control file reader picks the rule by keyword and merges the answer.
//
//   FileVersionLessThan "$(InstallPath)\Game.app" 1.0.4.0 255.255.255.255
//       the bundle's version, masked part by part with the second version, must be older than
//       the first (the masked version also becomes the patcher's source version)
//   ComponentVersionEqualTo Gm3.{Platform} 1.0.0.120
//       the installed component (program "Gm3", component "Mac") must be (120, 0, 0, 0)
//
// Plain functions on the caller's thread; messages come from the localization table.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

class PatcherSpecific;

using VersionParts = std::array<int32_t, 4>;

// Ok when the rule holds; otherwise the rule's error (code 3, detail 111), named after `name`.
using VersionChecker = InstallerStatus (*)(const std::string& name, const VersionParts& found,
                                           const VersionParts& expected);
InstallerStatus OrOlderVersionMessage(const std::string& name, const VersionParts& found,
                                      const VersionParts& expected);
InstallerStatus ExactVersionMessage(const std::string& name, const VersionParts& found,
                                    const VersionParts& expected);
InstallerStatus NotExpectingVersionMessage(const std::string& name, const VersionParts& found,
                                           const VersionParts& expected);
InstallerStatus OrNewerVersionMessage(const std::string& name, const VersionParts& found,
                                      const VersionParts& expected);

// Reads the version of the bundle at a path; false when it has none.
using BundleVersionReader = bool (*)(const std::string& path, VersionParts* parts);
bool ReadBundleVersionParts(const std::string& path, VersionParts* parts);

// A File or Product line: `value` is a name (quoted when it holds blanks), the expected version
// and the mask. An unreadable value is an error; a bundle without a readable version only a
// warning ("{ErrorReading%s}").
InstallerStatus ParseVersionCheck(PatcherSpecific& patcher, const std::string& installFolder,
                                  const std::string& value, BundleVersionReader reader,
                                  VersionChecker checker);

// A Component line: "<program>.<platform>" ("{Platform}" is "Mac") and a version whose last part
// is the expected first part. A matching component that is not installed is an error; with no
// matching blueprint (0, 0, 0, 0) is compared.
InstallerStatus CompareVersion(PatcherSpecific& patcher, const std::string& installFolder,
                               const std::string& value, VersionChecker checker);

}  // namespace Installer
