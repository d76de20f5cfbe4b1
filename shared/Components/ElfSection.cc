// The ELF section reader (layouts in ExecutableFormat.md).
#include <cstring>
#include <string>

#include "shared/Components/ExecutableBytes.h"
#include "shared/Components/ExecutableSection.h"
#include "shared/System/Report.h"

using Quillmar::Util::ReportProblem;
using Version::Internal::Field16;
using Version::Internal::Field32;
using Version::Internal::Field64;
using Version::Internal::Inside;
using Version::Internal::ReadAt;
using Version::Internal::StreamSize;

namespace {

constexpr size_t kIdentSize = 16;
constexpr uint8_t kClass32 = 1;
constexpr uint8_t kClass64 = 2;
constexpr uint8_t kDataBigEndian = 2;
constexpr uint16_t kIndexInFirstSection = 0xFFFF;  // the names' index lies in section 0
constexpr uint32_t kTypeNoBits = 8;                // a section without bytes in the file

// Where the fields lie in each width.
struct Layout {
  size_t headerSize;
  size_t sectionTable;  // e_shoff
  size_t entrySize;     // e_shentsize
  size_t sectionCount;  // e_shnum; e_shstrndx follows
  size_t sectionSize;   // of one section header
  size_t type, offset, size, link;
  bool wide;  // 64-bit offsets and sizes
};
constexpr Layout kElf32{52, 32, 46, 48, 40, 4, 16, 20, 24, false};
constexpr Layout kElf64{64, 40, 58, 60, 64, 4, 24, 32, 40, true};

struct SectionHeader {
  uint32_t name = 0;
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
};

class ElfReader {
 public:
  ElfReader(FILE* file, uint64_t fileSize, const Layout& layout, bool bigEndian)
      : m_file(file), m_fileSize(fileSize), m_layout(layout), m_bigEndian(bigEndian) {}

  bool Find(const char* wanted, uint64_t* offset, uint32_t* size) {
    uint8_t header[64];
    if (!ReadAt(m_file, 0, header, m_layout.headerSize)) return Fail("Unable to read ELF header");
    m_table = Wide(header + m_layout.sectionTable);
    m_entrySize = Field16(header + m_layout.entrySize, m_bigEndian);
    uint64_t count = Field16(header + m_layout.sectionCount, m_bigEndian);
    uint32_t namesIndex = Field16(header + m_layout.sectionCount + 2, m_bigEndian);
    if (m_table == 0 || m_entrySize < m_layout.sectionSize)
      return Fail("ELF file has no section table");
    SectionHeader first;
    if (!Section(0, &first)) return false;
    if (count == 0) count = first.size;  // more sections than 16 bits count
    if (namesIndex == kIndexInFirstSection) namesIndex = first.link;
    if (count == 0 || !Inside(m_table, count * m_entrySize, m_fileSize) || count > m_fileSize)
      return Fail("Unable to read section headers");
    SectionHeader names;
    if (namesIndex >= count || !Section(namesIndex, &names) || names.type == kTypeNoBits ||
        !Inside(names.offset, names.size, m_fileSize))
      return Fail("Unable to read section names");
    std::string table(names.size, '\0');
    if (!ReadAt(m_file, names.offset, table.data(), table.size()))
      return Fail("Unable to read section names");
    const size_t length = std::strlen(wanted);
    for (uint64_t i = 1; i < count; ++i) {
      SectionHeader entry;
      if (!Section(i, &entry)) return false;
      if (entry.name >= table.size() ||
          table.compare(entry.name, length + 1, std::string(wanted, length + 1)) != 0)
        continue;
      const uint64_t bytes = entry.type == kTypeNoBits ? 0 : entry.size;
      if (bytes > UINT32_MAX || !Inside(entry.offset, bytes, m_fileSize)) {
        ReportProblem("Section %s lies past the end of the file\n", wanted);
        return false;
      }
      *offset = entry.offset;
      *size = static_cast<uint32_t>(bytes);
      return true;
    }
    ReportProblem("Couldn't find requested section %s\n", wanted);
    return false;
  }

 private:
  bool Fail(const char* message) {
    ReportProblem("%s\n", message);
    return false;
  }
  uint64_t Wide(const uint8_t* at) const {
    return m_layout.wide ? Field64(at, m_bigEndian) : Field32(at, m_bigEndian);
  }
  bool Section(uint64_t index, SectionHeader* out) {
    uint8_t entry[64];
    if (!Inside(m_table, (index + 1) * m_entrySize, m_fileSize) ||
        !ReadAt(m_file, m_table + index * m_entrySize, entry, m_layout.sectionSize))
      return Fail("Unable to read section headers");
    out->name = Field32(entry, m_bigEndian);
    out->type = Field32(entry + m_layout.type, m_bigEndian);
    out->offset = Wide(entry + m_layout.offset);
    out->size = Wide(entry + m_layout.size);
    out->link = Field32(entry + m_layout.link, m_bigEndian);
    return true;
  }

  FILE* m_file;
  uint64_t m_fileSize;
  const Layout& m_layout;
  bool m_bigEndian;
  uint64_t m_table = 0;
  uint64_t m_entrySize = 0;
};

bool IsElf(const uint8_t* ident) {
  return ident[0] == 0x7F && ident[1] == 'E' && ident[2] == 'L' && ident[3] == 'F';
}

}  // namespace

bool FindElfSection(FILE* file, const char* section, uint64_t* offset, uint32_t* size) {
  uint8_t ident[kIdentSize];
  uint64_t fileSize = 0;
  if (file == nullptr || section == nullptr || !StreamSize(file, &fileSize) ||
      !ReadAt(file, 0, ident, sizeof ident) || !IsElf(ident)) {
    ReportProblem("Unable to read ELF identification\n");
    return false;
  }
  if (ident[4] != kClass32 && ident[4] != kClass64) {
    ReportProblem("Unknown ELF class %d\n", ident[4]);
    return false;
  }
  ElfReader reader(file, fileSize, ident[4] == kClass64 ? kElf64 : kElf32,
                   ident[5] == kDataBigEndian);
  return reader.Find(section, offset, size);
}

bool ReadExecutableSection(std::string& out, FILE* file, const char* segment, const char* section) {
  uint8_t ident[4] = {};
  if (file != nullptr && ReadAt(file, 0, ident, sizeof ident) && IsElf(ident)) {
    uint64_t offset = 0;
    uint32_t size = 0;
    return FindElfSection(file, section, &offset, &size) &&
           Version::Internal::AppendSectionText(out, file, offset, size);
  }
  return ReadMachOSection(out, file, segment, section);
}
