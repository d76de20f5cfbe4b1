// The files of a torrent's storage: one StorageFile per torrent file of non-zero size, of four
// kinds.
//
// - streaming (0): a streamed file of the maker's streaming storage, a partial data file with
//   its own record of which blocks are local (archive/Packages/Storage/PartialFile.h);
// - alignment (1): padding that aligns the next file to a piece boundary: no data on disk,
//   reads give zeros, writes are dropped, every range counts as present;
// - loose (2): a plain file whose data first collects in "<path>.part" (LooseStorageFile.h);
// - dummy (3): a streamed file this download does not want: no data, reads give zeros, no range
//   ever counts as present. The bytes written to it are held in memory until their piece has
//   been hashed (the session hashes what it reads back), then dropped.
//
// Reads and writes report failure with false; a failure that the core's file layer explains
// leaves its code in the thread's error record (Quillmar::Error::GetLast), which the storage
// turns into an engine error. Used by one thread at a time (the storage's owner locks).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agent/download/storage/TorrentLayout.h"

namespace Quillmar::Storage {
class PartialFile;
}

namespace Shared::BitTorrent {

class TagSet;

enum StorageFileKind : int {
  kKindStreaming = 0,
  kKindAlignment = 1,
  kKindLoose = 2,
  kKindDummy = 3
};

// A failure inside the storage, carrying the core's file error code; caught at the storage's
// entry points and never let out of them.
class StorageException : public std::exception {
 public:
  StorageException(int32_t code, std::string file);
  const char* what() const noexcept override { return m_text.c_str(); }
  int32_t Code() const { return m_code; }
  const std::string& File() const { return m_file; }

 private:
  int32_t m_code;
  std::string m_file;
  std::string m_text;  // "StorageException - file: %s - Quillmar::File::Error: %d"
};

// What the files ask of the download while they open.
class ProgressCallback {
 public:
  virtual ~ProgressCallback() = default;
  // Whether work may go on.
  virtual bool Progress(uint64_t amount) = 0;
  // Whether a file with these tags belongs to the wanted data sets.
  virtual bool IsWanted(const std::vector<std::string>& tags) = 0;
  virtual uint8_t GetStorageOption() = 0;
};

// The progress callback over the downloader's values: the sink's activity test (empty: always
// active), the tag set (shared with the registry; null: an empty set) and the storage option.
class QlmStorageProgressCallback final : public ProgressCallback {
 public:
  QlmStorageProgressCallback(std::function<bool()> isActive, std::shared_ptr<TagSet> tags,
                             uint8_t option);
  bool Progress(uint64_t amount) override;
  bool IsWanted(const std::vector<std::string>& tags) override;
  uint8_t GetStorageOption() override { return m_option; }
  const std::shared_ptr<TagSet>& Tags() const { return m_tags; }

 private:
  std::function<bool()> m_isActive;
  std::shared_ptr<TagSet> m_tags;
  uint8_t m_option;
};

class StorageFile {
 public:
  virtual ~StorageFile() = default;
  // Fills `*length` bytes at the offset; `*length` may come back smaller (the bytes done).
  virtual bool Read(uint64_t offset, void* buffer, int32_t* length) = 0;
  virtual bool Write(uint64_t offset, const void* buffer, int32_t* length) = 0;
  virtual bool HasAllData() = 0;
  virtual uint64_t GetSize() const = 0;
  // The full path (used in error reports); GetName answers the same.
  virtual const std::string& GetPath() const = 0;
  const std::string& GetName() const { return GetPath(); }
  virtual bool IsRangePresent(uint64_t offset, uint64_t length) = 0;
  // Forget a range so that it is fetched again.
  virtual bool InvalidateRange(uint64_t offset, uint64_t length) { return true; }
  virtual int GetKind() const = 0;
  // Finish the file once all data is present.
  virtual void Complete() {}
  // Close open handles; the next read or write opens them again.
  virtual void Release() {}
};

// Zeros for min(length, size - offset) bytes (compared as signed 64-bit numbers).
int32_t FillZeros(uint64_t size, uint64_t offset, void* buffer, int32_t length);

class AlignmentStorageFile final : public StorageFile {
 public:
  AlignmentStorageFile(std::string path, uint64_t size) : m_path(std::move(path)), m_size(size) {}
  bool Read(uint64_t offset, void* buffer, int32_t* length) override;
  bool Write(uint64_t, const void*, int32_t*) override { return true; }
  bool HasAllData() override { return true; }
  uint64_t GetSize() const override { return m_size; }
  const std::string& GetPath() const override { return m_path; }
  bool IsRangePresent(uint64_t, uint64_t) override { return true; }
  int GetKind() const override { return kKindAlignment; }

