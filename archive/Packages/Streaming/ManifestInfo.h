// The streaming manifest in memory.
//
// A game may be started while most of its data is still on the download servers. The manifest
// says which files are streamed, where each lives on the servers, how it is cut into parts and
// checked, and which server may be used when. ManifestInfo parses manifest text (a manifest may
// pull in further manifests), gives every streamed file an id through its PathIdTable, answers
// lookups by path and id for the streaming layer, and writes manifests back out. The text format
// is described in ManifestFormat.md beside this header.
//
// Ownership: reference counted. The process-wide manifest is held by GetManifestInfo's holder;
// a thread may use a manifest of its own through its current-object slot. The manifest owns its
// entries, path table, storage tracker, server list reference and random source.
//
// Threads: one thread loads a manifest (ReadDirectFileFromBuffer, Reset, the Set... calls)
// before the streaming layer uses it. The files map is guarded by a reader-writer lock, so the
// lookups by id and path and the walks may run on any thread while AddFileItems, RemoveFileItem,
// SetFileEnabled and ApplyTagFilter change it. The lock keeps the map whole; an entry answered
// by a lookup stays valid until it is removed or replaced, which callers do only while no other
// thread uses that entry. The other maps carry no lock. Lock order: the files lock is taken
// outside the path table's mutex (the path table is innermost) and no other lock is taken while
// it is held.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "archive/Packages/Streaming/ManifestItems.h"
#include "archive/Packages/Streaming/PathIdTable.h"
#include "core/System/Hash/MD5.h"
#include "core/System/Lock/RefCounted.h"

namespace Quillmar::URL {
class ServerList;
}
namespace Quillmar::Storage {
class StorageTracker;
}
namespace System_Streaming {
class HttpCallback;
}

namespace Quillmar::Streaming {

// Limits of the reader, which takes manifests downloaded from outside as hostile input.
inline constexpr size_t kMaxManifestTextBytes = 64u << 20;
// Entries of all kinds that one manifest object takes from text, across nested manifests.
inline constexpr size_t kMaxManifestEntries = 1u << 20;
// Manifests read while reading a manifest ("manifest" and "manifest_partial" lines), nested.
inline constexpr int32_t kMaxManifestNesting = 8;

// A place in manifest text, for error details: the line (from 1) and the byte offset of its
// start.
struct TextPlace {
  size_t line = 1;
  size_t offset = 0;
};

// What the walks hand over for each streamed file.
struct StreamedFileRecord {
  std::string resolvedPath;
  std::string serverPath;
  int32_t flags = 0;
  int64_t size = 0;
};
// Answers false to stop the walk.
using StreamedFileCallback = bool (*)(void* context, const StreamedFileRecord& record);

// The manifest's random source over the C library's generator, which the whole process shares.
class ManifestRandomNumberGenerator {
 public:
  // Seeds the C library's generator with the current time in seconds.
  ManifestRandomNumberGenerator();
  virtual ~ManifestRandomNumberGenerator() = default;
  // rand() mod n; 0 when n is not positive.
  virtual int32_t Next(int32_t n);
};

class ManifestInfo;

// Reads the manifests that a manifest names ("manifest" and "manifest_partial" lines) from a
// file or over HTTP. The loading layer installs one; while none is installed every such read
// fails.
class ManifestReader {
 public:
  virtual ~ManifestReader() = default;
  // A path or URL ("manifest" line).
  virtual bool ReadFile(ManifestInfo& manifest, const char* pathOrUrl) = 0;
  // A URL path below the servers of a list ("manifest_partial" line).
  virtual bool ReadIndirectFile(ManifestInfo& manifest, URL::ServerList* servers,
                                const char* urlPath) = 0;
  // A whole URL ("manifest_partial" line when the manifest names no server).
  virtual bool ReadIndirectFileByURL(ManifestInfo& manifest, const char* url) = 0;
};
// Installs the process-wide reader (null: none); the caller keeps it alive while installed.
void SetManifestReader(ManifestReader* reader);

class ManifestInfo : public Lock::RefCounted {
 public:
  using FileMap = std::map<int32_t, Manifests::FileItem>;

  ManifestInfo();
  ~ManifestInfo() override;

  // ---- Reading and writing ----

  // Parses `length` bytes of manifest text (reading stops at its first zero byte). Appends the
  // text's MD5 to the digests first. False for a text over kMaxManifestTextBytes, a version 1
  // line, a non-blank line without '=', a failing nested manifest or nesting past
  // kMaxManifestNesting; an unknown tag or an entry past kMaxManifestEntries is skipped. Every
  // failure leaves error details on the calling thread: the system's message on top, the line
  // and byte where the text went wrong below it. What was read before a failure stays.
  bool ReadDirectFileFromBuffer(const char* text, size_t length);

  // Writes the manifest in its written form to the path, replacing a file there only once the
  // new one is whole on disk (Quillmar::File::Replacement). False when the side file cannot be
  // made or a write fails; the previous file at the path then stays as it was.
  bool WriteManifest(const char* path);

