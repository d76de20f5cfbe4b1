// The archive primer: the metadata blocks of a streamed archive (its headers and tables), with
// their digests, copied into the archive's local partial data file before the archive is read on
// demand.
//
//   Quillmar::Kavex::ArchivePrimer primer;
//   primer.SetLogCallback(&MyPrintf);
//   bool ok = primer.Extract("Data/primers/base.kvx.primer", nullptr);  // into Data/primers/base.kvx
//
// Primer file format (all numbers little-endian):
//   offset 0         4 bytes   first word (not interpreted)
//   offset 4         4 bytes   streamed-file version the destination must have
//   offset 8         4 bytes   entry count N
//   offset 12        40 x N    entries:
//                                0  8  primer offset of the entry's data
//                                8  8  amount (length of the data)
//                               16 16  MD5 of the whole data
//                               32  8  archive offset the data belongs at
//   offset 12+40N    16 bytes  MD5 of bytes 0 .. 12+40N-1
//   then             entry data, each followed (at primer offset + amount) by one 16-byte MD5
//                    per chunk of the data (chunks of 16384 bytes, the last one shorter)
//
// An entry whose whole-data digest matches is written in one piece; otherwise it is written
// chunk by chunk, skipping each chunk whose own digest differs (or whose digest the file does
// not hold). An entry whose data runs past the end of the file is skipped. Neither makes the
// extraction fail: only input that cannot be read, a wrong header digest, a destination that is
// not a streamed file, a version it refuses or a failed write do.
//
// Threads: one thread uses a primer at a time; it holds no lock (the streamed file serialises
// its own writes). Every message goes to the log function; nothing is thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Quillmar::Kavex {

// One block of metadata, as the primer file lists it.
struct PrimerEntry {
  uint64_t primerOffset = 0;
  uint64_t amount = 0;
  uint8_t digest[16] = {};
  uint64_t archiveOffset = 0;
};

// The three words before the entries.
inline constexpr size_t kPrimerWordsSize = 12;
inline constexpr size_t kPrimerEntrySize = 40;
inline constexpr size_t kPrimerDigestSize = 16;
// The archive layer's block size: the unit of the chunk digests.
inline constexpr uint64_t kPrimerChunkSize = 16384;

class ArchivePrimer {
 public:
  // printf-style; receives every message.
  using LogFunction = void (*)(const char* format, ...);
  // Stores `count` bytes at `archiveOffset` of the destination; false when that failed.
  using Writer = std::function<bool(const uint8_t* bytes, uint64_t archiveOffset, uint32_t count)>;

  ArchivePrimer();
  virtual ~ArchivePrimer();
  ArchivePrimer(const ArchivePrimer&) = delete;
  ArchivePrimer& operator=(const ArchivePrimer&) = delete;

  // Null selects the silent log function.
  void SetLogCallback(LogFunction log);

  // Reads the primer file, checks its header and writes its entries into the streamed file at
  // `destinationPath` (null: the primer path less the extension of its last component, at most
  // 1024 bytes). The destination is opened through the file interface, so streaming must run
  // with the destination on its manifest. True when all of it worked (skipped chunks and
  // entries included).
  bool Extract(const char* primerPath, const char* destinationPath);

  // The steps of Extract on a primer held in memory. ParseHeader takes the whole primer file and
  // answers whether its header is whole and its digest matches (the mismatch is logged).
  bool ParseHeader(std::vector<uint8_t> data);
  // Writes the parsed entries through `write` as described above; false at the first failed
  // write.
  bool ApplyEntries(const Writer& write);

  uint32_t FirstWord() const { return m_firstWord; }
  uint32_t StreamedFileVersion() const { return m_version; }
  const std::vector<PrimerEntry>& Entries() const { return m_entries; }
  uint64_t ChunkSize() const { return m_chunkSize; }

 private:
  void ApplyByChunks(const PrimerEntry& entry, const Writer& write, bool* failed);
  enum class DestinationResult { kWritten, kNotStreamed, kFailed };
  DestinationResult ApplyToDestination(const char* destinationPath);

  uint32_t m_firstWord = 0;
  uint32_t m_version = 0;
  std::vector<PrimerEntry> m_entries;
  uint8_t m_headerDigest[kPrimerDigestSize] = {};
  std::vector<uint8_t> m_data;  // the whole primer file
  uint64_t m_chunkSize = kPrimerChunkSize;
  LogFunction m_log;
};

}  // namespace Quillmar::Kavex
