/*
 * Reads two kinds of list from game archives: a text list of patch records and a binary list of
 * MD5 digests per file index. Patch records go into a table that the caller owns. Digests go into
 * one process-wide index, which copies the list and hands out pointers into its own copy. A digest
 * list is checked against its declared counts while it loads, and one that fails leaves the index
 * empty.
 */
#include "agent/installer/product/ListFiles.h"

#include <strings.h>

#include <array>
#include <cstring>

#include "agent/installer/archives/KVXFile.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "agent/installer/text/TextReader.h"
#include "agent/service/util/Util.h"

namespace Installer {
namespace {

// Digest list layout, little-endian throughout:
//   offset 0   4 bytes  not read
//   offset 4   4 bytes  E, the number of entries
//   offset 8   4 bytes  D, the total number of digests
//   offset 12  the entries, one after the other, 12 E + 16 D bytes in all
// Entry: 4 bytes file index, 4 bytes not read, 4 bytes n, then n digests of 16 bytes.
constexpr size_t kListHeaderSize = 12;
constexpr size_t kEntryHeaderSize = 12;
constexpr size_t kDigestSize = 16;

// Assembling single bytes works for any alignment and host byte order. The casts come before the
// shifts because a byte of 128 or more, shifted by 24 as an int, would not fit.
uint32_t LittleEndian32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// A field under two characters can't hold one hex byte, so it gives a value-initialized digest
// without being decoded.
Quillmar::Util::MD5Digest FieldDigest(const std::string& field) {
  return field.size() >= 2 ? Vedev::Util::DigestFromHex(field) : Quillmar::Util::MD5Digest{};
}

InstallerStatus ListError(const std::string& name, const char* where) {
  return InstallerStatus(kStatusError,
                         LocalizeFormat(std::string("{CouldntOpenFile%s} (ReadInterleavedMD5List-") +
                                            where + ")",
                                        name));
}

}  // namespace

// Fields 0, 1 and 3 of a line are hex digests; 2 and 4 are passed on as text. The table is not
// cleared first, so records add to what it holds, and a line with a known first digest replaces
// that record.
InstallerStatus ParseInstallerPatchList(std::string_view text, PatchListTable& table) {
  TextReader reader;
  reader.Attach(text.data(), text.size());
  while (!reader.AtEnd()) {
    const std::string line = reader.ReadLine();
    if (line.size() < 2) continue;
    const Quillmar::Util::MD5Digest first = FieldDigest(GetField(line, ';', 0));
    const Quillmar::Util::MD5Digest second = FieldDigest(GetField(line, ';', 1));
    const Quillmar::Util::MD5Digest third = FieldDigest(GetField(line, ';', 3));
    RepackRecord record;
    record.Init(first.data(), second.data(), GetField(line, ';', 2), third.data(),
                GetField(line, ';', 4));
    table.insert_or_assign(first, std::move(record));
  }
  return {};
}

InstallerStatus ReadInstallerPatchList(PatchListTable& table, uint64_t archive) {
  ByteBuffer bytes;
  const InstallerStatus read = ReadArchiveFile(kPatchListName, archive, &bytes);
  // Only codes from kStatusError up stop here; a lower one still lets the bytes be parsed.
  if (read.Code() >= kStatusError) return read;
  return ParseInstallerPatchList(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), table);
}

