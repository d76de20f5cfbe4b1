// Test support: patch files in the old layout, as the patch library's writer makes them.
#pragma once

#include <string>

#include "archive/Packages/Util/Patch/LegacyWrite.h"

namespace Installer::Testing {

// A patch whose payload is its result.
inline std::string CopyPatch(const std::string& result) {
  return Quillmar::Patch::LegacyCopyPatch(result);
}

// A difference from `source` to `target` of the same length.
inline std::string DiffPatch(const std::string& source, const std::string& target) {
  return Quillmar::Patch::LegacyDifferencePatch(source, target);
}

}  // namespace Installer::Testing
