/*
 * Extract reads the whole primer into memory, lets ParseHeader check and decode its header, then
 * has ApplyToDestination open the streamed file and pass a writer to ApplyEntries. The bytes stay
 * in m_data between the steps, because entries hold only offsets into them, so parsing must come
 * before applying. Damage in an entry's data is logged and narrowed down to single chunks by
 * ApplyByChunks, and the walk goes on; a failed write, or an archive range that would wrap, ends
 * it. Blocks written before such an end stay written, as nothing here rolls them back.
 */
#include "shared/Primer/ArchivePrimer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Streaming/StreamingFileLayer.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/Hash/MD5.h"

namespace Quillmar::Kavex {
namespace {

// An existing file, read and written, never cut.
constexpr uint32_t kDestinationMode = File::kModeRead | File::kModeWrite | File::kModeRead2 |
                                      File::kModeWrite2 | File::kModeExistingOnly;
// Lookup of a file on disk through the archive layer.
constexpr uint32_t kDiskLookup = kFileOpenLookupDisk;
// The comparison against this is strict, so the longest derived path has 1023 characters.
constexpr size_t kPathRoom = 1024;

// Takes the place of a null callback, so that m_log can be called anywhere without a check.
void Silent(const char*, ...) {}

// Builds the value from the highest byte down, so the result depends neither on the host's byte
// order nor on alignment: bytes 01 02 00 00 give 0x201. `width` is at most 8; beyond that the
// upper bytes would be shifted out.
uint64_t ReadLE(const uint8_t* bytes, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// A digest as 32 upper-case hexadecimal digits.
std::string Hex(const uint8_t digest[kPrimerDigestSize]) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < kPrimerDigestSize; ++i) {
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 0xF];
  }
  return text;
}

// True when [offset, offset + length) lies inside `size` bytes.
bool Inside(uint64_t offset, uint64_t length, uint64_t size) {
  // Compares by subtraction because offset + length may wrap: offset 10 with length 2^64 - 6 sums
  // to 4 and would seem to fit into 100 bytes, while here the length is held against 90. The first
  // test must stay first, or size - offset could itself wrap. An empty range at the very end
  // counts as inside.
  return offset <= size && length <= size - offset;
}

// The whole file through the archive layer's disk lookup; the messages are the caller's.
enum class ReadResult { kRead, kCannotOpen, kCannotRead };
ReadResult ReadWhole(const char* path, std::vector<uint8_t>* out) {
  KFileHandle file = nullptr;
  // A null path ends here as kCannotOpen, which is why Extract may use primerPath unguarded once
  // the read has succeeded.
  if (path == nullptr || !KFileOpenFile(0, path, kDiskLookup, &file)) return ReadResult::kCannotOpen;
  const int64_t size = KFileGetFileSizeAlias(file);
  // KFileReadFile counts in 32 bits, so a larger file is refused instead of being read in part; a
  // negative size counts as a failed read.
  bool ok = size >= 0 && static_cast<uint64_t>(size) <= std::numeric_limits<uint32_t>::max();
  if (ok) {
    out->resize(static_cast<size_t>(size));
    uint32_t read = 0;
    // An empty file needs no read and gives kRead with no bytes, which ParseHeader then refuses as
    // too short. A read that delivers fewer bytes than the size fails.
    ok = size == 0 || (KFileReadFile(file, out->data(), static_cast<uint32_t>(size), &read) &&
                       read == static_cast<uint32_t>(size));
  }
  KFileCloseFile(file);
  return ok ? ReadResult::kRead : ReadResult::kCannotRead;
}

// The primer path less the extension of its last component; false when it does not fit.
bool DefaultDestination(const char* primerPath, std::string* out) {
  const char* extension = File::FindExtension(primerPath);
  // The length is the distance from the start of the path to its extension: "base.kvx.primer"
  // keeps 8 characters, "base.kvx".
  const size_t length = static_cast<size_t>(extension - primerPath);
  if (length == 0 || length >= kPathRoom) return false;
  out->assign(primerPath, length);
  return true;
}

}  // namespace

ArchivePrimer::ArchivePrimer() : m_log(&Silent) {}

ArchivePrimer::~ArchivePrimer() = default;

void ArchivePrimer::SetLogCallback(LogFunction log) {
  m_log = log != nullptr ? log : &Silent;
}

