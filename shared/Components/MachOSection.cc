// The Mach-O section reader (layouts in ExecutableFormat.md).
#include <cstring>
#include <memory>
#include <string>

#include "shared/Components/ExecutableBytes.h"
#include "shared/Components/ExecutableSection.h"
#include "shared/System/Report.h"

using Quillmar::Util::ReportProblem;
using Version::Internal::Field32;
using Version::Internal::Field64;
using Version::Internal::Inside;
using Version::Internal::ReadAt;
using Version::Internal::StreamSize;

namespace {

// This value is compared with the file's first four bytes read big-endian, while the four magics
// below are compared with a slice's first four bytes read little-endian. So bytes CE FA ED FE
// match kMagic32, and FE ED FA CE match kMagic32Swapped, after which the slice's fields are read
// swapped.
constexpr uint32_t kFatMagic = 0xCAFEBABE;        // big-endian
constexpr uint32_t kMagic32 = 0xFEEDFACE;         // read in the little-endian order of the
constexpr uint32_t kMagic32Swapped = 0xCEFAEDFE;  // processor the programs were built for
constexpr uint32_t kMagic64 = 0xFEEDFACF;
constexpr uint32_t kMagic64Swapped = 0xCFFAEDFE;
constexpr uint32_t kCpuTypeX86 = 7;
constexpr uint32_t kCommandSegment32 = 1;
constexpr uint32_t kCommandSegment64 = 25;
constexpr uint32_t kCommandKindMask = 0x7FFFFFFF;  // the top bit marks commands a loader needs
constexpr size_t kFatHeaderSize = 8;
constexpr size_t kFatArchSize = 20;
constexpr size_t kLoadCommandSize = 8;
constexpr size_t kNameSize = 16;

// The records, field by field. Each knows its size and the offsets of the fields used.
struct MachHeader32 {
  static constexpr size_t kSize = 28;
  static constexpr size_t kCommandCount = 16;
};
struct MachHeader64 {
  static constexpr size_t kSize = 32;
  static constexpr size_t kCommandCount = 16;
};
// Offsets here count from the segment name, not from the start of the command: the section count
// sits 48 bytes into the command and is 40 here.
struct SegmentCommand32 {  // what follows the load command's 8 bytes
  static constexpr size_t kSize = 48;
  static constexpr size_t kSectionCount = 40;
};
struct SegmentCommand64 {
  static constexpr size_t kSize = 64;
  static constexpr size_t kSectionCount = 56;
};
// Section32 and Section64 share their member names, so one parser template serves both. ByteCount
// hides the difference in field width by returning 64 bits for either.
struct Section32 {
  static constexpr size_t kSize = 68;
  static constexpr size_t kByteCount = 36;
  static constexpr size_t kFileOffset = 40;
  static uint64_t ByteCount(const uint8_t* record, bool swapped) {
    return Field32(record + kByteCount, swapped);
  }
};
struct Section64 {
  static constexpr size_t kSize = 80;
  static constexpr size_t kByteCount = 40;  // 64-bit
  static constexpr size_t kFileOffset = 48;
  static uint64_t ByteCount(const uint8_t* record, bool swapped) {
    return Field64(record + kByteCount, swapped);
  }
};

// Names are compared over their 16 bytes, which need not end with a zero.
bool SameName(const uint8_t* field, const char* wanted) {
  // The comparison ends at a shared zero or after 16 bytes, so a name filling the whole field is
  // not read past its end. A wanted name longer than 16 characters matches on its first 16.
  return std::strncmp(reinterpret_cast<const char*>(field), wanted, kNameSize) == 0;
}

// A failed size query gives 0, and no load command fits in a file of 0 bytes, so the header parser
// then refuses the first command it meets.
uint64_t SizeOf(FILE* file) {
  uint64_t size = 0;
  return StreamSize(file, &size) ? size : 0;
}

}  // namespace

