// The entries of a streaming manifest: servers, time slots, server paths, transports,
// parameters and files.
//
// Each entry is opened by a "kind=name" line of the manifest text and takes the attribute lines
// that follow (SetAttribute); Write renders what the written form keeps of it. Entries are
// plain values stored by value in the manifest's maps (copied when inserted), keyed by their
// names (files by id). They carry no lock: the manifest says which thread may change them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Quillmar::Streaming::Manifests {

// The base of all entries: the name is the value of the line that opened the entry.
class ManifestItem {
 public:
  ManifestItem() = default;
  explicit ManifestItem(std::string itemName) : name(std::move(itemName)) {}
  virtual ~ManifestItem() = default;
  ManifestItem(const ManifestItem&) = default;
  ManifestItem& operator=(const ManifestItem&) = default;

  // Takes one attribute line (the key compared ignoring case); false when the entry has no
  // such key. Numbers are decimal, read like atoi / atoll but saturating.
  virtual bool SetAttribute(const char* key, const char* value) { return false; }
  // Appends the entry's lines in the written form ("\r\n" line ends); nothing in the base.
  virtual void Write(std::string& out) const {}

  std::string name;
};

// One span of a server's day: from `startTime` (a core timestamp on 2000-01-01) until the next
// entry's start, the last one until midnight, the server is used with weight `usage`.
struct ScheduleEntry {
  int64_t startTime = 0;
  int32_t usage = 0;
};

// The default schedule of a server: all day, weight 100.
inline constexpr int64_t kMidnight = 0;
inline constexpr int32_t kFullUsage = 100;

class ServerItem : public ManifestItem {
 public:
  using ManifestItem::ManifestItem;
  bool SetAttribute(const char* key, const char* value) override;
  void Write(std::string& out) const override;

  std::string location;  // the server's base URL
  std::vector<std::string> timeslotNames;
  std::vector<ScheduleEntry> schedule{{kMidnight, kFullUsage}};  // sorted by start time
  int32_t useCount = 0;                                          // times the server was chosen
  int32_t canDeactivate = 0;
  int32_t maxRetries = 10;
  uint8_t active = 1;
};

class TimeslotItem : public ManifestItem {
 public:
  using ManifestItem::ManifestItem;
  bool SetAttribute(const char* key, const char* value) override;

  int64_t startTime = 0;  // core timestamps on 2000-01-01
  int64_t endTime = 0;
  int32_t usage = 0;
};

class ServerPathItem : public ManifestItem {
 public:
  using ManifestItem::ManifestItem;
  bool SetAttribute(const char* key, const char* value) override;
  void Write(std::string& out) const override;

  std::string path;  // a folder part of the URL
};

class TransportItem : public ManifestItem {
 public:
  using ManifestItem::ManifestItem;
  TransportItem(std::string itemName, int32_t md5Size, int32_t split)
      : ManifestItem(std::move(itemName)), md5BlockSize(md5Size), splitSize(split) {}
  bool SetAttribute(const char* key, const char* value) override;
  void Write(std::string& out) const override;

  int32_t md5BlockSize = 0;  // size of the data blocks that each carry an MD5 on the server
  int32_t splitSize = 0;     // data size of the part files on the server; 0 = not fetched
};

class ParameterItem : public ManifestItem {
 public:
  using ManifestItem::ManifestItem;
  bool SetAttribute(const char* key, const char* value) override;

  std::string value;
};

class FileItem : public ManifestItem {
 public:
  using ManifestItem::ManifestItem;
  bool SetAttribute(const char* key, const char* value) override;
  // Only a file above 0 bytes is written; a folder (size 0) writes nothing.
  void Write(std::string& out) const override;

  int32_t GetFileVersion() const { return fileVersion; }
  void SetFileVersion(int32_t value) { fileVersion = value; }

  std::string fileName;      // the file name on the server ("name")
  std::string path;          // a server path's name; after linking that server path's path
  std::string resolvedPath;  // the local path, absolute, '/' separators
  std::string serverPath;    // path followed by fileName, filled by the walks
  std::string transportName;
  int64_t size = 0;  // 0 marks a folder
  // The linked transport inside the manifest's transports map, or null.
  const TransportItem* transport = nullptr;
  int32_t flags = 0;
  uint8_t enabled = 1;
  int32_t fileVersion = 0;
  int32_t priority = -1;
  std::vector<std::string> validServers;
  std::vector<std::string> tags;
};

// Decimal numbers as the manifest reads them: leading blanks and a sign allowed, reading stops
// at the first other character, no number gives 0, values out of range saturate.
int32_t ParseInt32(const char* text);
int64_t ParseInt64(const char* text);

}  // namespace Quillmar::Streaming::Manifests
