// The executable section reader on executables written byte by byte: universal files and their
// slices, both widths and byte orders, name rules, damaged files refused with their reports, and
// ELF files, this test program itself among them.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "shared/Components/ExecutableSection.h"
#include "shared/Components/tests/ExecutableBuilder.h"
#include "shared/System/Report.h"

namespace Version {
namespace {

using Testing::Elf;
using Testing::MachO;
using Testing::MachSection;
using Testing::Universal;

// Reports gather here because the sink lambda captures nothing and can only reach a global.
std::string g_problems;

// unique_ptr calls its deleter only for a pointer that is not null, so a stream that failed to
// open never reaches fclose.
struct Closer {
  void operator()(FILE* file) const { fclose(file); }
};

// Collects the reader's reports during each test and offers a short way from a file's bytes to the
// section's text.
class ExecutableSection : public ::testing::Test {
 protected:
  void SetUp() override {
    g_problems.clear();
    Quillmar::Util::SetProblemSink([](const char* line) { g_problems += line; });
  }
  // Takes the sink away again, so reports made after the test no longer land in g_problems.
  void TearDown() override { Quillmar::Util::SetProblemSink(nullptr); }

  // The file's bytes as a stream, as fopen(..., "rb") gives one.
  std::unique_ptr<FILE, Closer> Stream(const std::string& bytes) {
    // fmemopen reads from the buffer it is given, so the bytes must outlive the stream. Each call
    // replaces them, which means that a stream handed out earlier must not be read after the next
    // call.
    m_bytes = bytes;
    return std::unique_ptr<FILE, Closer>(fmemopen(m_bytes.data(), m_bytes.size(), "rb"));
  }
  // The section's text, or "<none>".
  std::string Text(const std::string& bytes, const char* segment = "__TEXT",
                   const char* section = "QUILLMARCOMPONENT") {
    auto file = Stream(bytes);
    // The reader appends to the string. The five characters put in first prove it, and substr(5)
    // removes exactly those from the result.
    std::string text = "seen:";
    if (!ReadExecutableSection(text, file.get(), segment, section)) return "<none>";
    return text.substr(5);
  }

  std::string m_bytes;
};

// The second entry has the right section name in the wrong segment and comes first, so a search by
// section name alone would return it. The third holds 12 characters and three zeros; its length of
// 15 is given because the literal would otherwise end at the first zero.
const std::vector<MachSection> kSections = {
    {"__text", "__TEXT", "code"},
    {"QUILLMARCOMPONENT", "__DATA", "<wrong segment/>"},
    {"QUILLMARCOMPONENT", "__TEXT", std::string("<component/>\0\0\0", 15)},
};

TEST_F(ExecutableSection, ThinFilesOfBothWidthsAndByteOrders) {
  // Runs 32-bit and 64-bit headers in both byte orders; the trace shows the pair as two digits,
  // such as 01 for a narrow big-endian file.
  for (bool wide : {false, true}) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(std::to_string(wide) + std::to_string(big));
      const std::string file = MachO(wide, big, "__TEXT", kSections);
      auto stream = Stream(file);
      uint64_t offset = 0;
      uint32_t size = 0;
      ASSERT_TRUE(FindMachOSection(stream.get(), "__TEXT", "QUILLMARCOMPONENT", &offset, &size));
      // The finder gives the stored size with its three zeros, 15, whereas the text read below is
      // cut to 12 characters.
      EXPECT_EQ(size, 15u);
      EXPECT_EQ(file.substr(offset, 12), "<component/>");
      // Trailing zeros dropped; the text is appended to what the string held.
      EXPECT_EQ(Text(file), "<component/>");
    }
  }
  // The same offset and size in both byte orders.
  uint64_t little = 0, big = 0;
  uint32_t size = 0;
  // Each stream is searched before the next one replaces the shared bytes, so a is done with when
  // b is made.
  auto a = Stream(MachO(false, false, "__TEXT", kSections));
  ASSERT_TRUE(FindMachOSection(a.get(), "__TEXT", "QUILLMARCOMPONENT", &little, &size));
  auto b = Stream(MachO(false, true, "__TEXT", kSections));
  ASSERT_TRUE(FindMachOSection(b.get(), "__TEXT", "QUILLMARCOMPONENT", &big, &size));
  EXPECT_EQ(little, big);
  EXPECT_EQ(g_problems, "");
}