// There are three outcomes. False means the command is malformed or unreadable and the whole
// search ends; true with *found false means the caller should go on to the next command; true with
// *found set means the section was met. *offset and *size are written only in the last case, and
// *offset is the stored value, still relative to the slice.
template <class Segment, class Section>
bool SegmentParserTemplate<Segment, Section>::Parse(FILE* file, const char* segment,
                                                    const char* section, uint64_t* offset,
                                                    uint32_t* size, bool* found,
                                                    const MachLoadCommand& command,
                                                    bool swapped) const {
  *found = false;
  uint8_t record[Segment::kSize];
  // The size test comes first because the room computed below is an unsigned difference: a 32-bit
  // command of 40 bytes would give 40 - 8 - 48, which wraps to a huge number and would let any
  // section count through.
  if (command.size < kLoadCommandSize + Segment::kSize ||
      !ReadAt(file, command.start + kLoadCommandSize, record, sizeof record)) {
    ReportProblem("Unable to read segment header\n");
    return false;
  }
  if (!SameName(record, segment)) return true;
  const uint32_t sections = Field32(record + Segment::kSectionCount, swapped);
  // The sections follow the segment record inside the command.
  const uint64_t room = command.size - kLoadCommandSize - Segment::kSize;
  // Dividing the room avoids a product that could overflow. For a 32-bit command of 192 bytes the
  // room is 192 - 8 - 48 = 136, and 136 / 68 allows two sections; a count of three is refused
  // before any entry is read.
  if (sections > room / Section::kSize) {
    ReportProblem("Unable to read section header\n");
    return false;
  }
  const uint64_t first = command.start + kLoadCommandSize + Segment::kSize;
  for (uint32_t i = 0; i < sections; ++i) {
    uint8_t entry[Section::kSize];
    if (!ReadAt(file, first + uint64_t(i) * Section::kSize, entry, sizeof entry)) {
      ReportProblem("Unable to read section header\n");
      return false;
    }
    // A section entry carries its own name and, 16 bytes on, the name of its segment. Both must
    // match.
    if (!SameName(entry, section) || !SameName(entry + kNameSize, segment)) continue;
    const uint64_t bytes = Section::ByteCount(entry, swapped);
    // Refused rather than cut by the cast below, which would turn a size of 0x100000010 into 16.
    if (bytes > UINT32_MAX) {
      ReportProblem("Section %s/%s is too large\n", segment, section);
      return false;
    }
    *offset = Field32(entry + Section::kFileOffset, swapped);
    *size = static_cast<uint32_t>(bytes);
    *found = true;
    return true;
  }
  return true;
}

// Walks the load commands, which start right after the header and follow one another by their own
// sizes, and hands each segment command to the parser for its width. The first matching section
// ends the walk; reaching the last command without one is reported as a failure.
template <class Header>
bool HeaderParserTemplate<Header>::Parse(FILE* file, const char* segment, const char* section,
                                         uint64_t* offset, uint32_t* size, bool swapped,
                                         uint64_t sliceOffset) const {
  static const SegmentParserTemplate<SegmentCommand32, Section32> kSegment32;
  static const SegmentParserTemplate<SegmentCommand64, Section64> kSegment64;
  uint8_t header[Header::kSize];
  if (!ReadAt(file, sliceOffset, header, sizeof header)) {
    ReportProblem("Unable to read Mach header\n");
    return false;
  }
  const uint64_t fileSize = SizeOf(file);
  const uint32_t commands = Field32(header + Header::kCommandCount, swapped);
  uint64_t start = sliceOffset + Header::kSize;
  for (uint32_t i = 0; i < commands; ++i) {
    uint8_t bytes[kLoadCommandSize];
    if (!ReadAt(file, start, bytes, sizeof bytes)) {
      ReportProblem("Unable to read command header\n");
      return false;
    }
    MachLoadCommand command;
    // Clearing the top bit lets a command stored as 0x80000019 count as 25, a 64-bit segment.
    command.command = Field32(bytes, swapped) & kCommandKindMask;
    command.size = Field32(bytes + 4, swapped);
    command.start = start;
    // A command smaller than its own header would be met again and again.
    if (command.size < kLoadCommandSize || !Inside(start, command.size, fileSize)) {
      ReportProblem("Unable to read command header\n");
      return false;
    }
    const SegmentParser* parser = nullptr;
    if (command.command == kCommandSegment32) parser = &kSegment32;
    if (command.command == kCommandSegment64) parser = &kSegment64;
    if (parser != nullptr) {
      bool found = false;
      if (!parser->Parse(file, segment, section, offset, size, &found, command, swapped))
        return false;
      if (found) return true;
    }
    // The checks above make the step at least 8 bytes and keep the command inside the file, so the
    // walk moves forward and cannot wrap.
    start += command.size;
  }
  ReportProblem("Couldn't find requested segment/section %s/%s\n", segment, section);
  return false;
}