  // The reader's entry factory: stores a fresh entry of the kind ("server", "timeslot",
  // "serverpath", "transport", "parameter", "file", compared ignoring case) under the name,
  // replacing one there, and answers it. A file entry is stored under the id of its name and
  // resolved path. Null for an unknown kind, and for a file name that is absolute or climbs out
  // of the base folder with "..".
  Manifests::ManifestItem* CreateItem(const char* kind, const char* name);

  // Empties all item maps, the digests, the digest text, the server list and the base folder;
  // version 0. The path table (its ids stay valid) and the storage tracker are kept.
  void Reset();

  // Nested manifests, through the installed ManifestReader (false while none is installed).
  bool ReadFile(const char* pathOrUrl);
  bool ReadIndirectFile(URL::ServerList* servers, const char* urlPath);
  bool ReadIndirectFileByURL(const char* url);

  // ---- File entries ----

  // Resolves the name, registers (name, resolved path) for an id and stores a copy of the entry
  // under it, all while holding the path table's mutex. The copy takes the resolved path when
  // it has none, the entry's name as transport name when a transport has that name, and as path
  // when a server path has that name. The table's frozen state is the same afterwards.
  void AddFileItems(const char* name, const Manifests::FileItem& item);
  // Adds the local partial file at `path` to the current manifest (GetManifestInfo) as a file
  // entry named by the path, with sizes and version from its trailer and the path as transport
  // name. False when the file cannot be opened or has no valid trailer. The out values may be
  // null.
  static bool RegisterLocalFile(const char* path, int32_t* blockSize, uint64_t* size,
                                int32_t* version);
  static bool RegisterLocalFile(const char* path);
  // Erases the file entry of the path's id (nothing when none).
  void RemoveFileItem(const char* path);
  // A copy of the enabled file entry of the path / the id, or none. A copy, taken under the
  // files lock: another thread may replace or remove the entry at any time.
  std::optional<Manifests::FileItem> FindFileItem(const char* path);
  std::optional<Manifests::FileItem> FindById(int32_t id);
  // The same for the file entry of the id / path when it is NOT enabled.
  std::optional<Manifests::FileItem> FindDisabledById(int32_t id);
  std::optional<Manifests::FileItem> FindDisabledFile(const char* path);
  // Replaces the file version of the entry with the id (nothing when none); the installer's
  // FileItem::SetFileVersion on the stored entry.
  void SetFileVersion(int32_t id, int32_t version);
  // Sets the enabled flag of the entry with the id (nothing when none).
  void SetFileEnabled(int32_t id, bool enabled);
  // Every entry is enabled exactly when each of its tags equals (byte for byte) a text of the
  // list; an entry without tags is enabled.
  void ApplyTagFilter(const std::vector<std::string>& tags);
  // The path's entry (when there is one) gets `text` as its path.
  void SetFilePath(const char* path, const char* text);

  // For every enabled entry of a size other than 0, in id order: its server path becomes path
  // followed by file name, and its record goes to the callback (which is called without the
  // files lock held). A false answer stops the walk with false.
  bool ForEachFile(StreamedFileCallback callback, void* context);
  // The records of the same walk.
  std::vector<StreamedFileRecord> ListFiles();

  // ---- Other entries ----

  Manifests::TransportItem* FindTransportItem(const char* name);
  // Stores a copy under the name and adds its location to the server list.
  void AddServer(const char* name, const Manifests::ServerItem& item);
  void SetTransport(const char* name, const Manifests::TransportItem& item);
  void SetParameter(const char* name, const char* value);
  void SetParameter(const char* name, int32_t value);
  // "" when missing.
  std::string GetParameter(const char* name) const;
  void SetServerPath(const char* name, const char* path);

  // "b,<download rate>" then ",<name>,<use count>,<active>" for each server used at least once.
  std::string BuildServerStatistics() const;
  // The digests, each as 32 upper-case hexadecimal digits, joined by ";" (cached until Reset).
  const std::string& GetDigestText();
  // The local path of an entry name: an absolute name as given, else the base folder and the
  // name joined and made absolute with '/' separators ("" when that fails).
  std::string ResolvePath(const char* name) const;

  // ---- Server choice and file URLs (ServerChoice.cc) ----

  // A weighted random choice among the named servers (all servers when the list is empty) by
  // their usage at the current time of day; "" when none may be used. Raises its use count.
  std::string ChooseServer(const std::vector<std::string>& validServers);
  // The same at `now`, a time of day on the reference day.
  std::string ChooseServerAt(const std::vector<std::string>& validServers, int64_t now);
  // The chosen server's location, the entry's path and its name; "" when the id has no enabled
  // entry or no server may be used.
  std::string MakeFileURL(int32_t fileId);
  // The retries of the first server (name order) whose location prefixes the URL; 10 otherwise.
  int32_t GetMaxRetry(const char* url, int32_t fileId);
  // Switches off every server that prefixes the URL and may be switched off.
  void DeactivateServers(const char* url, int32_t fileId);
  const Manifests::TransportItem* FindTransport(int32_t fileId);

  // ---- Loading (ManifestLoader.cc, ManifestLink.cc) ----

