/*
 * Works out the path of each locator class and runs the reader of its kind on it. Locate in the
 * base class drives this: it calls the virtual GetPath and, on success, passes kind and path to
 * LocateComponents. The process and registry locators both start from a folder found at call time
 * and go through JoinInside to add their relative path.
 */
#include "shared/Components/ComponentLocator.h"

#include <algorithm>
#include <cstring>

#include "core/System/File/Bundle.h"
#include "core/System/File/File.h"
#include "shared/Components/ComponentRecords.h"
#include "shared/Components/LocatorPath.h"
#include "shared/Registry/KRegCompat.h"

namespace Version {

namespace {

// Room for any folder the lower layers answer, so that a long one is refused, never cut.
constexpr uint32_t kFolderRoom = 4097;

// Kind 6 paths name a folder inside the archive after their '#'.
bool HasArchiveSuffix(int32_t kind) {
  return kind == kLocatorArchiveFile;
}

}  // namespace

RegistryValueRef::RegistryValueRef(int32_t valueRoot, std::string valueKey, std::string name)
    : root(valueRoot), key(std::move(valueKey)), valueName(std::move(name)) {
  std::replace(key.begin(), key.end(), '/', '\\');
}

bool RegistryValueRef::ReadFolder(int32_t readRoot, std::string* folder) const {
  folder->clear();
  uint32_t flags = 0;
  if (readRoot == kRegistryRootMachine)
    flags = kRegLocalMachine;
  else if (readRoot != kRegistryRootUser)
    return false;
  char buffer[kFolderRoom];
  if (!KRegLoadAlias(key.c_str(), valueName.c_str(), flags, buffer, sizeof buffer)) return false;
  const size_t length = std::strlen(buffer);
  // An empty folder is refused too, so a relative path is not joined to nothing.
  if (length == 0 || length > kMaxLocatorPath) return false;
  folder->assign(buffer, length);
  return true;
}

bool ComponentLocator::GetPath(std::string& path) const {
  path.clear();
  return false;
}

std::unique_ptr<ComponentLocator> ComponentLocator::Clone() const {
  // The copy constructor is protected, so std::make_unique could not call it; a member of the
  // class can.
  return std::unique_ptr<ComponentLocator>(new ComponentLocator(*this));
}

bool ComponentLocator::IsUsable() const {
  return IsUsableLocatorKind(m_kind);
}

bool ComponentLocator::Locate(std::vector<VersionRecord>& records) const {
  records.clear();
  std::string path;
  return GetPath(path) && LocateComponents(m_kind, path, records);
}

bool AbsolutePathLocator::GetPath(std::string& path) const {
  // Existence is not checked here; a missing file shows up when the reader fails.
  path = m_path;
  return true;
}

std::unique_ptr<ComponentLocator> AbsolutePathLocator::Clone() const {
  return std::make_unique<AbsolutePathLocator>(*this);
}

bool ProcessPathLocator::GetPath(std::string& path) const {
  path.clear();
  char folder[kFolderRoom];
  if (!Quillmar::Process::GetBundleFolder(folder, sizeof folder) ||
      std::strlen(folder) > kMaxLocatorPath)
    return false;
  std::string joined;
  if (!JoinInside(folder, m_relativePath, HasArchiveSuffix(Kind()), &joined)) return false;
  // The search starts past the folder, whose own name may hold a '#'. With folder "/Games/C#" and
  // joined path "/Games/C#/Base.KVX#Sub" it starts at index 9, skips the '#' at 8 and finds the
  // one at 18.
  const size_t hash =
      HasArchiveSuffix(Kind()) ? joined.find('#', std::strlen(folder)) : std::string::npos;
  // Without a '#' the position is npos and substr yields the whole path.
  if (Quillmar::File::GetFileType(joined.substr(0, hash).c_str()) == Quillmar::File::kKindMissing)
    return false;
  path = joined;
  return true;
}

std::unique_ptr<ComponentLocator> ProcessPathLocator::Clone() const {
  return std::make_unique<ProcessPathLocator>(*this);
}

bool RegistryPathLocator::GetPath(std::string& path) const {
  path.clear();
  std::string folder;
  const bool archive = HasArchiveSuffix(Kind());
  // The alternative root is tried when the join fails as well as when the value cannot be read.
  if (m_value.ReadFolder(m_value.root, &folder) &&
      JoinInside(folder, m_relativePath, archive, &path))
    return true;
  // Being below 6 does not make a root readable: an alternative root of 3 passes this test, but
  // ReadFolder refuses it.
  return m_alternativeRoot < kNoAlternativeRoot && m_value.ReadFolder(m_alternativeRoot, &folder) &&
         JoinInside(folder, m_relativePath, archive, &path);
}

std::unique_ptr<ComponentLocator> RegistryPathLocator::Clone() const {
  return std::make_unique<RegistryPathLocator>(*this);
}

}  // namespace Version
