// The product's archives as the patcher works on them: file containers that open once, enumerate
// their entries view by view, open a named file through the view being walked, and know which
// pieces of the product's torrent hold which of their bytes.
//
//   Scoped<ArchiveHelper> c = MakeScoped<ArchiveHelper>(path, build, kKindBase, false, false,
//                                                      nullptr);
//   c->AddView("base");
//   if (c->Open(true)) { while (Enumerator* e = c->OpenEnumerator()) { ... } }
//
// ArchiveHelper is the only implementation. Containers are counted: the archive set, the catalog's
// file records and the jobs each hold references, and the last one closes the archive. A
// container is opened and walked on the patcher's thread; afterwards it is only read (OpenFile,
// GetPieceRange) from the patcher's thread and the catalog's worker, and the archive library locks
// per archive.
//
// AutocloseFile holds one open archive file: jobs and the catalog pass files around as counted
// references to it, so a file stays open exactly as long as someone refers to it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/Enumerator.h"
#include "archive/Packages/Kavex/FileHandle.h"
#include "core/System/Hash/MD5.h"
#include "core/System/Lock/RefCounted.h"

namespace Vedev {

// The torrent pieces that hold a byte range of a container; (-1, -1) when unknown.
struct PieceRange {
  int32_t first = -1;
  int32_t last = -1;
  friend bool operator==(const PieceRange&, const PieceRange&) = default;
};

// The data-set kinds of a container.
enum ContainerKind : uint32_t {
  kKindBase = 0,
  kKindPlatform = 1,
  kKindLocale = 2,
};

class IFileContainer : public Quillmar::Lock::RefCounted {
 public:
  // (container, entry name) -> go on.
  using EntryCallback = std::function<bool(IFileContainer& container, const char* name)>;

  ~IFileContainer() override = default;

  // The pieces that hold [offset, offset + length) of the archive file (offsets from its start).
  virtual PieceRange GetPieceRange(uint64_t offset, uint64_t length) const = 0;
  // Opens the named file through the view being walked (or the archive handle before the first
  // view, or when there are none). The caller closes the handle.
  virtual bool OpenFile(const char* name, uint32_t flags, KFileHandle* out) = 0;
  // The container's path without the prefix it was made with; empty when it had none.
  virtual const std::string& GetRelativeName() const = 0;
  // Opens the archive and, when asked, its views; on failure logs, closes again and answers
  // false.
  virtual bool Open(bool openViews) = 0;
  virtual void Close() = 0;
  // Closes like Close, but flushes a written archive first.
  virtual void CloseAndFlush() = 0;
  virtual void SetOverrideView(const std::string& name, uint32_t priority) = 0;
  // The container is written to (a cache), and created when missing.
  virtual bool IsTarget() const = 0;
  // The enumerator of the next view, after closing the one open; null when no view is left or
  // the archive is not open. The container owns it.
  virtual Quillmar::Kavex::Enumerator* OpenEnumerator() = 0;
  virtual bool CloseEnumerator() = 0;
  virtual void SetPieceRange(int32_t first, int32_t last, int32_t pieceSize) = 0;
  // Whether the entry is the container's own digest list ("<archive>-md5.lst").
  virtual bool MatchesMd5List(const char* entryName) const { return false; }

  // Walks the entries of the next view: `file` for a present file, `deleted` for a name marked
  // deleted; either may be empty. A false answer, or an enumeration result other than those two,
  // ends the walk. Answers false when no enumerator could be opened.
  bool ForEachEntry(const EntryCallback& file, const EntryCallback& deleted);
};

class ArchiveHelper final : public IFileContainer {
 public:
  // `prefix` may be null; when `path` starts with it (exact comparison), the relative name is the
  // rest of the path after the prefix and one separator.
  ArchiveHelper(std::string path, uint32_t priority, uint32_t kind, bool useSparse, bool target,
                const char* prefix);
  // Closes the container.
  ~ArchiveHelper() override;

  // Appends the view unless it is listed already; the view walk starts again.
  void AddView(const std::string& name);
  // The next view to walk; with no views the empty name once. False when none is left.
  bool NextView(std::string* name);
  // The archive layer reports the open archive as streamed.
  bool IsStreamed() const;

  PieceRange GetPieceRange(uint64_t offset, uint64_t length) const override;
  bool OpenFile(const char* name, uint32_t flags, KFileHandle* out) override;
  const std::string& GetRelativeName() const override { return m_relativeName; }
  bool Open(bool openViews) override;
  void Close() override;
  void CloseAndFlush() override;
  void SetOverrideView(const std::string& name, uint32_t priority) override;
  bool IsTarget() const override { return m_target; }
  Quillmar::Kavex::Enumerator* OpenEnumerator() override;
  bool CloseEnumerator() override;
  void SetPieceRange(int32_t first, int32_t last, int32_t pieceSize) override;
  bool MatchesMd5List(const char* entryName) const override;

  const std::string& GetPath() const { return m_path; }
  uint32_t GetPriority() const { return m_priority; }
  uint32_t GetKind() const { return m_kind; }
  uint64_t GetArchiveHandle() const { return m_archive; }
  const std::vector<std::string>& GetViews() const { return m_views; }
  const std::string& GetOverrideViewName() const { return m_overrideViewName; }
  uint32_t GetOverrideViewPriority() const { return m_overrideViewPriority; }

  // The archive open flags of a container that is read and of one that is written.
  static constexpr uint32_t kSourceOpenFlags = 0x9C48;
  static constexpr uint32_t kTargetOpenFlags = 0x1858;
  // Enumerate present files and names marked deleted, below the view's folder.
  static constexpr uint32_t kEnumerateFlags = 11;

 private:
  bool OpenSource(bool openViews);
  bool OpenTarget();
  void CloseAll(bool flush);
  // Touches a streamed or sparse path through the file stack, so that its storage exists.
  void TouchSparse() const;

  const std::string m_path;
  std::vector<std::string> m_views;
  const uint32_t m_priority;
  const uint32_t m_kind;
  uint32_t m_overrideViewPriority = 0;
  std::string m_overrideViewName;
  uint64_t m_archive = 0;
  std::vector<uint64_t> m_viewHandles;
  Quillmar::Kavex::Enumerator* m_enumerator = nullptr;
  const bool m_target;
  const bool m_useSparse;
  size_t m_viewIndex = 0;
  bool m_viewsDone = false;
  std::string m_relativeName;
  int32_t m_firstPiece = -1;
  int32_t m_lastPiece = -1;
  int32_t m_pieceSize = -1;
};

class AutocloseFile final : public Quillmar::Lock::RefCounted {
 public:
  // Takes the handle over.
  explicit AutocloseFile(KFileHandle file) : m_file(file) {}
  ~AutocloseFile() override;
  KFileHandle GetHandle() const { return m_file; }

 private:
  KFileHandle m_file;
};

// The 16-byte digest the archive keeps for an open file (all zeros without one).
Quillmar::Util::MD5Digest GetFileDigest(KFileHandle file);

// Copies the whole contents of `source` as a new file `name` of `targetArchive` (compressed).
// False when the read, the create or the write fails, or when the written file's digest differs
// from the source's; in that last case the new file is deleted again.
bool CopyArchiveFileVerified(KFileHandle source, const char* name, uint64_t targetArchive);

}  // namespace Vedev
