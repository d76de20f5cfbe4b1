// The jobs that move one file's bytes from its source into the current repack target: reading
// (with retries and a disc prompt), decompressing, converting Ogg Vorbis to WAV, writing the
// result or a run of zero bytes, copying a part of a large file inside the system, and encoding
// the contents into the stored block of a target that keeps blocks in place. Tags and pools:
// 'read' read pool, 'mird' write pool (in order with the writes), 'dcmp', 'ogwa' and 'cmpr'
// compute pool, 'writ', 'cpyw' and 'zwrt' write pool.
//
// The read job hands on the file's contents as the archive library reads them, or, for a
// compressed file that the library can decode apart from its I/O, only the stored bytes, which a
// decompress job on the compute pool ('dcmp') turns into the contents: the single reader then
// only reads, and the files' decompression runs on as many workers as the pool has.
#pragma once

#include <cstdint>
#include <string>

#include "agent/installer/files/InstallerFile.h"
#include "agent/installer/jobs/InstallerJob.h"
#include "archive/Packages/Kavex/FileHandle.h"

namespace Installer {

// When a failed read is tried again: at once the first time, then (unless cancelled or the
// product streams) for up to 60 seconds after the second attempt, asking for the disc.
class ReadRetryPolicy {
 public:
  enum Decision { kRetry = 0, kTimedOut = 1, kGiveUp = 2 };

  // One decision per failed attempt; `message` names the failure for the log's retry note.
  // `flush` is set when a disc was found (the next read flushes the archive's cached storage).
  Decision Next(const std::string& message, bool discPromptAllowed, bool* flush);

  // Clock of the 60-second window (null: the monotonic clock in seconds). For tests.
  static void SetClockForTesting(uint32_t (*seconds)());

 private:
  bool PromptForDisc(bool allowed, bool* flush);

  int32_t m_attempts = 0;
  uint32_t m_secondAttemptTime = 0;
};

// Whether a failed read may ask for the disc: not in an upgrade, a web or a discless install.
bool DiscPromptAllowed();

class ReadJob : public InstallerJob {
 public:
  enum What { kContents, kStoredBytes };

  // Input 0: the source file (HKFileJobData). Output: a ManagedBuffer of its contents, or of
  // its stored bytes (kStoredBytes: a file KFileGetDecodableStoredSize answers for, whose
  // decompress job follows), or of the `length` bytes at `offset` (a part of a large file; the
  // parts' reads share the handle). The failures of reading the medium are all the read job's:
  // retries, the disc prompt and the media-error status.
  explicit ReadJob(uint32_t line, What what = kContents)
      : InstallerJob(1, line), m_stored(what == kStoredBytes) {}
  ReadJob(uint32_t line, int64_t offset, uint32_t length)
      : InstallerJob(1, line), m_offset(offset), m_length(length), m_part(true) {}
  bool Execute() override;
  uint32_t Tag() override { return JobTag("read"); }

 private:
  int64_t m_offset = 0;
  uint32_t m_length = 0;
  bool m_part = false;
  bool m_stored = false;
};

class DecompressJob : public InstallerJob {
 public:
  // Input 0: the source file (HKFileJobData); input 1: its stored bytes (a stored-bytes read
  // job's output). Output: a ManagedBuffer of the file's contents, decoded with the checks of a
  // read. Damaged stored bytes fail with the status (or the tolerated warning) of a failed read.
  explicit DecompressJob(uint32_t line) : InstallerJob(2, line) {}
  bool Execute() override;
  uint32_t Tag() override { return JobTag("dcmp"); }
};

class MigrationReadJob : public ReadJob {
 public:
  using ReadJob::ReadJob;
  uint32_t Tag() override { return JobTag("mird"); }
};

class OggVorbisToWavJob : public InstallerJob {
 public:
  // Input 0: Ogg Vorbis data. Output: the WAV image. No failure is tolerated.
  explicit OggVorbisToWavJob(uint32_t line) : InstallerJob(1, line) {}
  bool Execute() override;
  uint32_t Tag() override { return JobTag("ogwa"); }
};

// Cuts a DDS image down to its smallest mip levels so that it is exactly `targetSize` bytes;
// false when it cannot.
using DdsTrimmer = bool (*)(const uint8_t* source, uint32_t sourceSize, uint8_t* target,
                            uint32_t targetSize);
// The product rules' trimmer replaces the default, which trims nothing (every extraction fails).
void SetDdsTrimmer(DdsTrimmer trimmer);

class RedMipExtractorJob : public InstallerJob {
 public:
  // Input 0: a DDS image. Output: the image cut to `targetSize`. A failure is one message-log
  // line and no status: the file is not written, the install goes on.
  RedMipExtractorJob(uint32_t targetSize, uint32_t line)
      : InstallerJob(1, line), m_targetSize(targetSize) {}
  bool Execute() override;
  uint32_t Tag() override { return JobTag("rmex"); }

 private:
  uint32_t m_targetSize;
};

// A job that makes the stored block the target keeps for one file at its place, which the write
// job then writes there. A failure is tolerated when the target allows missing data: the file is
// left to be fetched.
class StoredBlockMaker : public InstallerJob {
 public:
  StoredBlockMaker(RepackTarget* target, std::string destination, int64_t position, uint32_t line)
      : InstallerJob(1, line),
        m_target(target),
        m_destination(std::move(destination)),
        m_position(position) {}

