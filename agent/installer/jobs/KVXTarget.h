// The archive repack target: every repacked file becomes a file inside one Kavex archive, which
// the target opens on first use and creates when its file is empty or missing. Files are stored
// compressed unless their type is compressed already; the archive library compresses as the
// data are written, so the job pipeline hands this target plain contents.
//
// The archive path is planned as one file with the conflict manager and written under its
// working path for the current pass; the release waits for the job pipeline, closes the archive
// (which commits its tables), checks it as the disk then holds it and counts its growth as
// installed bytes.
//
// Threads: the phases run on the installer's worker thread, Open, Write, Close and Abort also on
// the job pools. The lock covers the first opening; each open file has its own handle, and the
// archive library serialises the archive's own state.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "agent/installer/jobs/RepackTarget.h"

namespace Installer {

// True when a file of that name is stored as it is: its extension (after the last '.' of the
// last component, compared without case) is one of `compressedTypes`, or the name holds
// "OpenGLShaders" anywhere (without case).
bool IsStoredUncompressed(const std::string& name, const char* const* compressedTypes);

// The file types an archive target stores as they are.
extern const char* const kArchiveCompressedTypes[];

inline constexpr uint32_t kFlagCompressed = 0x200;

class KVXTarget : public RepackTarget {
 public:
  // `archivePath` is the run's target path joined with the container; `formatVersion` 3 makes a
  // new archive of format version 3. `options` has no key this target reads.
  KVXTarget(std::string archivePath, int32_t formatVersion, ConflictResolution resolution,
            const UninstallInfo* uninstall);
  ~KVXTarget() override;

  bool IsBlockWritable() override { return true; }
  bool IsArchive() override { return true; }
  InstallerStatus ConflictCheckFile(const std::string& destination) override { return {}; }
  // Plans the archive path as one file.
  InstallerStatus ConflictCheck() override;
  // `flags` with kFlagCompressed added unless IsStoredUncompressed.
  uint32_t GetFileFlags(const std::string& destination, uint32_t flags) override;
  // A new entry of `size` bytes; options "delete_marker/<any>" first replace an existing entry
  // by a delete marker.
  InstallerStatus Open(const std::string& destination, const std::string& source, uint32_t size,
                       const std::string& options, uint32_t flags, KFileHandle* handle) override;
  // At the file's current position (`offset` is not used).
  InstallerStatus Write(KFileHandle handle, const void* data, uint32_t length,
                        int64_t offset) override;
  using RepackTarget::Close;
  InstallerStatus Close(KFileHandle handle) override;
  InstallerStatus Abort(KFileHandle handle) override;
  InstallerStatus Preflight(const std::string& destination) override { return {}; }
  InstallerStatus Postflight(const std::string& destination) override { return {}; }
  InstallerStatus OpenCompressor(uint32_t size, uint32_t flags, KFileHandle* out) override;
  // Waits for the pipeline, closes the archive and adds its growth to the installed bytes; after
  // a cancel only flushes and closes it. After a cancel or a failure the library's write-cache
  // backup beside a working file is removed with it.
  InstallerStatus ReleaseTarget() override;
  float DurationFactor() override { return 6.0f; }
  float DiskSpaceFactor() override { return 0.5f; }
  // Copies a file of another archive in under `destination`, its stored block as it is where
  // the library can.
  InstallerStatus DoKVXCopy(KVXFile& source, const std::string& destination) override;
  // Opens (or creates) the archive on first use.
  InstallerStatus GetKVXArchive(uint64_t* archive) override;

  const std::string& ArchivePath() const { return m_archivePath; }

 protected:
  // The archive path and a file of it in messages: "<archive> : <name>", slash form.
  std::string EntryText(const std::string& name) const;

  std::string m_archivePath;

 private:
  InstallerStatus OpenArchive();
  // The written archive opened again from the disk passes KFileVerifyArchiveFile.
  bool VerifyOnDisk() const;
  // Waits for the pipeline and closes the archive (only flushes it after a cancel), counting its
  // growth.
  InstallerStatus CloseArchive(bool cancelled);

  uint64_t m_archive = 0;
  std::string m_workingPath;  // slash form, once opened
  int64_t m_lastArchiveSize = 0;
  int32_t m_formatVersion;
  std::recursive_mutex m_lock;
};

}  // namespace Installer