TEST_F(ExecutableSection, UniversalFilesAreReadFromTheirIntelSlice) {
  const std::string ppc = MachO(false, true, "__TEXT", {{"QUILLMARCOMPONENT", "__TEXT", "ppc"}});
  const std::string intel =
      MachO(false, false, "__TEXT", {{"QUILLMARCOMPONENT", "__TEXT", "intel"}});
  const std::string intel64 =
      MachO(true, false, "__TEXT", {{"QUILLMARCOMPONENT", "__TEXT", "intel64"}});
  // A slice is chosen by the CPU number in the universal header, not by what it contains: here 7
  // wins over 18 although it comes second.
  const std::string both = Universal({{18, ppc}, {7, intel}});
  EXPECT_EQ(Text(both), "intel");
  auto stream = Stream(both);
  uint64_t offset = 0;
  uint32_t size = 0;
  ASSERT_TRUE(FindMachOSection(stream.get(), "__TEXT", "QUILLMARCOMPONENT", &offset, &size));
  // The section's 5 bytes end the thin file, so they start at intel.size() - 5 within it. The
  // result counts from the start of the whole file, where the second slice begins at 8192.
  EXPECT_EQ(offset, 8192u + (intel.size() - 5));  // the slice's offset plus the section's
  EXPECT_EQ(Text(Universal({{18, ppc}, {18, intel}})), "ppc");     // no Intel: the first
  EXPECT_EQ(Text(Universal({{0x01000007, intel64}})), "intel64");  // a 64-bit slice alone
  EXPECT_EQ(Text(Universal({{7, ppc}, {7, intel}})), "intel");     // the last Intel one
}

TEST_F(ExecutableSection, NamesCompareOverTheirSixteenBytes) {
  // The name has 17 letters and the field holds 16, so the last T is lost and no zero ends the
  // name. The full name is then nowhere in the file, yet asking for it must still match.
  const std::string cut =
      MachO(false, false, "__TEXT", {{"QUILLMARCOMPONENT", "__TEXT", "cut"}});  // 16 written
  EXPECT_EQ(cut.find("QUILLMARCOMPONENT"), std::string::npos);
  EXPECT_EQ(Text(cut), "cut");
  // The segment command and the section's own segment field must both name the segment. This case
  // breaks the second and the __DATA file below breaks the first.
  EXPECT_EQ(Text(MachO(false, false, "__TEXT", {{"QUILLMARCOMPONENT", "__DATA", "x"}})), "<none>");
  EXPECT_EQ(g_problems, "Couldn't find requested segment/section __TEXT/QUILLMARCOMPONENT\n");
  // Reports add up in the string, so it is emptied before the next exact comparison.
  g_problems.clear();
  EXPECT_EQ(Text(MachO(false, false, "__DATA", {{"QUILLMARCOMPONENT", "__TEXT", "x"}})), "<none>");
  EXPECT_EQ(g_problems, "Couldn't find requested segment/section __TEXT/QUILLMARCOMPONENT\n");
  EXPECT_EQ(Text(MachO(false, false, "__TEXT", {{"QUILLMARCOMPONENT", "__TEXT", ""}})), "");
  EXPECT_EQ(Text(MachO(false, false, "__TEXT",
                       {{"QUILLMARCOMPONENT", "__TEXT", std::string("\0\0\0", 3)}})),
            "");
}

// Patches a 32-bit field of a little-endian file.
std::string Patched(std::string file, size_t at, uint32_t value) {
  // Writes the low byte first: 1000, which is 0x3E8, becomes E8 03 00 00. The field must lie
  // inside the file already, as nothing here extends it.
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return file;
}

