// The streamed archive repack target: the target of repack_into types "streamkvx" and
// "migratekvx". The archive it fills exists already as a streamed archive: a partial data file
// that the streaming layer serves through the current manifest, whose header and tables were
// retrieved before any file is written (StreamedArchiveBuild.h). The target creates no file
// entries: each file's stored block (encoded from its contents for the place the archive's tables
// give it, with the MD5s of its raw chunks) is written straight into the archive's file at its
// final offset, so the streaming layer records those ranges as local and never fetches them.
// Missing source data is no failure: the jobs turn such failures into warnings and the file
// stays remote.
//
// The archive is opened by the first operation that needs it and stays open until the release,
// which for a migration writes the archive's version into the manifest entry and the partial
// file's trailer (a migration runs with the version negated, which marks the file unfinished).
//
// Threads: the phases run on the installer's worker thread; Open, Write and the encoding also on
// the job pools. Writes reach disjoint ranges of one file; the lock covers only the opening.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "agent/installer/jobs/RepackTarget.h"
#include "archive/Packages/Kavex/ArchiveFile.h"
#include "archive/Packages/Streaming/ManifestItems.h"

namespace Installer {

// The file types a streamed archive target stores as they are (those of the archive target
// and "swf").
extern const char* const kStreamedCompressedTypes[];

class StreamingKVXTarget : public RepackTarget {
 public:
  // `archivePath` is the run's target path joined with the container.
  StreamingKVXTarget(std::string archivePath, ConflictResolution resolution,
                     const UninstallInfo* uninstall);
  ~StreamingKVXTarget() override;

  bool IsBlockWritable() override { return true; }
  bool IsArchive() override { return true; }
  bool AllowsMissingData() override { return true; }
  InstallerStatus ConflictCheckFile(const std::string& destination) override { return {}; }
  // Nothing to plan for an archive that is there (the streaming layer fills it in place), unless
  // the condition "UpgradeInstall" is set; otherwise the archive path is planned as one file.
  InstallerStatus ConflictCheck() override;
  // Compressed unless the type is compressed already; of the Ogg Vorbis files, the few sounds
  // the game reads whole are compressed too.
  uint32_t GetFileFlags(const std::string& destination, uint32_t flags) override;
  // Opens the archive on first use; every file writes through the archive's own file, so the
  // handle is null.
  InstallerStatus Open(const std::string& destination, const std::string& source, uint32_t size,
                       const std::string& options, uint32_t flags, KFileHandle* handle) override;
  // At `offset` of the archive (the data reach the partial file and their range is local).
  InstallerStatus Write(KFileHandle handle, const void* data, uint32_t length,
                        int64_t offset) override;
  using RepackTarget::Close;
  InstallerStatus Close(KFileHandle handle) override { return {}; }
  InstallerStatus Abort(KFileHandle handle) override { return {}; }
  // Records [offset, offset + length) as local without writing it (bytes already in place).
  InstallerStatus WriteEmptyRange(KFileHandle handle, uint32_t length, int64_t offset) override;
  InstallerStatus Preflight(const std::string& destination) override { return {}; }
  InstallerStatus Postflight(const std::string& destination) override { return {}; }
  // Waits for the pipeline and closes the archive (only flushes it after a cancel); with a
  // version set and no cancel, writes the version into the manifest entry and the trailer.
  InstallerStatus ReleaseTarget() override;
  float DurationFactor() override { return 6.0f; }
  float DiskSpaceFactor() override { return 0.5f; }
  InstallerStatus GetKVXArchive(uint64_t* archive) override;
  InstallerStatus SetKVXVersion(int32_t version) override;
  bool StoresBlocks() override { return true; }
  // The file's stored block encoded for the place and the flags the archive's tables give it;
  // the MD5s of its raw chunks follow unless the run's digest list has them for the place (the
  // write job adds those). An error when the file is not where the tables have it or its block
  // comes out of another size than the tables say.
  InstallerStatus EncodeStoredBlock(const std::string& destination, int64_t position,
                                    const uint8_t* contents, uint32_t size,
                                    std::vector<uint8_t>* block) override;
  // A source whose block agrees with the tables' (KFileStoredBlockFits) gives its stored bytes
  // as they stand: checked by their own raw-chunk MD5s or sector checksums, followed by the
  // target's raw-chunk MD5s unless the run's digest list has them for the place. A damaged
  // source block is an error and nothing is written.
  bool StoredBlockFits(const std::string& destination, int64_t position,
                       KFileHandle source) override;
  InstallerStatus CopyStoredBlock(const std::string& destination, int64_t position,
                                  KFileHandle source, std::vector<uint8_t>* block) override;

  // Serves the file at `path` as the streamed archive: a copy of `item` named by the path is
  // added to the current manifest. A later call replaces the remembered path.
  void AddStreamingFile(const std::string& path, const Quillmar::Streaming::Manifests::FileItem& item);
  // Removes the item of the remembered path (nothing when none).
  void RemoveStreamingFile();

  const std::string& ArchivePath() const { return m_archivePath; }

 private:
  InstallerStatus OpenArchive();
  // The archive-relative range as the absolute file range the streaming layer keeps.
  bool MarkLocal(int64_t offset, int64_t length);
  // Writes the version into the manifest entry and the partial file's trailer.
  void StoreVersion();

  std::string m_archivePath;
  std::string m_registeredPath;
  int32_t m_version = 0;
  uint64_t m_archive = 0;                  // guarded by m_lock until opened
  Quillmar::Kavex::ArchiveFileRef m_unit;  // guarded by m_lock until taken
  std::recursive_mutex m_lock;
};

}  // namespace Installer
