// Finding a named section in an executable and reading its bytes as text: the maker's programs
// carry their component XML in the section "__TEXT" / "QUILLMARCOMPONENT".
//
// Formats, read field by field with their own widths and byte order (never through a system
// header): Mach-O, thin or universal ("fat"), 32-bit or 64-bit, in either byte order; and ELF,
// 32-bit or 64-bit, in either byte order, the executables of this platform, where the section is
// found by its name alone (ELF has no segment names). The layouts are noted in
// ExecutableFormat.md.
//
// The file is outside input: every count, size and offset read from it is checked against the
// file's size before it is used, so a damaged file gives false and one problem report
// (shared/System/Report.h; standard error unless the program installs its own sink), never a
// read outside the file. The functions read with seek and read calls only, on a stream the caller
// opened ("rb"); they keep no state and may run on any thread, one stream each.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The section's offset (counted from the start of the file, a universal header included) and
// size. Mach-O section names are compared over their 16 bytes: "QUILLMARCOMPONEN" answers for
// "QUILLMARCOMPONENT".
bool FindMachOSection(FILE* file, const char* segment, const char* section, uint64_t* offset,
                      uint32_t* size);
// Appends the section's text to `out`: its bytes less trailing zero bytes, up to the first zero
// byte. True when the section was found and read whole.
bool ReadMachOSection(std::string& out, FILE* file, const char* segment, const char* section);

// The same for an ELF file: the section of that name (compared whole).
bool FindElfSection(FILE* file, const char* section, uint64_t* offset, uint32_t* size);

// ReadMachOSection or its ELF form, chosen by the file's first bytes.
bool ReadExecutableSection(std::string& out, FILE* file, const char* segment, const char* section);

// The parsers of the two Mach-O widths, chosen by the slice's magic number.
class HeaderParser {
 public:
  virtual ~HeaderParser() = default;
  // Walks the load commands of the slice at `sliceOffset`; true when a segment held the section
  // (its offset then counted from the slice).
  virtual bool Parse(FILE* file, const char* segment, const char* section, uint64_t* offset,
                     uint32_t* size, bool swapped, uint64_t sliceOffset) const = 0;
};

template <class Header>
class HeaderParserTemplate final : public HeaderParser {
 public:
  bool Parse(FILE* file, const char* segment, const char* section, uint64_t* offset, uint32_t* size,
             bool swapped, uint64_t sliceOffset) const override;
};

// One load command of a Mach-O header: its kind, its size, and where it starts in the file.
struct MachLoadCommand {
  uint32_t command = 0;
  uint32_t size = 0;
  uint64_t start = 0;
};

class SegmentParser {
 public:
  virtual ~SegmentParser() = default;
  // False only when the segment's records cannot be read (or do not fit the command); `found`
  // tells whether this segment held the section.
  virtual bool Parse(FILE* file, const char* segment, const char* section, uint64_t* offset,
                     uint32_t* size, bool* found, const MachLoadCommand& command,
                     bool swapped) const = 0;
};

template <class Segment, class Section>
class SegmentParserTemplate final : public SegmentParser {
 public:
  bool Parse(FILE* file, const char* segment, const char* section, uint64_t* offset, uint32_t* size,
             bool* found, const MachLoadCommand& command, bool swapped) const override;
};
