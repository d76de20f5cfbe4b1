// Executables written byte by byte for the section reader's tests and fuzz seeds: thin and
// universal Mach-O files of both widths and byte orders, and ELF files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Version::Testing {

// Appends fields of fixed width in one byte order.
class Bytes {
 public:
  explicit Bytes(bool bigEndian) : m_big(bigEndian) {}
  Bytes& U8(uint8_t value) {
    m_data += static_cast<char>(value);
    return *this;
  }
  Bytes& U16(uint16_t value) { return Field(value, 2); }
  Bytes& U32(uint32_t value) { return Field(value, 4); }
  Bytes& U64(uint64_t value) { return Field(value, 8); }
  // A name field of `width` bytes, zero-filled (not terminated when the name fills it).
  Bytes& Name(const std::string& name, size_t width = 16) {
    m_data += name.substr(0, width);
    m_data.append(width - std::min(width, name.size()), '\0');
    return *this;
  }
  Bytes& Raw(const std::string& bytes) {
    m_data += bytes;
    return *this;
  }
  Bytes& PadTo(size_t size) {
    if (m_data.size() < size) m_data.append(size - m_data.size(), '\0');
    return *this;
  }
  const std::string& Data() const { return m_data; }
  size_t Size() const { return m_data.size(); }

 private:
  Bytes& Field(uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
      const int shift = 8 * (m_big ? width - 1 - i : i);
      m_data += static_cast<char>((value >> shift) & 0xFF);
    }
    return *this;
  }

  bool m_big;
  std::string m_data;
};

struct MachSection {
  std::string section;
  std::string segment;
  std::string contents;
};

// A thin Mach-O file: a header, one command that is no segment, then one segment command named
// `segment` holding the sections, whose contents follow the commands. `sizeBias` is added to
// every section's stated size (to state one past the file's end).
inline std::string MachO(bool wide, bool bigEndian, const std::string& segment,
                         const std::vector<MachSection>& sections, uint32_t sizeBias = 0) {
  const size_t headerSize = wide ? 32 : 28;
  const size_t segmentSize = wide ? 64 : 48;
  const size_t sectionSize = wide ? 80 : 68;
  const uint32_t otherCommandSize = 24;
  const uint32_t segmentCommandSize =
      static_cast<uint32_t>(8 + segmentSize + sections.size() * sectionSize);
  size_t dataAt = headerSize + otherCommandSize + segmentCommandSize;
  Bytes file(bigEndian);
  // A big-endian file's magic reads as the swapped number in little-endian order.
  file.U32(wide ? 0xFEEDFACF : 0xFEEDFACE).U32(7).U32(3).U32(2).U32(2);
  file.U32(otherCommandSize + segmentCommandSize).U32(0);
  if (wide) file.U32(0);
  file.U32(0x1B).U32(otherCommandSize).Name("uuid-uuid-uuid");  // a command that is no segment
  file.U32(wide ? 25 : 1).U32(segmentCommandSize).Name(segment);
  if (wide) {
    file.U64(0).U64(0).U64(0).U64(0);
  } else {
    file.U32(0).U32(0).U32(0).U32(0);
  }
  file.U32(7).U32(5).U32(static_cast<uint32_t>(sections.size())).U32(0);
  std::string data;
  for (const MachSection& s : sections) {
    file.Name(s.section).Name(s.segment);
    const uint32_t size = static_cast<uint32_t>(s.contents.size()) + sizeBias;
    if (wide) {
      file.U64(0).U64(size).U32(static_cast<uint32_t>(dataAt + data.size()));
      file.U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
    } else {
      file.U32(0).U32(size).U32(static_cast<uint32_t>(dataAt + data.size()));
      file.U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
    }
    data += s.contents;
  }
  return file.Raw(data).Data();
}

struct Slice {
  uint32_t cpuType;
  std::string file;
};

// A universal file: its header and entries (big-endian), then each slice at a 4096-byte step.
inline std::string Universal(const std::vector<Slice>& slices) {
  Bytes file(true);
  file.U32(0xCAFEBABE).U32(static_cast<uint32_t>(slices.size()));
  size_t at = 4096;
  for (const Slice& slice : slices) {
    file.U32(slice.cpuType).U32(3).U32(static_cast<uint32_t>(at));
    file.U32(static_cast<uint32_t>(slice.file.size())).U32(12);
    at += (slice.file.size() + 4095) / 4096 * 4096;
  }
  at = 4096;
  for (const Slice& slice : slices) {
    file.PadTo(at).Raw(slice.file);
    at += (slice.file.size() + 4095) / 4096 * 4096;
  }
  return file.Data();
}

// An ELF file: the header, a names' section and one section per (name, contents), the contents
// after the header, then the section table.
inline std::string Elf(bool wide, bool bigEndian,
                       const std::vector<std::pair<std::string, std::string>>& sections) {
  const size_t headerSize = wide ? 64 : 52;
  const size_t entrySize = wide ? 64 : 40;
  std::string names(1, '\0');
  std::vector<uint32_t> nameAt;
  for (const auto& s : sections) {
    nameAt.push_back(static_cast<uint32_t>(names.size()));
    names += s.first + '\0';
  }
  const uint32_t namesName = static_cast<uint32_t>(names.size());
  names += std::string(".shstrtab") + '\0';
  std::string data = names;
  std::vector<uint64_t> dataAt;
  for (const auto& s : sections) {
    dataAt.push_back(headerSize + data.size());
    data += s.second;
  }
  const uint64_t table = headerSize + data.size();
  const uint16_t count = static_cast<uint16_t>(sections.size() + 2);
  Bytes file(bigEndian);
  file.U8(0x7F).Raw("ELF").U8(wide ? 2 : 1).U8(bigEndian ? 2 : 1).U8(1).PadTo(16);
  file.U16(2).U16(wide ? 62 : 3).U32(1);
  if (wide) {
    file.U64(0).U64(0).U64(table);
  } else {
    file.U32(0).U32(0).U32(static_cast<uint32_t>(table));
  }
  file.U32(0).U16(static_cast<uint16_t>(headerSize)).U16(0).U16(0);
  file.U16(static_cast<uint16_t>(entrySize)).U16(count).U16(1);
  file.Raw(data);
  auto entry = [&](uint32_t name, uint32_t type, uint64_t offset, uint64_t size) {
    file.U32(name).U32(type);
    if (wide) {
      file.U64(0).U64(0).U64(offset).U64(size).U32(0).U32(0).U64(1).U64(0);
    } else {
      file.U32(0).U32(0).U32(static_cast<uint32_t>(offset)).U32(static_cast<uint32_t>(size));
      file.U32(0).U32(0).U32(1).U32(0);
    }
  };
  entry(0, 0, 0, 0);
  entry(namesName, 3, headerSize, names.size());
  for (size_t i = 0; i < sections.size(); ++i)
    entry(nameAt[i], 1, dataAt[i], sections[i].second.size());
  return file.Data();
}

}  // namespace Version::Testing
