// The manifest's life, its file entries and lookups, and its other entries.
#include "archive/Packages/Streaming/ManifestInfo.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "archive/Packages/Storage/PartialFile.h"
#include "archive/Packages/Streaming/internal/StorageTracker.h"
#include "core/System/File/File.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/File/Paths.h"
#include "core/System/String/String.h"
#include "core/System/URL/ServerList.h"

namespace Quillmar::Streaming {

namespace {

// Null becomes an empty string, so the setters and lookups below never build a string from null,
// and a null name shares its map key with "".
std::string Text(const char* text) {
  return text != nullptr ? text : "";
}

// The mode of a partial file opened to read its trailer, and the one tried when that fails.
constexpr uint32_t kTrailerReadMode = File::kModeExistingOnly | File::kModeRead2 | File::kModeRead;
constexpr uint32_t kTrailerReadWriteMode = kTrailerReadMode | File::kModeWrite2 | File::kModeWrite;

}  // namespace

// Seeds the process-wide C generator, so constructing one also restarts the sequence for other
// users of std::rand.
ManifestRandomNumberGenerator::ManifestRandomNumberGenerator() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
}

// The result lies in [0, n); a zero or negative n gives 0, which also keeps the modulo from
// dividing by zero.
int32_t ManifestRandomNumberGenerator::Next(int32_t n) {
  return n > 0 ? std::rand() % n : 0;
}

ManifestInfo::ManifestInfo()
    : m_serverList(new URL::ServerList),
      m_tracker(std::make_shared<Storage::StorageTracker>()),
      m_random(std::make_unique<ManifestRandomNumberGenerator>()) {}

ManifestInfo::~ManifestInfo() = default;

// Empties the entries but leaves the path table alone, so ids registered there outlive their file
// entries. Only the file map is cleared under the files mutex.
void ManifestInfo::Reset() {
  m_servers.clear();
  m_timeslots.clear();
  m_serverPaths.clear();
  m_parameters.clear();
  m_transports.clear();
  {
    std::unique_lock lock(m_filesMutex);
    m_files.clear();
  }
  m_digests.clear();
  m_digestText.clear();
  m_serverList->Clear();
  m_baseFolder.clear();
  m_version = 0;
  m_entriesRead = 0;
}

// An absolute name comes back unchanged; a relative one is joined to the base folder, so the
// answer depends on the base folder at the time of the call.
std::string ManifestInfo::ResolvePath(const char* name) const {
  if (name == nullptr) return "";
  if (File::IsAbsolutePath(name)) return name;
  std::string joined;
  File::PathJoinString(joined, m_baseFolder, name);
  return File::GetAbsolutePathText(joined.c_str());
}

// ---- File entries ----

void ManifestInfo::AddFileItems(const char* name, const Manifests::FileItem& item) {
  if (name == nullptr) return;
  // Resolved before any lock is taken: the file stack may ask the streaming layer, which looks
  // entries up.
  const std::string resolved = ResolvePath(name);
  Manifests::FileItem copy = item;
  if (copy.resolvedPath.empty()) copy.resolvedPath = resolved;
  // Matched by name at this moment: a transport or server path has to be set before the file is
  // added, since entries already stored are not revisited.
  if (m_transports.count(name) != 0) copy.transportName = name;
  if (m_serverPaths.count(name) != 0) copy.path = name;

  // The files mutex is taken before the table's, and both are held to the end, so FindCopy cannot
  // run between the registration of the id and the storing of its entry.
  std::unique_lock files(m_filesMutex);
  Lock::ScopedRecursiveLock table(m_pathTable.Mutex());
  const bool wasFrozen = m_pathTable.IsFrozen();
  // Unfrozen just for this registration, under the table's mutex; the earlier state is put back
  // afterwards, so a table that was frozen stays so for later callers.
  m_pathTable.SetFrozen(false);
  const int32_t id = m_pathTable.Register(name, resolved.c_str());
  // Adding a file again under the same id replaces the whole entry, its version and enabled state
  // included.
  m_files.insert_or_assign(id, std::move(copy));
  m_pathTable.SetFrozen(wasFrozen);
}

// Reads the block size, logical size and version from the partial file's trailer and registers an
// entry built from them. If the file cannot be opened or its trailer is not valid, the answer is
// false, the outputs are untouched and nothing is registered. Each output may be null.
bool ManifestInfo::RegisterLocalFile(const char* path, int32_t* blockSize, uint64_t* size,
                                     int32_t* version) {
  if (path == nullptr) return false;
  File::Handle* handle = nullptr;
  if (!File::Open(path, kTrailerReadMode, &handle) &&
      !File::Open(path, kTrailerReadWriteMode, &handle)) {
    return false;
  }
  int32_t trailerBlockSize = 0;
  uint64_t logicalSize = 0;
  int32_t trailerVersion = 0;
  const bool valid = Storage::PartialFile::ReadTrailer(handle, nullptr, &trailerBlockSize,
                                                       &logicalSize, &trailerVersion);
  // Closed before the validity check, so the failing path releases the handle too.
  File::Close(handle);
  if (!valid) return false;
  if (blockSize != nullptr) *blockSize = trailerBlockSize;
  if (size != nullptr) *size = logicalSize;
  if (version != nullptr) *version = trailerVersion;

  Manifests::FileItem entry(path);
  entry.fileName = path;
  // Filled in here, so AddFileItems keeps it instead of putting in the path joined to the base
  // folder.
  entry.resolvedPath = File::GetAbsolutePathText(path);
  entry.path = "old-version1-base";
  entry.transportName = path;
  entry.size = static_cast<int64_t>(logicalSize);
  entry.fileVersion = trailerVersion;
  entry.flags = 0;
  GetManifestInfo()->AddFileItems(path, entry);
  return true;
}