// Takes over the bytes and drops the entries of an earlier primer first. Entries are filled in
// only after the digest has matched, so a refused header leaves the list empty, even though m_data
// and perhaps the words already belong to the new input.
bool ArchivePrimer::ParseHeader(std::vector<uint8_t> data) {
  m_data = std::move(data);
  m_entries.clear();
  const uint64_t size = m_data.size();
  if (size < kPrimerWordsSize) {
    m_log("Failed to parse primer header\n");
    return false;
  }
  const uint8_t* bytes = m_data.data();
  m_firstWord = static_cast<uint32_t>(ReadLE(bytes, 4));
  m_version = static_cast<uint32_t>(ReadLE(bytes + 4, 4));
  const uint64_t count = ReadLE(bytes + 8, 4);
  // `count` is already 64 bits wide here, so even the largest 32-bit count gives 171798691812
  // without wrapping. With two entries this is 12 + 80 = 92, the place of the header digest, and
  // data can start at 108.
  const uint64_t covered = kPrimerWordsSize + kPrimerEntrySize * count;
  // Has to come before the digest and the resize: it ties the count to bytes that are really
  // present, which bounds both the hashing and the memory taken for entries.
  if (!Inside(covered, kPrimerDigestSize, size)) {
    m_log("Failed to parse primer header\n");
    return false;
  }
  std::memcpy(m_headerDigest, bytes + covered, kPrimerDigestSize);
  uint8_t computed[kPrimerDigestSize];
  Util::MD5(computed, bytes, static_cast<size_t>(covered));
  if (std::memcmp(computed, m_headerDigest, kPrimerDigestSize) != 0) {
    // This message has no line end; the next one starts with a space and completes the line.
    m_log("MD5 mismatch: data %s, check %s.", Hex(computed).c_str(), Hex(m_headerDigest).c_str());
    m_log(" Failed to parse primer header\n");
    return false;
  }
  m_entries.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < m_entries.size(); ++i) {
    // Every record lies below `covered`, already known to fit, so these reads need no check of
    // their own. The offsets and amounts are stored as found; ApplyEntries judges them.
    const uint8_t* at = bytes + kPrimerWordsSize + kPrimerEntrySize * i;
    PrimerEntry& entry = m_entries[i];
    entry.primerOffset = ReadLE(at, 8);
    entry.amount = ReadLE(at + 8, 8);
    std::memcpy(entry.digest, at + 16, kPrimerDigestSize);
    entry.archiveOffset = ReadLE(at + 32, 8);
  }
  return true;
}

bool ArchivePrimer::ApplyEntries(const Writer& write) {
  const uint64_t size = m_data.size();
  for (const PrimerEntry& entry : m_entries) {
    if (entry.archiveOffset > std::numeric_limits<uint64_t>::max() - entry.amount) {
      // No place in the archive can take it: writing it would wrap around to another.
      m_log(" Failed at PrimerOffset %lld, ArchiveOffset %lld, Amount %lld\n",
            static_cast<long long>(entry.primerOffset), static_cast<long long>(entry.archiveOffset),
            static_cast<long long>(entry.amount));
      return false;
    }
    // Must be known before hashing, since both numbers come straight from the file.
    const bool inside = Inside(entry.primerOffset, entry.amount, size);
    if (inside) {
      const uint8_t* data = m_data.data() + entry.primerOffset;
      uint8_t computed[kPrimerDigestSize];
      Util::MD5(computed, data, static_cast<size_t>(entry.amount));
      if (std::memcmp(computed, entry.digest, kPrimerDigestSize) == 0) {
        // An empty entry with a matching digest is done without a call to the writer. For a primer
        // loaded by ReadWhole the cast loses nothing, as the amount is within a file of less than
        // 4 GiB.
        if (entry.amount > 0 &&
            !write(data, entry.archiveOffset, static_cast<uint32_t>(entry.amount))) {
          return false;
        }
        continue;
      }
      m_log("MD5 mismatch: data %s, check %s.", Hex(computed).c_str(), Hex(entry.digest).c_str());
    }
    m_log(" Failed at PrimerOffset %lld, ArchiveOffset %lld, Amount %lld\n",
          static_cast<long long>(entry.primerOffset), static_cast<long long>(entry.archiveOffset),
          static_cast<long long>(entry.amount));
    // The chunk digests would start behind the data, so beyond the end of the file as well: no
    // chunk could be checked. ApplyByChunks also relies on the data being inside.
    if (!inside) {
      m_log("Missing data for entry. ArchiveOffest %lld, amount %lld\n",
            static_cast<long long>(entry.archiveOffset), static_cast<long long>(entry.amount));
      continue;
    }
    bool failed = false;
    ApplyByChunks(entry, write, &failed);
    if (failed) return false;
  }
  return true;
}