TEST_F(ExecutableSection, DamagedFilesAreRefusedWithTheirReport) {
  const std::string good = MachO(false, false, "__TEXT", kSections);
  // Offsets into the 32-bit file: a header of 28 bytes, a first command of 24, then the segment
  // command, whose 8 + 48 bytes come before its sections of 68 bytes each. A change to the
  // builder's layout must be carried over here, or the patches hit other fields.
  const size_t commands = 28;
  const size_t segment = commands + 24;
  const size_t sections = segment + 8 + 48;
  struct Case {
    std::string file;
    std::string report;
  };
  // Damage moves inward, from the magic value through slices, header and commands to the section
  // data. At commands + 4 and segment + 4 lie command sizes, at segment + 8 + 40 the number of
  // sections, and at sections + 2 * 68 + 40 the third section's file offset.
  const Case cases[] = {
      {"", "Unable to read Mach magic value\n"},
      {"\xca\xfe\xba", "Unable to read Mach magic value\n"},
      {std::string("\xca\xfe\xba\xbe\0\0", 6), "Unable to read universal binary header\n"},
      {std::string("\xca\xfe\xba\xbe\0\0\0\0", 8), "Universal binary has no architectures\n"},
      {std::string("\xca\xfe\xba\xbe\xff\xff\xff\xff", 8) + std::string(40, '\0'),
       "Unable to read fat architecture headers\n"},
      {Universal({{7, good}}).substr(0, 100), "Unable to read Mach magic\n"},
      {good.substr(0, 20), "Unable to read Mach header\n"},
      // More commands than bytes, none with the section.
      {Patched(MachO(false, false, "__DATA", kSections), 16, 1000),
       "Unable to read command header\n"},
      {Patched(good, commands + 4, 0), "Unable to read command header\n"},  // a size of 0
      {Patched(good, commands + 4, 0x7FFFFFF0), "Unable to read command header\n"},
      {Patched(good, segment + 4, 20), "Unable to read segment header\n"},
      {Patched(good, segment + 8 + 40, 0x10000000), "Unable to read section header\n"},
      {MachO(false, false, "__TEXT", kSections, 1), "lies past the end of the file\n"},
      {Patched(good, sections + 2 * 68 + 40, 0xFFFFFFF0), "lies past the end of the file\n"},
  };
  for (const Case& c : cases) {
    g_problems.clear();
    EXPECT_EQ(Text(c.file), "<none>") << c.report;
    // Searched for as a part, since some cases list only the end of their report.
    EXPECT_NE(g_problems.find(c.report), std::string::npos) << g_problems;
    // The first line break must also be the last character, so each damaged file gives one report
    // and no more.
    EXPECT_EQ(g_problems.find('\n'), g_problems.size() - 1) << g_problems;
  }
  g_problems.clear();
  EXPECT_EQ(Text("#!/bin/sh\necho not an executable\n"), "<none>");
  EXPECT_EQ(g_problems, "");  // another magic: no report
}

TEST_F(ExecutableSection, ElfFilesFindTheSectionByName) {
  // ELF names have no 16-byte limit and are compared whole. The name cut to 16 letters, which
  // would match in a Mach-O file, must be passed over here.
  const std::vector<std::pair<std::string, std::string>> sections = {
      {".text", "code"},
      {"QUILLMARCOMPONEN", "<cut/>"},
      {"QUILLMARCOMPONENT", std::string("<component/>\0", 13)}};
  for (bool wide : {false, true}) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(std::to_string(wide) + std::to_string(big));
      EXPECT_EQ(Text(Elf(wide, big, sections)), "<component/>");
    }
  }
  g_problems.clear();
  EXPECT_EQ(Text(Elf(true, false, {{".text", "code"}})), "<none>");
  EXPECT_EQ(g_problems, "Couldn't find requested section QUILLMARCOMPONENT\n");

  std::string damaged = Elf(true, false, sections);
  // In a 64-bit ELF header, bytes 40 to 47 hold the offset of the section table.
  for (int i = 0; i < 8; ++i) damaged[40 + i] = '\x7f';  // the section table far past the end
  g_problems.clear();
  EXPECT_EQ(Text(damaged), "<none>");
  EXPECT_EQ(g_problems, "Unable to read section headers\n");
  // Thirty bytes are fewer than the 64 of this header, so the file is refused before any section
  // is looked for.
  EXPECT_EQ(Text(Elf(true, false, sections).substr(0, 30)), "<none>");
}

// This program carries a component section too, as programs built here do.
__attribute__((section("QUILLMARCOMPONENT"), used)) const char kOwnComponent[] =
    "<components><component><product>Qor</product><name>Test</name>"
    "<version>1.2.3.4</version></component></components>";

TEST_F(ExecutableSection, ProgramsBuiltHereAreFoundToo) {
  // On Linux this path opens the running program itself, so the reader meets a file made by the
  // real linker and not by the builder.
  std::unique_ptr<FILE, Closer> self(fopen("/proc/self/exe", "rb"));
  ASSERT_NE(self, nullptr);
  std::string text;
  ASSERT_TRUE(ReadExecutableSection(text, self.get(), "__TEXT", "QUILLMARCOMPONENT")) << g_problems;
  // The array's closing zero is part of the section; the reader drops it, so the text equals the
  // plain string.
  EXPECT_EQ(text, kOwnComponent);
}

}  // namespace
}  // namespace Version