bool ManifestInfo::RegisterLocalFile(const char* path) {
  return RegisterLocalFile(path, nullptr, nullptr, nullptr);
}

void ManifestInfo::RemoveFileItem(const char* path) {
  // The id is looked up before the lock, which then covers just the erase. An id without an entry
  // erases nothing, and the path table keeps the registration.
  const int32_t id = m_pathTable.GetId(path);
  std::unique_lock lock(m_filesMutex);
  m_files.erase(id);
}

// Hands out a copy made under the shared lock, so it stays usable after the entry is replaced or
// erased, and changes to it do not reach the manifest. An entry in the other enabled state counts
// as not found.
std::optional<Manifests::FileItem> ManifestInfo::FindCopy(int32_t id, bool enabled) {
  std::shared_lock lock(m_filesMutex);
  auto found = m_files.find(id);
  if (found == m_files.end() || (found->second.enabled != 0) != enabled) return std::nullopt;
  return found->second;
}

std::optional<Manifests::FileItem> ManifestInfo::FindById(int32_t id) {
  return FindCopy(id, true);
}

std::optional<Manifests::FileItem> ManifestInfo::FindFileItem(const char* path) {
  return FindById(m_pathTable.GetId(path));
}

std::optional<Manifests::FileItem> ManifestInfo::FindDisabledById(int32_t id) {
  return FindCopy(id, false);
}

std::optional<Manifests::FileItem> ManifestInfo::FindDisabledFile(const char* path) {
  return FindDisabledById(m_pathTable.GetId(path));
}

void ManifestInfo::SetFileVersion(int32_t id, int32_t version) {
  std::unique_lock lock(m_filesMutex);
  auto found = m_files.find(id);
  if (found != m_files.end()) found->second.SetFileVersion(version);
}

void ManifestInfo::SetFileEnabled(int32_t id, bool enabled) {
  std::unique_lock lock(m_filesMutex);
  auto found = m_files.find(id);
  if (found != m_files.end()) found->second.enabled = enabled ? 1 : 0;
}

// An entry is enabled when each of its tags is listed: with tags {a, b} it is disabled by the list
// {a} and enabled by {a, b, c}. An entry without tags is always enabled. This overwrites what
// SetFileEnabled set before.
void ManifestInfo::ApplyTagFilter(const std::vector<std::string>& tags) {
  std::unique_lock lock(m_filesMutex);
  for (auto& [id, item] : m_files) {
    const bool allListed = std::all_of(item.tags.begin(), item.tags.end(), [&](const auto& tag) {
      return std::find(tags.begin(), tags.end(), tag) != tags.end();
    });
    item.enabled = allListed ? 1 : 0;
  }
}

void ManifestInfo::SetFilePath(const char* path, const char* text) {
  const int32_t id = m_pathTable.GetId(path);
  std::unique_lock lock(m_filesMutex);
  auto found = m_files.find(id);
  if (found != m_files.end()) found->second.path = Text(text);
}

std::vector<StreamedFileRecord> ManifestInfo::ListFiles() {
  std::vector<StreamedFileRecord> records;
  // Exclusive although this is a listing, because the loop stores serverPath in the entries.
  std::unique_lock lock(m_filesMutex);
  for (auto& [id, item] : m_files) {
    if (item.enabled == 0 || item.size == 0) continue;
    // Joined without a separator, so the path must carry its own: "data/" and "a.bin" give
    // "data/a.bin".
    item.serverPath = item.path + item.fileName;
    records.push_back({item.resolvedPath, item.serverPath, item.flags, item.size});
  }
  return records;
}

// Stops with false at the first record the callback refuses; an empty list gives true. Changes the
// callback makes to the manifest do not alter the records still to come.
bool ManifestInfo::ForEachFile(StreamedFileCallback callback, void* context) {
  // Collected first, so that the callback may look entries up.
  for (const StreamedFileRecord& record : ListFiles()) {
    if (!callback(context, record)) return false;
  }
  return true;
}

// ---- Other entries ----

Manifests::TransportItem* ManifestInfo::FindTransportItem(const char* name) {
  // The pointer refers to the stored item itself, so it must not be used after Reset.
  auto found = m_transports.find(Text(name));
  return found != m_transports.end() ? &found->second : nullptr;
}

void ManifestInfo::AddServer(const char* name, const Manifests::ServerItem& item) {
  m_servers.insert_or_assign(Text(name), item);
  m_serverList->AddServersFromURL(item.location.c_str());
}

void ManifestInfo::SetTransport(const char* name, const Manifests::TransportItem& item) {
  // Rebuilt under the given name; just the MD5 block size and split size are taken from the
  // caller's item.
  m_transports.insert_or_assign(
      Text(name), Manifests::TransportItem(Text(name), item.md5BlockSize, item.splitSize));
}

void ManifestInfo::SetParameter(const char* name, const char* value) {
  Manifests::ParameterItem item(Text(name));
  item.value = Text(value);
  m_parameters.insert_or_assign(Text(name), std::move(item));
}

void ManifestInfo::SetParameter(const char* name, int32_t value) {
  // Large enough for any value: "-2147483648" needs 11 characters and the terminator.
  char text[16];
  String::Format(text, sizeof text, "%d", value);
  SetParameter(name, text);
}

// A parameter that was never set and one set to empty text give the same answer.
std::string ManifestInfo::GetParameter(const char* name) const {
  auto found = m_parameters.find(Text(name));
  return found != m_parameters.end() ? found->second.value : std::string();
}

void ManifestInfo::SetServerPath(const char* name, const char* path) {
  Manifests::ServerPathItem item(Text(name));
  item.path = Text(path);
  m_serverPaths.insert_or_assign(Text(name), std::move(item));
}

}  // namespace Quillmar::Streaming
