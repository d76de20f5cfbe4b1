/*
 * Keeps the option texts in one static table, made on first use, and reads and writes them by slot
 * number. The field, number and shortcut readers go through GetInstallerParameter, so a slot out
 * of range looks to them like an empty one. References handed out point into the table, so a later
 * write or clear changes what their holder sees.
 */
#include "agent/installer/state/InstallerParameters.h"

#include <array>

#include "agent/installer/text/TextHelpers.h"
#include "core/System/String/String.h"
#include "shared/System/System.h"

namespace Installer {

namespace {

struct Parameters {
  std::array<std::string, kInstallerParameterCount> slots;
  std::vector<std::string> slot20List;
};

Parameters& Table() {
  static Parameters table;
  return table;
}

// Has to pass before the cast to size_t, which would turn -1 into a huge array index.
bool InRange(int slot) {
  return slot >= 0 && slot < kInstallerParameterCount;
}

}  // namespace

const std::string& GetInstallerParameter(int slot) {
  static const std::string kEmpty;
  return InRange(slot) ? Table().slots[static_cast<size_t>(slot)] : kEmpty;
}

bool IsInstallerParameterSet(int slot) {
  return !GetInstallerParameter(slot).empty();
}

bool SetInstallerParameter(std::string_view value, int slot) {
  if (!InRange(slot)) return false;
  // Writing "a" and then "b" leaves "b" in the slot but both names in the list.
  if (slot == kParamPatchArchives) Table().slot20List.emplace_back(value);
  Table().slots[static_cast<size_t>(slot)].assign(value);
  return true;
}

void ClearInstallerParameters() {
  for (std::string& slot : Table().slots) slot.clear();
  Table().slot20List.clear();
}

std::vector<std::string>& GetInstallerParameterList() {
  return Table().slot20List;
}

std::vector<std::string> InstallerParameterFields(int slot) {
  return LeadingFields(GetInstallerParameter(slot), ',');
}

int32_t InstallerParameterNumber(int slot) {
  return Quillmar::Util::ParseInt(GetInstallerParameter(slot));
}

bool DesktopShortcutRequested() {
  const char* scope = GetInstallerParameter(kParamShortcutScope).c_str();
  return Quillmar::String::EqualsNoCase(scope, "all") ||
         Quillmar::String::EqualsNoCase(scope, "user");
}

}  // namespace Installer
