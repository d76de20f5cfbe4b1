// The repack target: the one object through which every file that the installer repacks (copied,
// converted or patched out of the install data) reaches the disk. The repack_into element makes
// it current in the installer state; the repack commands and the jobs write into it; the end of
// repack_into releases it.
//
// For one destination file the calls are Open, zero or more Write, then Close, or Abort when
// something failed on the way. ConflictCheckFile, Preflight and Postflight belong to the phases
// of the same names; ConflictCheck to the target as a whole.
//
// Ownership: whoever makes a target owns it (a unique_ptr); the installer state only refers to
// the current one. ReleaseTarget finishes it and leaves it to its owner to destroy.
//
// Threads: the phases run on the installer's worker thread; Open, Write, Close and Abort also on
// the job pools (the writes on the single write worker). A target keeps no lock and serves one
// destination file at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "agent/installer/jobs/InstalledBytes.h"
#include "agent/installer/product/Attributes.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/InstallerStatus.h"
#include "archive/Packages/Kavex/FileHandle.h"

namespace Installer {

class InstallerFile;
class KVXFile;

class RepackTarget : public IRepackTarget {
 public:
  // `uninstall` is the repack_into command's record, which outlives the target.
  RepackTarget(ConflictResolution resolution, const UninstallInfo* uninstall)
      : m_resolution(std::move(resolution)), m_uninstall(uninstall) {}
  ~RepackTarget() override = default;
  RepackTarget(const RepackTarget&) = delete;
  RepackTarget& operator=(const RepackTarget&) = delete;

  virtual bool IsBlockWritable() = 0;
  // True makes the job pipeline add a compression stage.
  virtual bool IsArchive() { return false; }
  // True turns read, decompress, compress and write failures of the jobs into warnings.
  virtual bool AllowsMissingData() { return false; }
  virtual InstallerStatus ConflictCheckFile(const std::string& destination) = 0;
  virtual InstallerStatus ConflictCheck() = 0;
  virtual uint32_t GetFileFlags(const std::string& destination, uint32_t flags) { return flags; }
  // Opens the destination; on success `*handle` is the file to write (and to Close or Abort).
  virtual InstallerStatus Open(const std::string& destination, const std::string& source,
                               uint32_t size, const std::string& options, uint32_t flags,
                               KFileHandle* handle) = 0;
  // Writes at `offset`, or at the current position for -1.
  virtual InstallerStatus Write(KFileHandle handle, const void* data, uint32_t length,
                                int64_t offset) = 0;
  using IRepackTarget::Close;
  virtual InstallerStatus Close(KFileHandle handle) = 0;
  virtual InstallerStatus Abort(KFileHandle handle) = 0;
  virtual InstallerStatus WriteEmptyRange(KFileHandle handle, uint32_t length, int64_t offset) {
    return InstallerStatus();
  }
  virtual InstallerStatus Preflight(const std::string& destination) = 0;
  virtual InstallerStatus Postflight(const std::string& destination) = 0;
  virtual InstallerStatus OpenCompressor(uint32_t size, uint32_t flags, KFileHandle* out);
  virtual InstallerStatus ReleaseTarget() = 0;
  virtual float DurationFactor() = 0;
  virtual float DiskSpaceFactor() = 0;
  virtual InstallerStatus DoKVXCopy(KVXFile& source, const std::string& destination);
  virtual InstallerStatus GetKVXArchive(uint64_t* archive);
  virtual InstallerStatus SetKVXVersion(int32_t version);
  virtual InstallerStatus SetBitField();
  // True for a target that receives each file's stored block at the file's place in its archive
  // (a streamed archive): the jobs then encode the contents for it (EncodeStoredBlock) before
  // they write.
  virtual bool StoresBlocks() { return false; }
  // The bytes the target's archive holds at `position` for the file `destination` of
  // `contents`: its stored block and the digests behind it. Default: not supported.
  virtual InstallerStatus EncodeStoredBlock(const std::string& destination, int64_t position,
                                            const uint8_t* contents, uint32_t size,
                                            std::vector<uint8_t>* block);
  // Whether the stored block of `source` can stand unchanged as the block the target's archive
  // holds at `position` for `destination` (CopyStoredBlock then copies it). Default: no.
  virtual bool StoredBlockFits(const std::string& destination, int64_t position,
                               KFileHandle source) {
    return false;
  }
  // The same bytes as EncodeStoredBlock gives, copied from the stored block of `source` without
  // decoding it, once the block's own checks passed. Default: not supported.
  virtual InstallerStatus CopyStoredBlock(const std::string& destination, int64_t position,
                                          KFileHandle source, std::vector<uint8_t>* block);

  // ---- A large file in parts ----
  // True for a target that takes a large file as parts, each read and written by jobs of its
  // own at its offset, so that the reading of one part and the writing of another overlap and
  // no file is held whole in memory. The parts write through a file of their own, opened by the
  // first part written and closed after the last, so other files' writes may come between them.
  virtual bool TakesFileInParts() { return false; }
  // Opens `destination` into `file` (closed) as Open would open it, options included.
  virtual InstallerStatus OpenParts(const std::string& destination, const std::string& options,
                                    InstallerFile* file);
  // After the last part: counts the file's `bytes` as installed and closes it.
  virtual InstallerStatus CloseParts(InstallerFile* file, uint64_t bytes);
  // After a failed part: empties the file and closes it.
  virtual InstallerStatus AbortParts(InstallerFile* file);

  // The installer state's close of the current target.
  InstallerStatus Close() override { return ReleaseTarget(); }

  const ConflictResolution& Resolution() const { return m_resolution; }
  const UninstallInfo* Uninstall() const { return m_uninstall; }

 private:
  ConflictResolution m_resolution;
  const UninstallInfo* m_uninstall;
};

// The run's current repack target, or null (when none is current or it is another kind).
RepackTarget* CurrentRepackTarget();

}  // namespace Installer
