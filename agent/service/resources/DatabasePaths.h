// The companion files of agent.db, shared by its load and its save.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "agent/service/resources/Database.h"
#include "core/System/File/File.h"

namespace Vedev {

// The companion of `path` named by `format` (Database::kNewFileFormat, ...).
inline std::string Companion(const std::string& path, const char* format) {
  char name[Database::kPathSize * 2];
  snprintf(name, sizeof(name), format, path.c_str());
  return name;
}

// Whether something is there, as a file or a folder.
inline bool Exists(const std::string& path) {
  const uint32_t kind = Quillmar::File::GetFileType(path.c_str());
  return kind == Quillmar::File::kKindFile || kind == Quillmar::File::kKindFolder;
}

}  // namespace Vedev