 protected:
  // Outputs the block when `status` is ok; else reports the failure (or its warning).
  bool Finish(const InstallerStatus& status, const std::vector<uint8_t>& block);

  RepackTarget* m_target;
  std::string m_destination;
  int64_t m_position;
};

class CompressJob : public StoredBlockMaker {
 public:
  // Input 0: the file's contents (ManagedBuffer), encoded into the block (EncodeStoredBlock).
  using StoredBlockMaker::StoredBlockMaker;
  bool Execute() override;
  uint32_t Tag() override { return JobTag("cmpr"); }
};

class StoredBlockJob : public StoredBlockMaker {
 public:
  // Input 0: the source file (HKFileJobData), whose stored block agrees with the block the
  // target keeps for the file (RepackTarget::StoredBlockFits): copied from the source's stored
  // bytes without decoding them (CopyStoredBlock). A damaged source block fails as a compress
  // job fails, and nothing is written.
  using StoredBlockMaker::StoredBlockMaker;
  bool Execute() override;
  uint32_t Tag() override { return JobTag("read"); }
};

// The same copy of an archive being rebuilt: it runs on the write worker, in order with the
// writes into that archive.
class MigrationStoredBlockJob : public StoredBlockJob {
 public:
  using StoredBlockJob::StoredBlockJob;
  uint32_t Tag() override { return JobTag("mird"); }
};

// The file that the parts of one large file are written through (RepackTarget's
// TakesFileInParts), shared by the parts' write jobs: opened by the first part written, closed
// after the last; a failed part empties and closes it, and the parts after it write nothing. The
// write jobs run on the single write worker; the last reference (a dropped pipeline) closes the
// file as it is.
class FileParts : public Quillmar::Jobs::JobData {
 public:
  FileParts(uint32_t count, uint64_t size) : count(count), size(size) {}

  ~FileParts() override;

  const uint32_t count;  // parts
  const uint64_t size;   // bytes of the whole file
  uint32_t written = 0;  // parts done
  bool failed = false;
  InstallerFile file;
  // The same file for the system's copy of parts (CopyPartJob), opened by the first of them.
  Quillmar::File::Handle* storage = nullptr;
};

struct WriteJobParams {
  std::string destination;
  std::string source;
  std::string options;
  float progressWeight = 0.0f;
  int64_t writePosition = -1;  // -1: at the file's current position
  int32_t expectedSize = -1;   // -1: unchecked
  uint32_t trailingZeros = 0;  // zero bytes appended after the data
  // Let go when the write is done: a reservation of the bytes the file holds on its way.
  Quillmar::Jobs::RefPtr<Quillmar::Jobs::JobData> held;
  // A part of a large file: its file and the part's offset in it (the trailing zeros and the
  // digests follow the part that ends the file).
  Quillmar::Jobs::RefPtr<FileParts> parts;
  uint64_t partOffset = 0;
};

class WriteJob : public InstallerJob {
 public:
  // Input 0: RepackTargetData; input 1: the data (ManagedBuffer). Writes the data, the digests
  // kept for its position and the trailing zeros. Data of another size than expected is not
  // written (one message-log line) and counts as done.
  WriteJob(WriteJobParams params, uint32_t line)
      : InstallerJob(2, line), m_params(std::move(params)) {}
  bool Execute() override;
  uint32_t Tag() override { return JobTag("writ"); }

 private:
  bool WritePart(RepackTarget* target, ManagedBuffer* data);

  WriteJobParams m_params;
};

// A part of a large file that lies plain in an archive on the install folder's volume: the
// system copies it from the archive's file into the destination's, no read and no buffer of
// ours between. Input 0: RepackTargetData; input 1: the source file (HKFileJobData), which keeps
// the archive's file open. `params` as a write job's part (no trailing zeros or digests).
class CopyPartJob : public InstallerJob {
 public:
  CopyPartJob(WriteJobParams params, const KFilePlainExtent& extent, uint32_t length,
              uint32_t line)
      : InstallerJob(2, line), m_params(std::move(params)), m_extent(extent), m_length(length) {}
  bool Execute() override;
  uint32_t Tag() override { return JobTag("cpyw"); }

 private:
  WriteJobParams m_params;
  KFilePlainExtent m_extent;
  uint32_t m_length;
};

struct ZeroWriteJobParams {
  std::string destination;
  int64_t writePosition = -1;
  uint32_t size = 0;
  float progressWeight = 0.0f;
};

class ZeroWriteJob : public InstallerJob {
 public:
  // Input 0: RepackTargetData. Writes `size` zero bytes in pieces of at most 5 MiB.
  ZeroWriteJob(ZeroWriteJobParams params, uint32_t line)
      : InstallerJob(1, line), m_params(std::move(params)) {}
  bool Execute() override;
  uint32_t Tag() override { return JobTag("zwrt"); }

 private:
  ZeroWriteJobParams m_params;
};

// The process-wide 5 MiB of zero bytes the zero writes share, made on first use.
inline constexpr uint32_t kZeroBufferSize = 5242880;
const uint8_t* GetSharedZeroBuffer();
void FreeSharedZeroBuffer();

}  // namespace Installer
