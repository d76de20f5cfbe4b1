// Round trips through the writer with every compression list an archive may carry, and a
// version-3 archive changed again and again, read through its extended and its classic tables.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/tests/WriteFixture.h"

namespace {

namespace K = Quillmar::Kavex;
using KavexFixture::Bytes;
using KavexFixture::Content;
using KavexFixture::WriteTest;

// Contents of three kinds: text that packs, runs of zeros with a few bytes set, and noise.
Bytes Sample(int kind, size_t size, uint32_t seed) {
  if (kind == 0) return Content(size, seed);
  Bytes b(size, 0);
  std::mt19937 random(seed);
  if (kind == 1) {
    for (size_t i = 0; i < size; i += 997) b[i] = static_cast<uint8_t>(random());
  } else {
    for (uint8_t& byte : b) byte = static_cast<uint8_t>(random());
  }
  return b;
}

TEST_F(WriteTest, EveryCompressionListRoundTrips) {
  struct Case {
    const char* what;
    std::vector<uint8_t> list;  // {type, parameter} pairs
  } cases[] = {
      {"zlib", {2, 0}},
      {"zlib fastest", {2, 2}},
      {"bzip2", {16, 0}},
      {"LZMA", {18, 0}},
      {"zero runs", {32, 0}},
      {"zero runs then zlib", {34, 0}},
      {"zero runs then bzip2", {48, 0}},
      {"bzip2 or zlib", {16, 0, 2, 1}},
      {"zero runs, LZMA or zlib", {32, 0, 18, 0, 2, 0}},
      {"empty (zlib)", {}},
  };
  const struct {
    const char* name;
    int kind;
    size_t size;
    uint32_t flags;
  } files[] = {
      {"text.bin", 0, 16384 * 3 + 11, 0x200},
      {"zeros.bin", 1, 16384 * 2, 0x200},
      {"noise.bin", 2, 20000, 0x200},
      {"unit.bin", 0, 30000, 0x1000200},
      {"small.bin", 1, 700, 0x200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("list-") + std::to_string(&c - cases) + ".kvx";
    const uint64_t archive = Create(name);
    ASSERT_TRUE(KFileSetArchiveCompression(archive, static_cast<uint32_t>(c.list.size() / 2),
                                           c.list.data()));
    uint32_t seed = 1;
    for (const auto& f : files) {
      ASSERT_TRUE(Add(archive, f.name, Sample(f.kind, f.size, seed++), f.flags, 5000)) << f.name;
    }
    ASSERT_TRUE(KFileCloseArchive(archive));
    const KavexFixture::Decoded d = DecodeFile(name);
    ASSERT_TRUE(d.ok) << d.error;
    const uint64_t opened = Open(name);
    seed = 1;
    for (const auto& f : files) {
      SCOPED_TRACE(f.name);
      const Bytes expected = Sample(f.kind, f.size, seed++);
      EXPECT_EQ(ReadBack(opened, f.name), expected);
      const uint32_t index = d.Find(f.name);
      ASSERT_NE(index, 0xFFFFFFFFu);
      // Sparse sectors pack under every list.
      if (f.kind == 1 && f.size > 16384) {
        EXPECT_LT(d.blocks[index].storedSize, f.size / 4);
      }
    }
    KFileCloseArchive(opened);
  }
}

TEST_F(WriteTest, VersionThreeArchiveKeepsTakingFilesWhenReopenedForWriting) {
  K::KFileCreateParams settings;
  KFileInitCreateParams(&settings);
  settings.forceVersion3 = 1;
  settings.compressTables = 1;
  const uint64_t created = Create("v3.kvx", &settings);
  std::vector<std::pair<std::string, Bytes>> model;
  auto add = [&](uint64_t archive, int count, uint32_t flags) {
    for (int i = 0; i < count; ++i) {
      const std::string name = "dir\\f" + std::to_string(model.size());
      const Bytes bytes = Content(50 + 97 * model.size(), static_cast<uint32_t>(model.size()));
      ASSERT_TRUE(Add(archive, name, bytes, flags)) << name;
      model.emplace_back(name, bytes);
    }
  };
  add(created, 3, 0x200);
  ASSERT_TRUE(KFileCloseArchive(created));
  // Each round grows the archive past the widths its extended tables had: more entries for the
  // HET index, larger positions and sizes for the BET fields, another flag value.
  const struct {
    int files;
    uint32_t flags;
  } rounds[] = {{5, 0}, {40, 0x200}, {200, 0x10200}};
  for (const auto& round : rounds) {
    SCOPED_TRACE(model.size());
    const uint64_t writable = Open("v3.kvx", K::kOpenWritable);
    add(writable, round.files, round.flags);
    const Bytes replaced = Content(123, 99);
    ASSERT_TRUE(Add(writable, model[1].first, replaced, kCreateReplace));
    model[1].second = replaced;
    ASSERT_TRUE(KFileCloseArchive(writable));
    for (uint32_t flags : {uint32_t{K::kOpenExtendedTables}, 0u}) {
      SCOPED_TRACE(flags);
      const uint64_t opened = Open("v3.kvx", flags);
      for (const auto& [name, bytes] : model) EXPECT_EQ(ReadBack(opened, name), bytes) << name;
      KFileCloseArchive(opened);
    }
  }
  const KavexFixture::Decoded d = DecodeFile("v3.kvx");
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.version, 3);
  EXPECT_NE(KavexFixture::Get(d.file, 60, 8), 0u);  // a HET table
  EXPECT_NE(KavexFixture::Get(d.file, 52, 8), 0u);  // a BET table
}

}  // namespace
