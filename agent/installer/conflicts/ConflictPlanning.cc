// The conflict manager's records and the planning operations of the conflict check.
#include <cstdio>

#include "agent/installer/conflicts/ConflictManager.h"
#include "agent/installer/conflicts/ConflictPaths.h"
#include "agent/installer/conflicts/RunHooks.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/File.h"
#include "core/System/Time/Time.h"

namespace Installer {

namespace {

constexpr size_t kMaxWorkingPath = 1024;
constexpr int32_t kSearchDepth = 15;

uint32_t g_seed = Quillmar::Time::GetMilliseconds();

const char kNoPass[] =
    "File operations must be wrapped inside a <pass> block. (ConflictManager::%s)";

InstallerStatus Error(std::string message, StatusDetail detail = {}) {
  return InstallerStatus(kStatusError, std::move(message), std::move(detail));
}

InstallerStatus NoPass(const char* where) {
  return Error(FormatString(kNoPass, where));
}

// The product's display name in the messages about an existing folder: "{DisplayProductName}"
// expanded with the install script's symbols.
std::string DisplayProductName() {
  return GetScriptSymbols().Expand("{DisplayProductName}");
}

// An optional declaration never fails: its error becomes a warning with the default detail.
InstallerStatus SoftenOptional(const InstallerStatus& status, bool optional) {
  if (!optional || !status.IsFailure()) return status;
  return InstallerStatus(kStatusWarning, status.Message());
}

InstallerStatus CheckAbsolute(const std::string& key) {
  const std::string probe = key + "\\";
  if (Quillmar::File::GetRootChars(probe.c_str()) == 0) {
    return Error(LocalizeFormat(
        "{File%sNotFound} {ContactTechSupport} (IsAbsolutePath/path is not absolute)",
        ToSlashPath(key)));
  }
  return InstallerStatus();
}

struct Listing {
  std::vector<std::string> files;
  std::vector<std::string> folders;
};

bool CollectEntry(const Quillmar::File::DirEntry* entry) {
  auto* listing = static_cast<Listing*>(entry->context);
  (entry->isFolder != 0 ? listing->folders : listing->files).emplace_back(entry->name);
  return true;
}

}  // namespace

uint32_t Random32() {
  const uint32_t a = g_seed * 1103515245u + 12345u;
  const uint32_t b = a * 1103515245u + 12345u;
  g_seed = b;
  return (a & 0xFFFF0000u) | (b >> 16);
}

void SeedRandom32ForTesting(uint32_t seed) {
  g_seed = seed;
}

int32_t KindAtEnd(ObjectState state) {
  switch (state) {
    case fileWillBeReplacedByFolder:
    case folderWillBeCreated:
    case folderIsHere:
      return kObjectFolder;
    case fileWillBeCreated:
    case fileWillBeReplacedByFile:
    case fileIsHere:
    case folderWillBeReplacedByFile:
      return kObjectFile;
    default:
      return kObjectNothing;
  }
}

int32_t KindAtStart(ObjectState state) {
  switch (state) {
    case folderWillBeRemoved:
    case folderWillBeReplacedByFile:
    case folderIsHere:
      return kObjectFolder;
    case fileWillBeRemoved:
    case fileWillBeReplacedByFile:
    case fileWillBeReplacedByFolder:
    case fileIsHere:
      return kObjectFile;
    default:
      return kObjectNothing;
  }
}

bool IsCreatedIn(ObjectState state) {
  return state == fileWillBeReplacedByFolder || state == folderWillBeCreated ||
         state == fileWillBeCreated || state == fileWillBeReplacedByFile ||
         state == folderWillBeReplacedByFile;
}

bool IsRemovedIn(ObjectState state) {
  return state == folderWillBeRemoved || state == folderWillBeReplacedByFile ||
         state == fileWillBeRemoved || state == fileWillBeReplacedByFile ||
         state == fileWillBeReplacedByFolder;
}

const char* ObjectStateName(int32_t state) {
  static const char* const kNames[] = {"nothingIsHere",
                                       "fileWillBeRemoved",
                                       "fileWillBeCreated",
                                       "fileWillBeReplacedByFile",
                                       "fileWillBeReplacedByFolder",
                                       "fileIsHere",
                                       "folderWillBeRemoved",
                                       "folderWillBeCreated",
                                       "folderWillBeReplacedByFile",
                                       "folderIsHere"};
  return state >= 0 && state <= folderIsHere ? kNames[state] : "???";
}

ConflictManager::ConflictManager() = default;
ConflictManager::~ConflictManager() = default;

void ConflictManager::Reset() {
  m_objects.clear();
}

ConflictManager& ConflictManager::Instance() {
  static ConflictManager manager;
  return manager;
}

const ConflictObject* ConflictManager::FindObject(const std::string& key) const {
  const auto it = m_objects.find(key);
  return it == m_objects.end() ? nullptr : it->second.get();
}

// ---- Records ----

ConflictObject* ConflictManager::GetObject(int32_t pass, const std::string& key) {
  const auto found = m_objects.find(key);
  if (found != m_objects.end()) {
    ExtendToPass(found->second.get(), pass);
    return found->second.get();
  }
  ConflictObject* object =
      m_objects.emplace(key, std::make_unique<ConflictObject>()).first->second.get();
  std::string name = key;
  if (!IsRootKey(key)) {
    name = LastComponent(key);
    object->parent = GetObject(0, ParentKey(key));
  }
  const std::string probe = key.empty() ? "\\" : key;
  const uint32_t type = LocalFileType(probe);
  PassRecord first;
  first.uninstall = NormalUninstall();
  first.name = std::move(name);
  first.state = type == Quillmar::File::kKindFile     ? fileIsHere
                : type == Quillmar::File::kKindFolder ? folderIsHere
                                                      : nothingIsHere;
  if (type == Quillmar::File::kKindFile || type == Quillmar::File::kKindFolder) {
    object->readOnly = Quillmar::File::IsFileInUse(probe.c_str());
  }
  object->passes.push_back(std::move(first));
  ExtendToPass(object, pass);
  return object;
}

void ConflictManager::ExtendToPass(ConflictObject* object, int32_t pass) {
  while (static_cast<int32_t>(object->passes.size()) <= pass) {
    const PassRecord& last = object->passes.back();
    PassRecord next;
    next.name = last.name;
    switch (KindAtEnd(last.state)) {
      case kObjectFolder:
        next.state = folderIsHere;
        next.uninstall = last.uninstall;
        break;
      case kObjectFile:
        next.state = fileIsHere;
        next.uninstall = last.uninstall;
        break;
      default:
        next.state = nothingIsHere;
        next.uninstall = NormalUninstall();
    }
    object->passes.push_back(std::move(next));
  }
}

std::string ConflictManager::BuildWorkingPath(const ConflictObject* object, int32_t pass) const {
  std::vector<const std::string*> names;
  for (const ConflictObject* at = object; at != nullptr; at = at->parent) {
    const size_t index =
        std::min<size_t>(static_cast<size_t>(std::max(pass, 0)), at->passes.size() - 1);
    names.push_back(&at->passes[index].name);
  }
  std::string path = *names.back();
  for (size_t i = names.size() - 1; i-- > 0;) {
    path += '\\';
    path += *names[i];
  }
  return path;
}

void ConflictManager::AssignTemporaryName(ConflictObject* object, const std::string& key,
                                          int32_t pass, const char* suffix) {
  const std::string& base = object->passes[0].name;
  const std::string folder = ParentKey(key);
  const size_t own = std::min<size_t>(static_cast<size_t>(pass), object->passes.size() - 1);
  auto taken = [&](const std::string& candidate) {
    if (LocalOrStreamedType(folder + "\\" + candidate) != Quillmar::File::kKindMissing) {
      return true;
    }
    for (size_t i = 0; i < own; ++i) {
      const PassRecord& record = object->passes[i];
      if (record.state != nothingIsHere &&
          Quillmar::String::EqualsNoCase(record.name.c_str(), candidate.c_str())) {
        return true;
      }
    }
    return false;
  };
  std::string candidate = base + suffix;
  while (taken(candidate)) {
    char number[16];
    std::snprintf(number, sizeof(number), ".%08x", Random32());
    candidate = base + number + suffix;
  }
  object->passes[own].name = std::move(candidate);
}

// ---- Planning ----

InstallerStatus ConflictManager::CreateFoldersForPath(int32_t pass, const std::string& key,
                                                      const UninstallInfo& uninstall,
                                                      ConflictObject** out) {
  std::vector<std::string> levels{key};
  while (!IsRootKey(levels.back())) levels.push_back(ParentKey(levels.back()));
  const bool recursiveRule =
      uninstall.type == UninstallInfo::kRecursive || uninstall.type == UninstallInfo::kForceRecursive;
  for (size_t i = levels.size(); i-- > 0;) {
    const std::string& level = levels[i];
    ConflictObject* object = GetObject(pass, level);
    if (i == 0 && out != nullptr) *out = object;
    PassRecord& record = object->passes[pass];
    if (KindAtEnd(record.state) == kObjectNothing && (i == 0 || !recursiveRule)) {
      record.uninstall = uninstall;
    }
    switch (record.state) {
      case nothingIsHere:
        record.state = folderWillBeCreated;
        AssignTemporaryName(object, level, pass, ".temp");
        break;
      case fileWillBeRemoved:
        record.state = fileWillBeReplacedByFolder;
        AssignTemporaryName(object, level, pass, ".temp");
        break;
      case folderWillBeRemoved:
        record.state = folderIsHere;
        break;
      case fileWillBeCreated:
      case fileWillBeReplacedByFile:
      case folderWillBeReplacedByFile:
        return Error(
            LocalizeFormat("{CouldntCreateFolder%s} {ContactTechSupport} "
                           "(ConflictManager::CreateFoldersForPath/overlapping)",
                           ToSlashPath(level)));
      case fileIsHere:
        return Error(LocalizeFormat("{CouldntCreateFolder%s} ", ToSlashPath(level)) +
                     LocalizeFormat("{File%sAlreadyExists} (ConflictManager::CreateFoldersForPath)",
                                    object->passes[0].name));
      default:
        break;
    }
  }
  return InstallerStatus();
}

InstallerStatus ConflictManager::AddFile(int32_t pass, const std::string& path,
                                         const UninstallInfo& uninstall,
                                         const ConflictResolution& resolution, bool optional) {
  if (pass == 0) return NoPass("AddFile");
  const std::string key = NormalizeConflictPath(path);
  InstallerStatus result = CheckAbsolute(key);
  if (result.IsFailure()) return SoftenOptional(result, optional);
  result.Merge(CreateFoldersForPath(pass, ParentKey(key), uninstall, nullptr));
  if (result.IsFailure()) return SoftenOptional(result, optional);
  ConflictObject* object = GetObject(pass, key);
  if (!optional) {
    for (ConflictObject* at = object; at != nullptr; at = at->parent) at->optional = false;
  }
  AssignTemporaryName(object, key, pass, ".temp");
  if (BuildWorkingPath(object, pass).size() >= kMaxWorkingPath) {
    result.Merge(Error(LocalizeFormat("{PathTooLong}")));
    return SoftenOptional(result, optional);
  }
  PassRecord& record = object->passes[pass];
  switch (record.state) {
    case nothingIsHere:
      record.state = fileWillBeCreated;
      record.uninstall = uninstall;
      break;
    case fileWillBeRemoved:
      record.state = fileWillBeReplacedByFile;
      record.uninstall = uninstall;
      break;
    case folderWillBeRemoved:
      record.state = folderWillBeReplacedByFile;
      record.uninstall = uninstall;
      break;
    case fileIsHere:
      record.state = fileWillBeReplacedByFile;
      record.uninstall = uninstall;
      result.Merge(resolution.ReplaceFile(key, object->readOnly));
      break;
    case fileWillBeReplacedByFolder:
    case folderWillBeCreated:
    case folderIsHere:
      result.Merge(Error(LocalizeFormat("{CouldntCreateFile%s} ", ToSlashPath(key)) +
                         LocalizeFormat("{Folder%sAlreadyExists} (ConflictManager::AddFile)",
                                        object->passes[0].name)));
      break;
    default:
      break;
  }
  return SoftenOptional(result, optional);
}

InstallerStatus ConflictManager::AddFolder(int32_t pass, const std::string& path,
                                           const UninstallInfo& uninstall,
                                           const ConflictResolution& resolution, bool optional,
                                           bool grantEveryone) {
  if (pass == 0) return NoPass("AddFolder");
  const std::string key = NormalizeConflictPath(path);
  InstallerStatus result = CheckAbsolute(key);
  if (result.IsFailure()) return SoftenOptional(result, optional);
  const int32_t kind = GetObjectKind(pass, key);
  ConflictObject* object = nullptr;
  result.Merge(CreateFoldersForPath(pass, key, uninstall, &object));
  if (result.IsFailure()) return SoftenOptional(result, optional);
  for (ConflictObject* at = object; at != nullptr; at = at->parent) {
    if (!optional) at->optional = false;
    at->grantEveryone = grantEveryone;
  }
  if (BuildWorkingPath(object, pass).size() >= kMaxWorkingPath) {
    result.Merge(Error(LocalizeFormat("{PathTooLong}")));
    return SoftenOptional(result, optional);
  }
  if (kind == kObjectFolder) {
    object->passes[pass].uninstall = uninstall;
    object->claimed = true;
    result.Merge(ResolveConflictsAgainstFolderContents(pass, key, resolution, true));
  }
  return SoftenOptional(result, optional);
}

InstallerStatus ConflictManager::ResolveConflictsAgainstFolderContents(
    int32_t pass, const std::string& key, const ConflictResolution& resolution, bool report) {
  const int32_t rule = GetRunHooks().ProductConflictRule(resolution, key);
  const std::string shown = ToSlashPath(key);
  if (rule == ConflictResolution::kAlreadyInstalled) {
    if (GetObjectKindBefore(pass, key) != kObjectFolder) return InstallerStatus();
    return Error(!resolution.message.empty()
                     ? resolution.message
                     : LocalizeFormat("{%sAlreadyInstalled}", DisplayProductName()));
  }
  if (rule == ConflictResolution::kWarn) {
    if (GetObjectKindBefore(pass, key) != kObjectFolder) return InstallerStatus();
    return InstallerStatus::Warning(!resolution.message.empty()
                                        ? resolution.message
                                        : LocalizeFormat("{Folder%sAlreadyExists}", shown));
  }
  if (rule != ConflictResolution::kReplace) return InstallerStatus();

  InstallerStatus result = FindObjectsRecursive(pass, key, kSearchDepth);
  if (result.IsFailure()) return result;
  int32_t counted = 0;
  for (const auto& [inner, object] : ObjectsInside(key)) {
    ExtendToPass(object, pass);
    PassRecord& record = object->passes[pass];
    switch (record.state) {
      case fileIsHere:
        record.state = fileWillBeRemoved;
        ++counted;
        break;
      case folderIsHere:
        record.state = folderWillBeRemoved;
        ++counted;
        break;
      case fileWillBeCreated:
      case fileWillBeReplacedByFile:
      case folderWillBeReplacedByFile:
        return Error(LocalizeFormat(
            "File \"%s\" is being created and deleted in the same pass. {ContactTechSupport} "
            "(ConflictManager::ResolveConflictsAgainstFolderContents)",
            ToSlashPath(*inner)));
      case fileWillBeReplacedByFolder:
      case folderWillBeCreated:
        return Error(LocalizeFormat(
            "Folder \"%s\" is being created and deleted in the same pass. {ContactTechSupport} "
            "(ConflictManager::ResolveConflictsAgainstFolderContents)",
            ToSlashPath(*inner)));
      default:
        break;
    }
  }
  if (report) {
    std::string text = !resolution.message.empty() ? resolution.message
                                                : LocalizeFormat("{Folder%sAlreadyExists}", shown);
    if (counted > 0) text += LocalizeFormat(" {FolderContentsWillBeErased}");
    result.Merge(InstallerStatus::Warning(std::move(text)));
  }
  return result;
}

InstallerStatus ConflictManager::FindObjectsRecursive(int32_t pass, const std::string& key,
                                                      int32_t depth) {
  const std::string shown = ToSlashPath(key);
  if (depth <= 0) {
    return Error(LocalizeFormat(
        "{ErrorDeletingFolder%s} {ContactTechSupport} (ConflictManager::FindObjectsRecursive/too "
        "deep)",
        shown));
  }
  InstallerStatus result = CheckAbsolute(key);
  if (result.IsFailure()) return result;
  if (GetObject(0, key)->passes[0].state != folderIsHere) return result;
  Listing listing;
  if (!ListLocalFolder(key, &listing, CollectEntry)) {
    return Error(LocalizeFormat(
        "{ErrorDeletingFolder%s} {ContactTechSupport} (ConflictManager::FindObjectsRecursive/no "
        "folder)",
        shown));
  }
  for (const std::string& name : listing.files) {
    const std::string inner = key + "\\" + name;
    if (GetObject(pass, inner)->passes[0].state != fileIsHere) {
      return Error(LocalizeFormat(
          "{ErrorDeletingFile%s} {ContactTechSupport} (ConflictManager::FindObjectsRecursive/"
          "phantom file)",
          ToSlashPath(inner)));
    }
  }
  for (const std::string& name : listing.folders) {
    const std::string inner = key + "\\" + name;
    if (GetObject(pass, inner)->passes[0].state != folderIsHere) {
      return Error(LocalizeFormat(
          "{ErrorDeletingFolder%s} {ContactTechSupport} (ConflictManager::FindObjectsRecursive/"
          "phantom folder)",
          ToSlashPath(inner)));
    }
    result.Merge(FindObjectsRecursive(pass, inner, depth - 1));
    if (result.IsFailure()) return result;
  }
  return result;
}

std::vector<std::pair<const std::string*, ConflictObject*>> ConflictManager::ObjectsInside(
    const std::string& key) {
  std::vector<std::pair<const std::string*, ConflictObject*>> inside;
  const std::string prefix = key + "\\";
  for (auto it = m_objects.lower_bound(prefix); it != m_objects.end(); ++it) {
    if (!Quillmar::String::EqualsNoCaseN(it->first.c_str(), prefix.c_str(), prefix.size())) break;
    inside.emplace_back(&it->first, it->second.get());
  }
  return inside;
}

// A removal as its opening leaves it: refused (`object` null, `status` says why), or the path's
// object in the pass with its key and the path as the messages show it.
struct ConflictManager::Removal {
  InstallerStatus status;
  ConflictObject* object = nullptr;
  std::string key;
  std::string shown;
};

ConflictManager::Removal ConflictManager::OpenRemoval(const char* operation, int32_t pass,
                                                      const std::string& path,
                                                      StatusDetail readOnlyDetail) {
  Removal removal;
  if (pass == 0) {
    removal.status = NoPass(operation);
    return removal;
  }
  removal.key = NormalizeConflictPath(path);
  removal.status = CheckAbsolute(removal.key);
  if (removal.status.IsFailure()) return removal;
  ConflictObject* object = GetObject(pass, removal.key);
  removal.shown = ToSlashPath(removal.key);
  if (object->readOnly) {
    removal.status = Error(LocalizeFormat(std::string("{File%sIsReadOnly} (ConflictManager::") +
                                              operation + ")",
                                          removal.shown),
                           std::move(readOnlyDetail));
    return removal;
  }
  removal.object = object;
  return removal;
}

InstallerStatus ConflictManager::DeleteFile(int32_t pass, const std::string& path) {
  const Removal removal = OpenRemoval("DeleteFile", pass, path, {});
  if (removal.object == nullptr) return removal.status;
  const InstallerStatus& result = removal.status;
  const std::string& shown = removal.shown;
  PassRecord& record = removal.object->passes[pass];
  switch (record.state) {
    case fileIsHere:
      record.state = fileWillBeRemoved;
      return result;
    case fileWillBeRemoved:
      return result;
    case nothingIsHere:
    case folderWillBeRemoved:
      return InstallerStatus::Warning(
          LocalizeFormat("{RequiredFile%sMissing} (ConflictManager::DeleteFile/missing)", shown));
    case fileWillBeCreated:
    case fileWillBeReplacedByFile:
    case folderWillBeReplacedByFile:
      return Error(LocalizeFormat(
          "File \"%s\" is being created and deleted in the same pass. {ContactTechSupport} "
          "(ConflictManager::DeleteFile)",
          shown));
    default:
      return Error(
          LocalizeFormat("{RequiredFile%sMissing} (ConflictManager::DeleteFile/folder)", shown));
  }
}

InstallerStatus ConflictManager::DeleteFolder(int32_t pass, const std::string& path) {
  const Removal removal = OpenRemoval("DeleteFolder", pass, path, StatusDetail{103, {}});
  if (removal.object == nullptr) return removal.status;
  ConflictObject* object = removal.object;
  const std::string& key = removal.key;
  const std::string& shown = removal.shown;
  PassRecord& record = object->passes[pass];
  switch (record.state) {
    case nothingIsHere:
    case fileWillBeRemoved:
      return InstallerStatus::Warning(LocalizeFormat(
          "{RequiredFolder%sMissing} {ContactTechSupport} (ConflictManager::DeleteFolder/missing)",
          shown));
    case fileWillBeCreated:
    case fileWillBeReplacedByFile:
    case fileIsHere:
    case folderWillBeReplacedByFile:
      return Error(LocalizeFormat("{ErrorDeletingFolder%s}", shown) +
                   LocalizeFormat(" {File%sAlreadyExists} (ConflictManager::DeleteFolder/file)",
                                  object->passes[0].name));
    case fileWillBeReplacedByFolder:
    case folderWillBeCreated:
      return Error(LocalizeFormat(
          "Folder \"%s\" is being created and deleted in the same pass. {ContactTechSupport} "
          "(ConflictManager::DeleteFolder)",
          shown));
    case folderIsHere:
      record.state = folderWillBeRemoved;
      [[fallthrough]];
    default:
      return ResolveConflictsAgainstFolderContents(pass, key, ReplaceResolution(), false);
  }
}

InstallerStatus ConflictManager::IsFolderEmpty(int32_t pass, const std::string& path, bool* empty) {
  *empty = true;
  const std::string key = NormalizeConflictPath(path);
  InstallerStatus result = CheckAbsolute(key);
  if (result.IsFailure()) return result;
  result.Merge(FindObjectsRecursive(pass, key, kSearchDepth));
  if (result.IsFailure()) return result;
  for (const auto& [inner, object] : ObjectsInside(key)) {
    const size_t index = std::min<size_t>(static_cast<size_t>(pass), object->passes.size() - 1);
    if (KindAtEnd(object->passes[index].state) != kObjectNothing) {
      *empty = false;
      break;
    }
  }
  return result;
}

// ---- Queries ----

int32_t ConflictManager::GetObjectKind(int32_t pass, const std::string& path) {
  return KindAtEnd(GetObject(pass, NormalizeConflictPath(path))->passes[pass].state);
}

int32_t ConflictManager::GetObjectKindBefore(int32_t pass, const std::string& path) {
  return KindAtStart(GetObject(pass, NormalizeConflictPath(path))->passes[pass].state);
}

bool ConflictManager::IsFileCreated(int32_t pass, const std::string& path) {
  const PassRecord& record = GetObject(pass, NormalizeConflictPath(path))->passes[pass];
  return record.created && KindAtEnd(record.state) == kObjectFile;
}

bool ConflictManager::IsChangedInLaterPass(int32_t pass, const std::string& path) {
  const ConflictObject* object = GetObject(0, NormalizeConflictPath(path));
  for (size_t i = static_cast<size_t>(pass) + 1; i < object->passes.size(); ++i) {
    const ObjectState state = object->passes[i].state;
    if (IsCreatedIn(state) || IsRemovedIn(state)) return true;
  }
  return false;
}

std::string ConflictManager::GetWorkingPath(int32_t pass, const std::string& path) {
  return BuildWorkingPath(GetObject(pass, NormalizeConflictPath(path)), pass);
}

std::string ConflictManager::GetWorkingPathBefore(int32_t pass, const std::string& path) {
  if (pass < 1) return path;
  return GetWorkingPath(pass - 1, path);
}

}  // namespace Installer