// Requires what ApplyEntries has established: the data lies inside m_data and the archive range
// does not wrap. `failed` is set for a refused write only, not for skipped chunks.
void ArchivePrimer::ApplyByChunks(const PrimerEntry& entry, const Writer& write, bool* failed) {
  const uint64_t size = m_data.size();
  uint64_t digestAt = entry.primerOffset + entry.amount;
  // Both counters advance in the loop header, so a `continue` keeps chunk and digest paired. An
  // amount of 32778 gives chunks at 0, 16384 and 32768, the last 10 bytes long, with digests at
  // 32778, 32794 and 32810 from the primer offset.
  for (uint64_t done = 0; done < entry.amount; done += m_chunkSize, digestAt += kPrimerDigestSize) {
    const uint64_t length = std::min(m_chunkSize, entry.amount - done);
    const uint64_t chunkAt = entry.primerOffset + done;
    const uint64_t archiveAt = entry.archiveOffset + done;
    if (!Inside(digestAt, kPrimerDigestSize, size)) {
      // The file ends before this chunk's digest: the chunk cannot be checked.
      m_log("Missing digest at PrimerOffset %lld, ArchiveOffset %lld, amount %lld\n",
            static_cast<long long>(chunkAt), static_cast<long long>(archiveAt),
            static_cast<long long>(length));
      continue;
    }
    const uint8_t* expected = m_data.data() + digestAt;
    uint8_t computed[kPrimerDigestSize];
    Util::MD5(computed, m_data.data() + chunkAt, static_cast<size_t>(length));
    if (std::memcmp(computed, expected, kPrimerDigestSize) != 0) {
      m_log("MD5 mismatch: data %s, check %s.", Hex(computed).c_str(), Hex(expected).c_str());
      m_log(" Failed at PrimerOffset %lld, ArchiveOffset %lld, amount %lld\n",
            static_cast<long long>(chunkAt), static_cast<long long>(archiveAt),
            static_cast<long long>(length));
      continue;
    }
    if (!write(m_data.data() + chunkAt, archiveAt, static_cast<uint32_t>(length))) {
      *failed = true;
      return;
    }
  }
}

ArchivePrimer::DestinationResult ArchivePrimer::ApplyToDestination(const char* destinationPath) {
  File::Handle* handle = nullptr;
  // From here on a null handle alone stands for a failed open.
  if (!File::Open(destinationPath, kDestinationMode, &handle)) handle = nullptr;
  Streaming::StreamedFileRef streamed;
  if (handle != nullptr) Streaming::GetHandleStreamedFile(streamed, handle);
  if (!streamed || streamed->GetPartialFile() == nullptr) {
    m_log("Destination archive \"%s\" can't be opened as a streamed file\n", destinationPath);
    // On both ways out the streamed reference is released before the handle it was obtained from
    // is closed.
    streamed.Reset();
    if (handle != nullptr) File::Close(handle);
    return DestinationResult::kNotStreamed;
  }
  bool ok = streamed->IsVersion(static_cast<int32_t>(m_version));
  if (!ok) m_log("Failed to validate streamed file version #%d\n", static_cast<int>(m_version));
  Storage::PartialFileBase* partial = streamed->GetPartialFile();
  // A refused version short-circuits, so no byte is written. The lambda holds a bare pointer
  // obtained from `streamed` and is used only before the Reset below.
  ok = ok && ApplyEntries([partial](const uint8_t* bytes, uint64_t offset, uint32_t count) {
         // WriteAt takes a signed offset; one above the signed range is reported as a failed write
         // instead of turning negative.
         return offset <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) &&
                partial->WriteAt(bytes, static_cast<int64_t>(offset), count);
       });
  if (!ok) m_log("Failed to write to destination archive\n");
  streamed.Reset();
  File::Close(handle);
  return ok ? DestinationResult::kWritten : DestinationResult::kFailed;
}

bool ArchivePrimer::Extract(const char* primerPath, const char* destinationPath) {
  m_log("Extracting archive metadata from primer (%s)\n", primerPath != nullptr ? primerPath : "");
  std::vector<uint8_t> data;
  switch (ReadWhole(primerPath, &data)) {
    case ReadResult::kRead:
      break;
    case ReadResult::kCannotOpen:
      m_log("Failed to open primer path \"%s\"\n", primerPath != nullptr ? primerPath : "");
      return false;
    case ReadResult::kCannotRead:
      m_log("Failed to read file \"%s\"\n", primerPath);
      return false;
  }
  // ParseHeader has logged the reason, and the destination has not been touched yet.
  if (!ParseHeader(std::move(data))) return false;

  std::string destination;
  if (destinationPath != nullptr) {
    destination = destinationPath;
  } else if (!DefaultDestination(primerPath, &destination)) {
    m_log("Destination archive \"%s\" can't be opened as a streamed file\n", primerPath);
    return false;
  }
  switch (ApplyToDestination(destination.c_str())) {
    case DestinationResult::kWritten:
      return true;
    // ApplyToDestination has already named the destination in its message; only kFailed gets a
    // further line, naming the primer.
    case DestinationResult::kNotStreamed:
      return false;
    case DestinationResult::kFailed:
      m_log("Failed to extract primer %s to archive file\n", primerPath);
      return false;
  }
  return false;
}

}  // namespace Quillmar::Kavex
