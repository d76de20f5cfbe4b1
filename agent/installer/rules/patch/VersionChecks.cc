/*
 * Turns one line of patch control text into a found and an expected version and hands both to a
 * rule passed in as a function pointer. ParseVersionCheck gets the found version from a bundle
 * reader and masks it, while CompareVersion gets it from the component registry the patcher
 * supplies. The four message functions rest on Compare and give back an empty status when their
 * rule holds. No state is kept here, but a file check writes the patcher's source version and a
 * component check destroys the registry on its way out.
 */
#include "agent/installer/rules/patch/VersionChecks.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "agent/installer/rules/patch/PatcherRules.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "shared/Components/BundleVersion.h"
#include "shared/Components/ComponentRegistry.h"

namespace Installer {
namespace {

// sizeof on this array counts the closing null, so its users subtract 1 and get 15 characters, the
// final backslash among them.
constexpr const char kInstallPathPrefix[] = "$(InstallPath)\\";

// Negative when found is older, 0 when equal, positive when newer.
int Compare(const VersionParts& found, const VersionParts& expected) {
  for (size_t i = 0; i < found.size(); ++i) {
    if (found[i] != expected[i]) return found[i] < expected[i] ? -1 : 1;
  }
  return 0;
}

InstallerStatus VersionError(const std::string& message) {
  return InstallerStatus::Error(message);
}

std::string WithFound(const char* format, const std::string& name, const VersionParts& expected,
                      const VersionParts& found) {
  // The expected parts go in before the found ones because the formats place their %d groups in
  // that order.
  return LocalizeFormat(format, name, expected[0], expected[1], expected[2], expected[3], found[0],
                        found[1], found[2], found[3]);
}

// Base 0 lets the text pick its base: "255" and "0xFF" both give 255, but "010" is octal and gives
// 8. Text without digits gives 0.
int32_t Part(const char* text) {
  return static_cast<int32_t>(strtoul(text, nullptr, 0));
}

std::vector<std::string> NonEmptyPieces(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  SplitString(text, separator, pieces);
  return pieces;
}

}  // namespace

InstallerStatus OrOlderVersionMessage(const std::string& name, const VersionParts& found,
                                      const VersionParts& expected) {
  if (Compare(found, expected) < 0) return {};
  return VersionError(WithFound("{%sExpectedVersion%d.%d.%d.%dOrOlderButYouHave%d.%d.%d.%d}", name,
                                expected, found));
}

InstallerStatus ExactVersionMessage(const std::string& name, const VersionParts& found,
                                    const VersionParts& expected) {
  const int order = Compare(found, expected);
  if (order == 0) return {};
  return VersionError(
      WithFound(order < 0 ? "{%sExpectedVersion%d.%d.%d.%dExactlyButYouHaveOlder%d.%d.%d.%d}"
                          : "{%sExpectedVersion%d.%d.%d.%dExactlyButYouHaveNewer%d.%d.%d.%d}",
                name, expected, found));
}

InstallerStatus NotExpectingVersionMessage(const std::string& name, const VersionParts& found,
                                           const VersionParts& expected) {
  // Equality is the one failing case, so the message needs to name the version just once.
  if (Compare(found, expected) != 0) return {};
  return VersionError(LocalizeFormat("{%sNotExpectingVersion%d.%d.%d.%d}", name, expected[0],
                                     expected[1], expected[2], expected[3]));
}

InstallerStatus OrNewerVersionMessage(const std::string& name, const VersionParts& found,
                                      const VersionParts& expected) {
  if (Compare(found, expected) >= 0) return {};
  return VersionError(WithFound("{%sExpectedVersion%d.%d.%d.%dOrNewerButYouHave%d.%d.%d.%d}", name,
                                expected, found));
}

bool ReadBundleVersionParts(const std::string& path, VersionParts* parts) {
  int32_t read[4] = {};
  // Reading into a local array first leaves the caller's parts untouched when the read fails.
  if (!Version::ReadBundleVersion(path, read)) return false;
  *parts = {read[0], read[1], read[2], read[3]};
  return true;
}

InstallerStatus ParseVersionCheck(PatcherSpecific& patcher, const std::string& installFolder,
                                  const std::string& value, BundleVersionReader reader,
                                  VersionChecker checker) {
  char name[256] = {};
  // Entries 0 to 3 take the expected version and 4 to 7 the mask. Each buffer is one byte larger
  // than its width in the scan formats (31 and 255) to hold the closing null, so sizes and widths
  // must change together.
  char f[8][32] = {};
  int fields = 0;
  if (!value.empty() && value[0] == '"') {
    fields = sscanf(value.c_str() + 1,
                    "%255[^\"]\" %31[^.].%31[^.].%31[^.].%31s %31[^.].%31[^.].%31[^.].%31s", name,
                    f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
  } else {
    fields =
        sscanf(value.c_str(), "%255s %31[^.].%31[^.].%31[^.].%31s %31[^.].%31[^.].%31[^.].%31s",
               name, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
  }
  // One name and eight parts make nine conversions. A line without a mask stops at five and is
  // refused before the reader runs.
  if (fields != 9) {
    return InstallerStatus::Error(
        LocalizeFormat("Unrecognized version parameters: \"%s\". {ContactTechSupport}", value));
  }
  std::string bundle = name;
  // compare clips its count to the name's length, so a name shorter than the prefix just differs.
  if (bundle.compare(0, sizeof kInstallPathPrefix - 1, kInstallPathPrefix) == 0) {
    bundle.erase(0, sizeof kInstallPathPrefix - 1);
  }
  std::string path = installFolder;
  if (path.empty() || path.back() != '\\') path += '\\';
  path += bundle;

  VersionParts found{};
  // Leaving here skips the assignment below, so sourceVersion keeps its earlier value when the
  // bundle can't be read.
  if (!reader(path, &found)) {
    return InstallerStatus::Warning(LocalizeFormat(
        "{ErrorReading%s} {ContactTechSupport} (CompareVersion)", ToSlashPath(path)));
  }
  VersionParts expected{};
  for (size_t i = 0; i < 4; ++i) {
    // The mask touches the found part alone. With 255 a found 300 becomes 44; with 0 the part
    // becomes 0, so the line must expect 0 there to match.
    found[i] = static_cast<int32_t>(static_cast<uint32_t>(found[i]) &
                                    static_cast<uint32_t>(Part(f[4 + i])));
    expected[i] = Part(f[i]);
  }
  // Stored before the rule runs, so the patcher has the version even if the rule then fails.
  patcher.Settings().sourceVersion =
      FormatString("%d.%d.%d.%d", found[0], found[1], found[2], found[3]);
  return checker(bundle, found, expected);
}

InstallerStatus CompareVersion(PatcherSpecific& patcher, const std::string& installFolder,
                               const std::string& value, VersionChecker checker) {
  const std::vector<std::string> fields = NonEmptyPieces(value, ' ');
  std::string program;
  std::string platform;
  if (!fields.empty()) {
    const std::vector<std::string> unquoted = NonEmptyPieces(fields[0], '"');
    const std::vector<std::string> codes =
        NonEmptyPieces(unquoted.empty() ? std::string() : unquoted[0], '.');
    if (codes.size() >= 2) {
      program = codes[0];
      platform = codes[1];
    }
  }
  VersionParts expected{};
  if (fields.size() >= 2) {
    const std::vector<std::string> parts = NonEmptyPieces(fields[1], '.');
    if (!parts.empty())
      expected[0] = static_cast<int32_t>(strtol(parts.back().c_str(), nullptr, 10));
  }
  if (platform == "{Platform}") platform = "Mac";
  const Version::ProgramCode programCode = Version::ProgramCode::FromText(program);
  const Version::ProgramCode platformCode = Version::ProgramCode::FromText(platform);

  VersionParts found{};
  Version::ComponentRegistry* registry = patcher.ProductConfig();
  // Without a registry the search is skipped and the rule sees four zeros as the found version.
  if (registry != nullptr) {
    for (const Version::ComponentBlueprint& blueprint : registry->Blueprints()) {
      if (!(blueprint.Program() == programCode) || !(blueprint.Component() == platformCode)) {
        continue;
      }
      std::optional<Version::VersionRecord> record;
      if (!blueprint.FindInstalled(&record) || !record.has_value()) {
        // This early exit must release the registry too, and the loop's blueprint must not be used
        // after it.
        Version::ComponentRegistry::Destroy();
        return InstallerStatus::Error(LocalizeFormat(
            "{ErrorReading%s} {ContactTechSupport} (CompareVersion)", ToSlashPath(installFolder)));
      }
      // Like the expected version, the found one has just its first part set, so the zeros behind
      // it compare equal. The first matching blueprint ends the search.
      found[0] = static_cast<int32_t>(strtol(record->version.c_str(), nullptr, 10));
      break;
    }
  }
  Version::ComponentRegistry::Destroy();
  return checker(installFolder, found, expected);
}

}  // namespace Installer
