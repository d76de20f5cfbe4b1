#include "platform/ImageSymbols.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

namespace Quillmar::Platform {

namespace {

constexpr uint32_t kSectionSymbols = 2;
constexpr uint32_t kSectionDynamicSymbols = 11;
constexpr uint16_t kSectionUndefined = 0;
constexpr uint16_t kSectionReserved = 0xff00;
constexpr uint8_t kTypeObject = 1;
constexpr uint8_t kTypeFunction = 2;
constexpr uint8_t kTypeIndirectFunction = 10;
constexpr size_t kMinimumFileSize = 4096;

// Fixed-width reads in the file's byte order, checked against the buffer.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size, bool bigEndian)
      : m_data(data), m_size(size), m_bigEndian(bigEndian) {}

  bool Fits(uint64_t offset, uint64_t length) const {
    return offset <= m_size && length <= m_size - offset;
  }
  uint64_t Read(uint64_t offset, int width, bool* ok) const {
    if (!Fits(offset, static_cast<uint64_t>(width))) {
      *ok = false;
      return 0;
    }
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
      const uint64_t byte = m_data[offset + (m_bigEndian ? i : width - 1 - i)];
      value = (value << 8) | byte;
    }
    return value;
  }
  const uint8_t* At(uint64_t offset) const { return m_data + offset; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  bool m_bigEndian;
};

// Field offsets and widths of the two classes.
struct Layout {
  int word;  // 4 or 8
  uint64_t sectionOffsetField, sectionEntrySizeField, sectionCountField;
  uint64_t sectionType, sectionOffset, sectionSize, sectionLink;
  uint64_t symbolSize, symbolName, symbolInfo, symbolSection, symbolValue;
};
constexpr Layout kLayout32 = {4, 32, 46, 48, 4, 16, 20, 24, 16, 0, 12, 14, 4};
constexpr Layout kLayout64 = {8, 40, 58, 60, 4, 24, 32, 40, 24, 0, 4, 6, 8};

struct Section {
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
};

bool ReadSection(const Reader& in, const Layout& layout, uint64_t table, uint64_t entrySize,
                 uint64_t index, Section* out) {
  bool ok = true;
  const uint64_t at = table + index * entrySize;
  out->type = static_cast<uint32_t>(in.Read(at + layout.sectionType, 4, &ok));
  out->offset = in.Read(at + layout.sectionOffset, layout.word, &ok);
  out->size = in.Read(at + layout.sectionSize, layout.word, &ok);
  out->link = static_cast<uint32_t>(in.Read(at + layout.sectionLink, 4, &ok));
  return ok && in.Fits(out->offset, out->size);
}

}  // namespace

bool ParseImageSymbols(const uint8_t* data, size_t size, SymbolVisitor visitor, void* context) {
  if (data == nullptr || visitor == nullptr || size < 64) return false;
  if (std::memcmp(data,
                  "\x7f"
                  "ELF",
                  4) != 0)
    return false;
  if ((data[4] != 1 && data[4] != 2) || (data[5] != 1 && data[5] != 2)) return false;
  const Layout& layout = data[4] == 1 ? kLayout32 : kLayout64;
  const Reader in(data, size, data[5] == 2);

  bool ok = true;
  const uint64_t table = in.Read(layout.sectionOffsetField, layout.word, &ok);
  const uint64_t entrySize = in.Read(layout.sectionEntrySizeField, 2, &ok);
  const uint64_t count = in.Read(layout.sectionCountField, 2, &ok);
  const uint64_t minimumEntry = layout.word == 4 ? 40 : 64;
  if (!ok || entrySize < minimumEntry || count == 0 || !in.Fits(table, entrySize * count)) {
    return false;
  }

  Section symbols;
  bool found = false;
  for (uint32_t wanted : {kSectionSymbols, kSectionDynamicSymbols}) {
    for (uint64_t i = 0; i < count && !found; ++i) {
      Section section;
      if (ReadSection(in, layout, table, entrySize, i, &section) && section.type == wanted) {
        symbols = section;
        found = true;
      }
    }
    if (found) break;
  }
  if (!found) return false;
  Section strings;
  if (symbols.link >= count || !ReadSection(in, layout, table, entrySize, symbols.link, &strings)) {
    return false;
  }

  for (uint64_t at = symbols.offset; at + layout.symbolSize <= symbols.offset + symbols.size;
       at += layout.symbolSize) {
    const uint64_t name = in.Read(at + layout.symbolName, 4, &ok);
    const uint8_t info = static_cast<uint8_t>(in.Read(at + layout.symbolInfo, 1, &ok));
    const uint16_t section = static_cast<uint16_t>(in.Read(at + layout.symbolSection, 2, &ok));
    const uint64_t value = in.Read(at + layout.symbolValue, layout.word, &ok);
    if (!ok) return false;
    const uint8_t type = info & 0x0f;
    if (type != kTypeObject && type != kTypeFunction && type != kTypeIndirectFunction) continue;
    if (section == kSectionUndefined || section >= kSectionReserved) continue;
    if (name == 0 || name >= strings.size) continue;
    const char* text = reinterpret_cast<const char*>(in.At(strings.offset + name));
    const size_t length = strnlen(text, strings.size - name);
    if (length == 0 || length == strings.size - name) continue;  // empty or not terminated
    visitor(context, text, length, value);
  }
  return true;
}

bool LoadImageSymbols(const char* path, SymbolVisitor visitor, void* context) {
  if (path == nullptr || path[0] == '\0') return false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size < static_cast<off_t>(kMinimumFileSize)) {
    close(fd);
    return false;
  }
  const size_t size = static_cast<size_t>(info.st_size);
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (mapped == MAP_FAILED) return false;
  const bool ok = ParseImageSymbols(static_cast<const uint8_t*>(mapped), size, visitor, context);
  munmap(mapped, size);
  return ok;
}

}  // namespace Quillmar::Platform
