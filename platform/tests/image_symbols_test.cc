/*
 * Feeds the symbol parser small images made in memory, both good and damaged, and then checks it
 * on the running test program. ImageBuilder lays out the bytes, and Parse gathers what the parser
 * reports into a map from name to value. The damaged images are made by overwriting single fields
 * of a good one, so each case has one cause of failure.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/ImageSymbols.h"
#include "platform/LoadedImages.h"

namespace Quillmar::Platform {
namespace {

// Builds a small 64-bit little-endian image byte by byte: a null section, a symbol table and
// its string table.
class ImageBuilder {
 public:
  // Goes into a 24-byte table entry with name at offset 0, type at 4, section at 6 and value at 8;
  // the other bytes stay zero.
  struct Symbol {
    uint32_t name;
    uint8_t type;
    uint16_t section;
    uint64_t value;
  };

  // The header starts at 0, the strings at 64, the symbols at 128 and three 64-byte section
  // headers at 512, 704 bytes in total. Nothing checks for overlap: the strings may take at most
  // 64 bytes and the symbols at most (512 - 128) / 24 = 16 entries.
  std::vector<uint8_t> Build(const std::string& strings, const std::vector<Symbol>& symbols) {
    std::vector<uint8_t> out(kSections + 3 * 64, 0);
    // The literal is split because "E" is a hex digit and would otherwise become part of the \x7f
    // escape.
    std::memcpy(out.data(),
                "\x7f"
                "ELF\x02\x01\x01",
                7);
    Put(out, 40, 8, sectionTable);
    Put(out, 58, 2, 64);  // entry size
    Put(out, 60, 2, sectionCount);
    std::memcpy(out.data() + kStrings, strings.data(), strings.size());
    for (size_t i = 0; i < symbols.size(); ++i) {
      const size_t at = kSymbols + 24 * i;
      Put(out, at, 4, symbols[i].name);
      out[at + 4] = symbols[i].type;
      Put(out, at + 6, 2, symbols[i].section);
      Put(out, at + 8, 8, symbols[i].value);
    }
    const size_t symtab = kSections + 64, strtab = kSections + 128;
    // Section type 2 is a symbol table and type 3, below, a string table; the link field holds the
    // section index of the string table that belongs to the symbols.
    Put(out, symtab + 4, 4, 2);
    Put(out, symtab + 24, 8, kSymbols);
    Put(out, symtab + 32, 8, 24 * symbols.size());
    Put(out, symtab + 40, 4, link);
    Put(out, strtab + 4, 4, 3);
    Put(out, strtab + 24, 8, kStrings);
    Put(out, strtab + 32, 8, strings.size());
    return out;
  }

  // Writes the lowest byte first: 64 in two bytes becomes 0x40, 0x00. The vector must already
  // reach to at + width.
  static void Put(std::vector<uint8_t>& out, size_t at, int width, uint64_t value) {
    for (int i = 0; i < width; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
  }

  uint64_t sectionTable = kSections;
  uint64_t sectionCount = 3;
  uint32_t link = 2;

 private:
  static constexpr size_t kStrings = 64;
  static constexpr size_t kSymbols = 128;
  static constexpr size_t kSections = 512;
};

// The parser takes a plain function pointer, so the map travels through the context argument. Of
// two symbols with the same name the later one wins.
std::map<std::string, uint64_t> Parse(const std::vector<uint8_t>& bytes, bool* ok) {
  std::map<std::string, uint64_t> found;
  *ok = ParseImageSymbols(
      bytes.data(), bytes.size(),
      [](void* context, const char* name, size_t length, uint64_t value) {
        (*static_cast<std::map<std::string, uint64_t>*>(context))[std::string(name, length)] =
            value;
      },
      &found);
  return found;
}

TEST(ImageSymbolsTest, VisitsDefinedFunctionsAndObjectsOnly) {
  ImageBuilder builder;
  // The explicit length keeps the embedded zeros and leaves out the literal's own terminator. The
  // names start at 1, 7, 12, 18 and 23, which are the offsets used below.
  const std::string strings("\0alpha\0beta\0undef\0file\0gamma", 28);  // gamma unended
  const auto bytes = builder.Build(strings, {
                                                {1, 2, 1, 0x400},     // function
                                                {7, 1, 1, 0x800},     // data object
                                                {12, 2, 0, 0},        // undefined
                                                {18, 4, 1, 0x10},     // a file symbol
                                                {23, 2, 1, 0x900},    // not terminated
                                                {999, 2, 1, 0x1000},  // name out of range
                                                {0, 2, 1, 0x1100},    // no name
                                            });
  bool ok = false;
  const auto found = Parse(bytes, &ok);
  EXPECT_TRUE(ok);
  // Entries that do not qualify are skipped one by one and do not fail the parse.
  EXPECT_EQ(found, (std::map<std::string, uint64_t>{{"alpha", 0x400}, {"beta", 0x800}}));
}

TEST(ImageSymbolsTest, RefusesTablesThatDoNotFit) {
  // The offsets refer to Build's layout: 512 + 64 is the symbol table's section header, with its
  // size at +32 and its link at +40. 900 sections would need 512 + 900 * 64 = 58112 bytes, and a
  // cut at 600 falls inside the section headers, which end at 704.
  struct Case {
    const char* what;
    void (*spoil)(ImageBuilder&, std::vector<uint8_t>&);
  };
  const Case cases[] = {
      {"bad magic", [](ImageBuilder&, std::vector<uint8_t>& b) { b[1] = 'X'; }},
      {"unknown class", [](ImageBuilder&, std::vector<uint8_t>& b) { b[4] = 7; }},
      {"section table past the end",
       [](ImageBuilder&, std::vector<uint8_t>& b) { ImageBuilder::Put(b, 40, 8, 1u << 30); }},
      {"too many sections",
       [](ImageBuilder&, std::vector<uint8_t>& b) { ImageBuilder::Put(b, 60, 2, 900); }},
      {"symbol table past the end",
       [](ImageBuilder&, std::vector<uint8_t>& b) {
         ImageBuilder::Put(b, 512 + 64 + 32, 8, ~0ull);
       }},
      {"string table link out of range",
       [](ImageBuilder&, std::vector<uint8_t>& b) { ImageBuilder::Put(b, 512 + 64 + 40, 4, 9); }},
      {"truncated", [](ImageBuilder&, std::vector<uint8_t>& b) { b.resize(600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder builder;
    auto bytes = builder.Build(std::string("\0alpha", 7), {{1, 2, 1, 0x400}});
    c.spoil(builder, bytes);
    // Starts as true so that the false expected below must come from the parser.
    bool ok = true;
    EXPECT_TRUE(Parse(bytes, &ok).empty());
    EXPECT_FALSE(ok);
  }
}

// Kept out of line so that it has a symbol and an address of its own to look up.
__attribute__((noinline)) int LocalFunctionForTest(int x) {
  return x + 1;
}

TEST(ImageSymbolsTest, ReadsTheRunningProgramAndItsImages) {
  static LoadedImage images[64];
  const size_t count = GetLoadedImages().List(images, 64);
  ASSERT_GE(count, 2u);
  const LoadedImage& self = images[0];
  EXPECT_NE(std::string(self.path).find("platform_tests"), std::string::npos) << self.path;
  EXPECT_NE(self.loadAddress, 0u);
  EXPECT_TRUE(self.hasIdentifier);

  struct Wanted {
    uint64_t value = 0;
  } wanted;
  ASSERT_TRUE(LoadImageSymbols(
      self.path,
      [](void* context, const char* name, size_t, uint64_t value) {
        // A substring search, because the table holds the mangled C++ name.
        if (std::strstr(name, "LocalFunctionForTest") != nullptr) {
          static_cast<Wanted*>(context)->value = value;
        }
      },
      &wanted));
  // The table holds the address as linked; adding the image's bias gives the address at run time.
  EXPECT_EQ(wanted.value + self.bias, reinterpret_cast<uintptr_t>(&LocalFunctionForTest));
  EXPECT_FALSE(LoadImageSymbols("/nonexistent/image", nullptr, nullptr));
}

}  // namespace
}  // namespace Quillmar::Platform
