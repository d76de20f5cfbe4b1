/*
 * Picks the entry of a version list that counts for the running system and compares the system
 * with it. Both checks go through AtLeast, which reads the list from the product data, lets
 * SelectOSVersion choose and compares the full versions. An undefined recommended version is met
 * by default, an undefined supported version is not.
 */
#include "agent/installer/state/SystemRequirements.h"

#include <string>
#include <vector>

#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "agent/service/util/Regex.h"

namespace Installer {

namespace {

const Vedev::Util::Regex& EntryPattern() {
  static const Vedev::Util::Regex pattern(
      "^(\\d+)(?:,(\\d+))?(?:,(\\d+))?(?:,(\\d+))?(?:-SP(\\d+)(?:,(\\d+))?)?(?:\\s+.*)?$");
  return pattern;
}

// A part the entry leaves out counts as 0, so "10,5" reads as 10.5 with build, revision and
// service pack 0.
int32_t Group(const Vedev::Util::RegexMatch& match, int group) {
  return match.Took(group) ? Quillmar::Util::ParseInt(std::string(match.Group(group))) : 0;
}

bool AtLeast(std::string_view key) {
  OSVersion running;
  GetSystemOSVersion(&running);
  const OSVersion wanted = SelectOSVersion(GetProductData().Value(key));
  return OSVersion::Compare(running, wanted) >= 0;
}

}  // namespace

bool IsAdministrator() {
  return true;
}

OSVersion SelectOSVersion(std::string_view list) {
  OSVersion running;
  GetSystemOSVersion(&running);
  OSVersion best;
  // Higher than real systems, so a list without a readable entry makes AtLeast answer false.
  best.Set(99, 99, 0, 0, 0, 0);
  std::vector<std::string> entries;
  SplitString(list, ':', entries);
  for (const std::string& text : entries) {
    Vedev::Util::RegexMatch match;
    if (!EntryPattern().Match(text, &match)) continue;
    // Groups: major, minor, build, revision, service pack, service pack minor.
    OSVersion entry;
    entry.Set(Group(match, 1), Group(match, 2), Group(match, 3), Group(match, 4), Group(match, 5),
              Group(match, 6));
    // The lowest entry is tracked in the same pass, since a match may still follow or never come.
    if (OSVersion::Compare(best, entry) > 0) best = entry;
    // Build and service pack are left to the caller's comparison: on 10.6.0 the entry "10,6,2" is
    // chosen, and AtLeast then fails.
    if (entry.major == running.major && entry.minor == running.minor) return entry;
  }
  return best;
}

bool CheckSupportedOS() {
  return AtLeast("MacOS_SupportedOS");
}

bool CheckRecommendedOS() {
  if (!GetProductData().HasSymbol("MacOS_RecommendedOS")) return true;
  return AtLeast("MacOS_RecommendedOS");
}

}  // namespace Installer
