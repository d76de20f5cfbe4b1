// What the install-script commands and the conflict manager say to each other about the objects
// of a run: the kind of object present at a path, the order of paths, and the run's change lists
// with the uninstall rule of every added or replaced object.
//
// Plain values, copied freely; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "agent/installer/product/Attributes.h"
#include "core/System/String/String.h"

namespace Installer {

// What is present at a path.
inline constexpr int32_t kObjectNothing = 0;
inline constexpr int32_t kObjectFile = 1;
inline constexpr int32_t kObjectFolder = 2;

// Paths ordered without regard to letter case, as the conflict manager orders its objects, so a
// folder comes before its contents.
struct PathLessNoCase {
  bool operator()(const std::string& a, const std::string& b) const {
    return Quillmar::String::LessNoCaseCompare(a.c_str(), b.c_str());
  }
};

// Paths in backslash form, each at most once.
using UninstallChangeMap = std::map<std::string, UninstallInfo, PathLessNoCase>;
using RemovedPathSet = std::set<std::string, PathLessNoCase>;

// Every object a run adds, replaces or removes, over all its passes.
struct RunChanges {
  UninstallChangeMap addedFiles, replacedFiles, addedFolders, replacedFolders;
  RemovedPathSet removedFiles, removedFolders;
};

}  // namespace Installer
