// The manifest's streamed files as folder contents, for the streaming layer's directory walk.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive/Packages/Streaming/StreamingFileLayer.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/File/Paths.h"
#include "core/System/String/Path.h"
#include "core/System/String/String.h"

namespace Quillmar::Streaming {

namespace {

// The folder made absolute, with a trailing '/' and '/' separators.
std::string PrepareFolder(const char* folder) {
  char prepared[1024];
  std::snprintf(prepared, sizeof(prepared), "%s", File::GetAbsolutePathText(folder).c_str());
  File::AddTrailingSeparator(prepared, sizeof(prepared), '/');
  std::replace(prepared, prepared + std::strlen(prepared), '\\', '/');
  return prepared;
}

std::vector<StreamedFileRecord> FilesOf(ManifestInfo* manifest) {
  std::vector<StreamedFileRecord> records =
      manifest != nullptr ? manifest->ListFiles() : GetManifestInfo()->ListFiles();
  std::erase_if(records, [](const StreamedFileRecord& record) { return record.size <= 0; });
  return records;
}

}  // namespace

std::vector<std::string> ListStreamedFiles(ManifestInfo* manifest) {
  std::vector<std::string> paths;
  for (const StreamedFileRecord& record : FilesOf(manifest)) paths.push_back(record.resolvedPath);
  return paths;
}

std::vector<std::string> ListStreamedFilesIn(ManifestInfo* manifest, const char* folder) {
  std::vector<std::string> names;
  if (folder == nullptr) return names;
  const std::string prepared = PrepareFolder(folder);
  for (const StreamedFileRecord& record : FilesOf(manifest)) {
    char part[1024];
    char name[1024];
    File::SplitPath(record.resolvedPath.c_str(), part, sizeof(part), name, sizeof(name));
    if (String::CompareNoCase(part, prepared.c_str()) == 0) names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> ListStreamedSubfolders(ManifestInfo* manifest, const char* folder) {
  std::vector<std::string> folders;
  if (folder == nullptr) return folders;
  const std::string prepared = PrepareFolder(folder);
  for (const StreamedFileRecord& record : FilesOf(manifest)) {
    const std::string& path = record.resolvedPath;
    if (path.size() <= prepared.size() ||
        String::CompareNoCaseN(path.c_str(), prepared.c_str(), prepared.size()) != 0) {
      continue;
    }
    char part[1024];
    File::SplitPath(path.c_str() + prepared.size(), part, sizeof(part), nullptr, 0);
    if (part[0] != '\0' && std::find(folders.begin(), folders.end(), part) == folders.end()) {
      folders.emplace_back(part);
    }
  }
  return folders;
}

}  // namespace Quillmar::Streaming
