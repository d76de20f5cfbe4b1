// The installer's messages: formats whose keys in braces are expanded with the localization table
// before the arguments are filled in.
//
//   LocalizeFormat("{Error%dOpening%s} {ContactTechSupport} (KVXArchive::Open)", 2, path)
//
// expands "{Error%dOpening%s}" to the localized text (say "Error %d opening %s."), then formats
// the result with 2 and the path. Arguments are never expanded. A key the table lacks shows in
// angle brackets, with the arguments still formatted into it ("<Error2Opening/a/b>"). The class
// and method in parentheses stay literal.
//
// Read the process-wide localization table, which has no lock: call them on the installer's
// threads, which never load the table while a run formats messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/SymbolTable.h"

namespace Installer {

template <class... Args>
std::string LocalizeFormat(std::string_view format, const Args&... args) {
  return FormatString(GetLocalizationTable().Expand(format), args...);
}

// The display form of a value: the localization of the key "Pretty_" followed by the value.
std::string PrettyValue(std::string_view value);

// A localized size: "--" for 0 when `dashForZero`; up to 999,999,999 bytes the localization of
// "%.1fMB" formatted with the decimal megabytes, above it "%.1fGB" with the decimal gigabytes.
std::string FormatSize(uint64_t bytes, bool dashForZero);

}  // namespace Installer