  // Reads the manifest at the path or URL, links it and starts the storage tracker; Reset and
  // false on failure.
  bool ReadManifestFile(const char* pathOrUrl, const char* baseFolder, bool fromBackup);
  // Resolves server paths, transports and time slots; false when a reference is unknown.
  bool Link();
  // The download callback of ReadIndirectFile, made on first use.
  System_Streaming::HttpCallback& DownloadCallback();

  // ---- Members ----

  int32_t GetVersion() const { return m_version; }
  void SetVersion(int32_t version) { m_version = version; }
  std::map<std::string, Manifests::ServerItem>& Servers() { return m_servers; }
  std::map<std::string, Manifests::TimeslotItem>& Timeslots() { return m_timeslots; }
  std::map<std::string, Manifests::ServerPathItem>& ServerPaths() { return m_serverPaths; }
  std::map<std::string, Manifests::ParameterItem>& Parameters() { return m_parameters; }
  std::map<std::string, Manifests::TransportItem>& Transports() { return m_transports; }
  // Hold FilesLock (shared to read, exclusive to change) while other threads may look up.
  FileMap& Files() { return m_files; }
  std::shared_mutex& FilesLock() { return m_filesMutex; }
  const std::vector<std::array<uint8_t, Util::kMD5DigestSize>>& Digests() const {
    return m_digests;
  }
  bool IsFromBackup() const { return m_fromBackup != 0; }
  void SetFromBackup(bool fromBackup) { m_fromBackup = fromBackup ? 1 : 0; }
  URL::ServerList* GetServerList() const { return m_serverList.Get(); }
  const std::string& BaseFolder() const { return m_baseFolder; }
  void SetBaseFolder(const std::string& folder) { m_baseFolder = folder; }
  // The folder relative manifest paths named by "manifest" lines resolve against (empty: the
  // working folder). Kept by Reset.
  const std::string& ManifestFolder() const { return m_manifestFolder; }
  void SetManifestFolder(const std::string& folder) { m_manifestFolder = folder; }
  PathIdTable& PathTable() { return m_pathTable; }
  Storage::StorageTracker& Tracker() { return *m_tracker; }
  ManifestRandomNumberGenerator& Random() { return *m_random; }

  // Lowers kMaxManifestEntries for this manifest.
  void SetEntryLimitForTesting(size_t limit) { m_entryLimit = limit; }

 private:
  // One line of the reader: false ends the read. `current` is the entry taking attributes.
  bool ReadLine(const char* tag, const char* value, const TextPlace& place,
                Manifests::ManifestItem*& current);
  bool ReadPartial(const char* urlPath);
  std::optional<Manifests::FileItem> FindCopy(int32_t id, bool enabled);
  std::vector<StreamedFileRecord> CollectRecords();

  int32_t m_version = 0;
  std::map<std::string, Manifests::ServerItem> m_servers;
  std::map<std::string, Manifests::TimeslotItem> m_timeslots;
  std::map<std::string, Manifests::ServerPathItem> m_serverPaths;
  std::map<std::string, Manifests::ParameterItem> m_parameters;
  std::map<std::string, Manifests::TransportItem> m_transports;
  FileMap m_files;  // guarded by m_filesMutex
  std::shared_mutex m_filesMutex;
  std::vector<std::array<uint8_t, Util::kMD5DigestSize>> m_digests;
  std::string m_digestText;
  uint8_t m_fromBackup = 0;
  Jobs::RefPtr<URL::ServerList> m_serverList;
  std::string m_baseFolder;
  std::string m_manifestFolder;
  PathIdTable m_pathTable;
  // Shared with the streamed-file records, so that a record still referenced when the manifest
  // is dropped never unlinks itself from a tracker that is gone.
  std::shared_ptr<Storage::StorageTracker> m_tracker;
  std::unique_ptr<ManifestRandomNumberGenerator> m_random;
  std::shared_ptr<System_Streaming::HttpCallback> m_downloadCallback;

  // The reader's state: the nesting depth and the entries taken from text so far.
  int32_t m_nesting = 0;
  size_t m_entriesRead = 0;
  size_t m_entryLimit = kMaxManifestEntries;
};

// ---- The current manifest ----

// The manifest the calling thread uses: the one in its current-object slot when that holds a
// manifest, else the process-wide one, made empty on first use.
Jobs::RefPtr<ManifestInfo> GetManifestInfo();
// Drops the process-wide manifest (streaming shutdown); the next GetManifestInfo makes a fresh
// one. Call while no other thread uses it.
void DropManifestInfo();

// The current manifest's walks, digest text and backup flag.
bool ForEachStreamedFile(StreamedFileCallback callback, void* context);
std::vector<StreamedFileRecord> ListStreamedFileRecords();
std::string GetManifestDigestText();
bool IsManifestFromBackup();
// The size of the current manifest's enabled entry for the path (*size is 0 first). False while
// streaming is not initialised, for a null path, or when there is no such entry.
bool GetStreamedFileSize(const char* path, int64_t* size);
// Streaming initialised, path not null and an enabled entry for it.
bool IsStreamedPath(const char* path);

}  // namespace Quillmar::Streaming