// Picks the slice to read, chooses the parser by its magic, and turns the slice-relative offset
// into a file offset. *offset and *size are written only on success, after the range was checked
// against the file.
bool FindMachOSection(FILE* file, const char* segment, const char* section, uint64_t* offset,
                      uint32_t* size) {
  uint8_t magic[4];
  uint64_t fileSize = 0;
  if (file == nullptr || !StreamSize(file, &fileSize) || !ReadAt(file, 0, magic, 4)) {
    ReportProblem("Unable to read Mach magic value\n");
    return false;
  }
  uint64_t sliceOffset = 0;
  // Fields of the universal header and its entries are read big-endian whatever the byte order of
  // the slices. A file without this magic is one slice starting at 0.
  if (Field32(magic, true) == kFatMagic) {
    uint8_t header[kFatHeaderSize];
    if (!ReadAt(file, 0, header, sizeof header)) {
      ReportProblem("Unable to read universal binary header\n");
      return false;
    }
    const uint32_t architectures = Field32(header + 4, true);
    if (architectures == 0) {
      ReportProblem("Universal binary has no architectures\n");
      return false;
    }
    // The product is made in 64 bits: 214748365 entries of 20 bytes would wrap to 4 in 32 bits and
    // pass the check.
    if (!Inside(kFatHeaderSize, uint64_t(architectures) * kFatArchSize, fileSize)) {
      ReportProblem("Unable to read fat architecture headers\n");
      return false;
    }
    uint64_t firstOffset = 0;
    uint64_t intelOffset = 0;
    bool haveIntel = false;
    for (uint32_t i = 0; i < architectures; ++i) {
      uint8_t entry[kFatArchSize];
      if (!ReadAt(file, kFatHeaderSize + uint64_t(i) * kFatArchSize, entry, sizeof entry)) {
        ReportProblem("Unable to read fat architecture headers\n");
        return false;
      }
      const uint64_t at = Field32(entry + 8, true);
      if (i == 0) firstOffset = at;
      // Only the exact value 7 matches, so a 64-bit x86 entry, 0x01000007, does not. The loop runs
      // on after a match, so the last matching entry wins; without one, the first entry's slice is
      // used.
      if (Field32(entry, true) == kCpuTypeX86) {
        intelOffset = at;
        haveIntel = true;
      }
    }
    sliceOffset = haveIntel ? intelOffset : firstOffset;
  }
  if (!ReadAt(file, sliceOffset, magic, 4)) {
    ReportProblem("Unable to read Mach magic\n");
    return false;
  }
  static const HeaderParserTemplate<MachHeader32> kHeader32;
  static const HeaderParserTemplate<MachHeader64> kHeader64;
  const HeaderParser* parser = nullptr;
  bool swapped = false;
  switch (Field32(magic, false)) {
    case kMagic32Swapped:
      swapped = true;
      [[fallthrough]];
    case kMagic32:
      parser = &kHeader32;
      break;
    case kMagic64Swapped:
      swapped = true;
      [[fallthrough]];
    case kMagic64:
      parser = &kHeader64;
      break;
    // A slice that itself begins with the universal magic also ends here, so such headers are not
    // followed into one another.
    default:
      return false;
  }
  uint64_t found = 0;
  uint32_t length = 0;
  if (!parser->Parse(file, segment, section, &found, &length, swapped, sliceOffset)) return false;
  // Both offsets come from 32-bit fields, so their 64-bit sum cannot wrap.
  if (!Inside(sliceOffset + found, length, fileSize)) {
    ReportProblem("Section %s/%s lies past the end of the file\n", segment, section);
    return false;
  }
  *offset = sliceOffset + found;
  *size = length;
  return true;
}

namespace Version::Internal {

// The text of the section's bytes: trailing zeros dropped, then up to the first zero.
bool AppendSectionText(std::string& out, FILE* file, uint64_t offset, uint32_t size) {
  // The buffer takes the section's full size, so callers should have checked the range against the
  // file first, as FindMachOSection does. Section bytes "ab", zero, "cd" append just "ab".
  std::string bytes(size, '\0');
  if (!ReadAt(file, offset, bytes.data(), size)) return false;
  out.append(bytes.c_str());
  return true;
}

}  // namespace Version::Internal

// Text is appended, so what `out` already holds stays in front of it, and a failed search or read
// leaves it unchanged.
bool ReadMachOSection(std::string& out, FILE* file, const char* segment, const char* section) {
  uint64_t offset = 0;
  uint32_t size = 0;
  return FindMachOSection(file, segment, section, &offset, &size) &&
         Version::Internal::AppendSectionText(out, file, offset, size);
}
