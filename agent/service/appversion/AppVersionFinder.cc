#include "agent/service/appversion/AppVersionFinder.h"

#include <strings.h>

#include <cstdint>
#include <vector>

#include "core/System/File/File.h"
#include "core/System/File/Paths.h"

namespace Vedev {

namespace {

bool CollectFolder(const Quillmar::File::DirEntry* entry) {
  if (entry->isFolder != 0)
    static_cast<std::vector<std::string>*>(entry->context)->push_back(entry->name);
  return true;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The number of a copy's name after "<base>.": digits alone, or a word, ".", and digits (no
// digits count as 0). False for any other text and for a number past 32 bits.
bool CopyNumber(const std::string& rest, int32_t* number) {
  const size_t dot = rest.find('.');
  size_t digits = 0;
  if (dot != std::string::npos) {
    if (dot == 0) return false;
    for (size_t i = 0; i < dot; ++i)
      if (!IsWordChar(rest[i])) return false;
    digits = dot + 1;
  }
  int64_t value = 0;
  for (size_t i = digits; i < rest.size(); ++i) {
    if (rest[i] < '0' || rest[i] > '9') return false;
    value = value * 10 + (rest[i] - '0');
    if (value > INT32_MAX) return false;
  }
  *number = static_cast<int32_t>(value);
  return true;
}

}  // namespace

void AppVersionFinder::Search(const char* bundlePath) {
  if (bundlePath == nullptr) return;
  const std::string path = bundlePath;
  const size_t slash = path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = path.substr(folder.size());
  m_baseName = name.substr(0, Quillmar::File::FindExtension(name.c_str()) - name.c_str());
  if (folder.empty() || m_baseName.empty()) return;
  std::vector<std::string> folders;
  Quillmar::File::ProcessDirFast(folder.c_str(), &folders, &CollectFolder, false);
  for (const std::string& entry : folders) Consider(folder, entry);
}

void AppVersionFinder::Consider(const std::string& folder, const std::string& name) {
  int32_t kind = 0;
  if (StartsWithNoCase(name, m_baseName + ".beta."))
    kind = kAppBeta;
  else if (StartsWithNoCase(name, m_baseName + ".ptr."))
    kind = kAppPtr;
  else if (StartsWithNoCase(name, m_baseName + "."))
    kind = kAppRetail;
  if ((kind & m_kinds) == 0) return;
  const std::string candidate = folder + name + "/" + m_baseName + ".app";
  if (Quillmar::File::GetFileType(candidate.c_str()) != Quillmar::File::kKindFolder) return;
  int32_t number = 0;
  if (!CopyNumber(name.substr(m_baseName.size() + 1), &number)) return;
  if (number > m_bestNumber && candidate.size() <= kMaxAppBestPath) {
    m_bestNumber = number;
    m_bestPath = candidate;
  }
}

}  // namespace Vedev