 private:
  std::string m_path;
  uint64_t m_size;
};

class DummyStorageFile final : public StorageFile {
 public:
  // The most bytes held for hashing; writes beyond it are dropped at once.
  static constexpr uint64_t kMaxHeldBytes = uint64_t{64} << 20;

  DummyStorageFile(std::string path, uint64_t size) : m_path(std::move(path)), m_size(size) {}
  // Zeros, with the held bytes of the range laid over them.
  bool Read(uint64_t offset, void* buffer, int32_t* length) override;
  bool Write(uint64_t offset, const void* buffer, int32_t* length) override;
  bool HasAllData() override { return true; }
  uint64_t GetSize() const override { return m_size; }
  const std::string& GetPath() const override { return m_path; }
  bool IsRangePresent(uint64_t, uint64_t) override { return false; }
  // Drops the held bytes that start in the range.
  bool InvalidateRange(uint64_t offset, uint64_t length) override;
  int GetKind() const override { return kKindDummy; }
  uint64_t HeldBytes() const { return m_held; }

 private:
  std::string m_path;
  uint64_t m_size;
  std::map<uint64_t, std::vector<char>> m_blocks;
  uint64_t m_held = 0;
};

class StreamingStorageFile final : public StorageFile {
 public:
  StreamingStorageFile();
  ~StreamingStorageFile() override;
  // Creates the file's folder (StorageException on failure) and opens the streamed file with
  // an open request whose progress asks `callback`. False when the callback stopped the open;
  // StorageException when the open failed otherwise.
  bool Open(const TorrentFileEntry& entry, ProgressCallback* callback);

  bool Read(uint64_t offset, void* buffer, int32_t* length) override;
  // Writes, then saves the block record, so that a crash loses no block already written.
  bool Write(uint64_t offset, const void* buffer, int32_t* length) override;
  bool HasAllData() override;
  uint64_t GetSize() const override { return m_size; }
  const std::string& GetPath() const override { return m_path; }
  bool IsRangePresent(uint64_t offset, uint64_t length) override;
  // Marks the blocks of the range missing; the bytes outside the range in its first and last
  // block stay readable by Read (not present) until the range is written again.
  bool InvalidateRange(uint64_t offset, uint64_t length) override;
  int GetKind() const override { return kKindStreaming; }
  // Saves the block record.
  void Release() override;

 private:
  bool EnsureOpen();

  std::string m_path;
  uint64_t m_size = UINT64_MAX;
  int32_t m_streamVersion = 0;
  std::unique_ptr<Quillmar::Storage::PartialFile> m_file;
};

// The kind a torrent file's type text asks for ("streaming", "alignment", else loose; compared
// without regard to case); libtorrent's own padding files are alignment.
int KindOfType(const TorrentFileEntry& entry);

// Makes the storage file of one entry (its path already joined to the save path): a streaming
// file (or a dummy when `callback` does not want its tags), an alignment file or a loose file.
// Null when a file could not be opened without a core error; StorageException otherwise.
std::unique_ptr<StorageFile> CreateStorageFile(const TorrentFileEntry& entry,
                                               ProgressCallback* callback);

// Creates the folder part of a path with its missing parents; StorageException on failure.
void CreateFolderOf(const std::string& path);

}  // namespace Shared::BitTorrent