// Clearing first means that a refused list does not leave the previous one in place. The bytes are
// copied, so the caller may free its buffer afterwards.
InstallerStatus MD5ListIndex::Load(const std::string& name, const uint8_t* bytes, size_t size) {
  Clear();
  if (size < kListHeaderSize) return ListError(name, "Header");
  const uint64_t entries = LittleEndian32(bytes + 4);
  const uint64_t digests = LittleEndian32(bytes + 8);
  // Both counts are 32-bit, so the body size cannot overflow 64 bits; it is checked against the
  // bytes that are there before anything is kept.
  const uint64_t bodySize = kEntryHeaderSize * entries + kDigestSize * digests;
  // The header test above keeps the subtraction from wrapping. With E = 2 and D = 3 the body is 24
  // + 48 = 72 bytes, so the list needs at least 84; bytes beyond that are ignored.
  if (size - kListHeaderSize < bodySize) return ListError(name, "MD5 Count");
  m_body.assign(bytes + kListHeaderSize, bytes + kListHeaderSize + bodySize);

  uint64_t counted = 0;
  size_t at = 0;
  // With counts 1 and 2, the first digests start at 12, the second entry at 28 and its digests at
  // 40, and the walk ends at 72. The digest total ends it, not the number of entries.
  while (counted < digests) {
    if (m_body.size() - at < kEntryHeaderSize) break;
    const uint32_t index = LittleEndian32(m_body.data() + at);
    const uint32_t count = LittleEndian32(m_body.data() + at + 8);
    at += kEntryHeaderSize;
    // Dividing the bytes left, instead of multiplying the count, keeps a huge count from
    // overflowing the test.
    if ((m_body.size() - at) / kDigestSize < count) break;
    // The first entry for an index wins; the digests of a repeat are still counted and stepped
    // over. An offset is stored, and Lookup adds it to the start of the body.
    m_entries.try_emplace(index, count, at);
    at += kDigestSize * count;
    counted += count;
  }
  // Catches a walk that broke off early as well as one that overshot, such as counts 2 and 2
  // against a total of 3.
  if (counted != digests) {
    Clear();
    return ListError(name, "Entries");
  }
  return {};
}

Md5ListEntry MD5ListIndex::Lookup(uint32_t fileIndex) const {
  auto found = m_entries.find(fileIndex);
  if (found == m_entries.end()) return {};
  // The pointer leads into m_body, so it must not be used after the next Load or Clear.
  return {found->second.first, m_body.data() + found->second.second};
}

uint32_t MD5ListIndex::DigestBytes(uint32_t fileIndex) const {
  return Lookup(fileIndex).count * static_cast<uint32_t>(kDigestSize);
}

void MD5ListIndex::Clear() {
  m_entries.clear();
  m_body.clear();
  // clear() alone keeps the capacity; this asks for the memory of a large list to be given back.
  m_body.shrink_to_fit();
}

MD5ListIndex& GetMD5ListIndex() {
  static MD5ListIndex* const index = new MD5ListIndex();
  return *index;
}

std::string AlternativeMD5ListName(std::string_view name) {
  static constexpr std::array<std::pair<const char*, const char*>, 4> kAlternatives = {{
      {"expansion1-speech-zhTW-md5.lst", "expansion1-speech2-zhTW-md5.lst"},
      {"expansion2-speech-zhTW-md5.lst", "expansion2-speech2-zhTW-md5.lst"},
      {"expansion3-speech-zhTW-md5.lst", "expansion3-speech2-zhTW-md5.lst"},
      {"speech-zhTW-md5.lst", "speech2-zhTW-md5.lst"},
  }};
  for (const auto& [list, alternative] : kAlternatives) {
    // The length test forces a whole-name match and keeps strncasecmp inside the view, which need
    // not end in a zero byte.
    if (name.size() == strlen(list) && strncasecmp(name.data(), list, name.size()) == 0) {
      return alternative;
    }
  }
  return {};
}

InstallerStatus ReadMD5List(uint64_t archive, const std::string& name) {
  // Needed because the call below succeeds without loading when the archive has no such list.
  // Without this line the digests of the previous archive would still answer lookups.
  GetMD5ListIndex().Clear();
  return ReadInterleavedMD5List(archive, name);
}

InstallerStatus ReadInterleavedMD5List(uint64_t archive, const std::string& name) {
  KVXFile file;
  if (file.Open(name, archive).IsFailure()) {
    const std::string alternative = AlternativeMD5ListName(name);
    // A list found under neither name is not an error, and the index stays as it was.
    if (alternative.empty() || file.Open(alternative, archive).IsFailure()) return {};
  }
  uint32_t size = 0;
  InstallerStatus status = file.GetFileSize(&size);
  if (status.IsFailure()) return status;
  ByteBuffer bytes(size);
  // An empty file skips the read, and Load then refuses it as shorter than a header.
  if (size > 0) {
    status = file.Read(size, bytes.data());
    if (status.IsFailure()) return status;
  }
  file.Close();
  // Errors carry the requested name, even when the alternative was the one opened.
  return GetMD5ListIndex().Load(name, bytes.data(), bytes.size());
}

}  // namespace Installer
