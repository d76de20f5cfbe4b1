// Path texts of the patcher: archive entry names use either separator, the patcher's own paths
// slashes. Pure functions on strings; any thread.
#pragma once

#include <algorithm>
#include <string>

#include "core/System/String/String.h"

namespace Vedev::PathText {

// Every backslash made a slash.
inline std::string Slashed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// The folder joined with the name by exactly one separator ('/' unless the folder ends with
// '\'); the name's leading separators are dropped. An empty folder gives the name.
inline std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  std::string out = folder;
  if (out.back() != '/' && out.back() != '\\') out += '/';
  size_t skip = 0;
  while (skip < name.size() && (name[skip] == '/' || name[skip] == '\\')) ++skip;
  return out + name.substr(skip);
}

// The text after the last separator of either kind (the whole text when there is none).
inline std::string FileNameOf(const std::string& path) {
  const size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// The extension of the name's last component (the text after its last dot), empty when none.
inline std::string ExtensionOf(const std::string& name) {
  const size_t separator = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return "";
  return name.substr(dot + 1);
}

inline bool HasExtension(const std::string& name, const char* extension) {
  return Quillmar::String::EqualsNoCase(ExtensionOf(name).c_str(), extension);
}

// The name with the text behind its extension's dot replaced (callers pass names that have
// one).
inline std::string WithExtension(const std::string& name, const char* extension) {
  return name.substr(0, name.size() - ExtensionOf(name).size()) + extension;
}

inline bool SameNoCase(const std::string& a, const std::string& b) {
  return Quillmar::String::EqualsNoCase(a.c_str(), b.c_str());
}

}  // namespace Vedev::PathText
