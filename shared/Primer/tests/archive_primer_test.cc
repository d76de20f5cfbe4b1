// Primers applied to a streamed archive while streaming runs on a manifest that lists it: the
// blocks land in the archive's partial data file at their archive offsets, a damaged chunk is
// skipped and the rest written, and every fault of the primer or its destination says so in the
// log.
#include "shared/Primer/ArchivePrimer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/Packages/Streaming/ManifestInfo.h"
#include "archive/Packages/Streaming/StreamingFileLayer.h"
#include "archive/Packages/Streaming/StreamingStartup.h"
#include "core/System/File/File.h"
#include "core/System/File/FileStack.h"
#include "core/System/Hash/MD5.h"
#include "platform/Testing/TempFolder.h"

namespace Quillmar::Kavex {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Global because LogFunction is a plain function pointer and cannot carry an object. Tests that
// look at it clear it before each case.
std::vector<std::string> g_log;

// Stores one string per call, so a line the primer logs in two calls shows up as two elements.
// Text beyond 2047 characters would be cut.
void Record(const char* format, ...) {
  char line[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_log.emplace_back(line);
}

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes out(size);
  // The pattern repeats every 251 bytes, which does not divide the chunk size: byte i of the
  // second chunk differs from byte i of the first. A chunk stored at another chunk's offset
  // therefore shows in a comparison.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>((i * 31 + seed) % 251);
  return out;
}

// The inverse of the reader in the primer code: 7 at width 4 becomes 07 00 00 00.
void PutLE(Bytes& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::string Hex(const uint8_t* digest) {
  char text[33];
  // Each call writes two digits and a terminator, which the next call overwrites; the last
  // terminator lands in text[32].
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02X", digest[i]);
  return text;
}

Bytes Digest(const uint8_t* bytes, size_t size) {
  Bytes out(16);
  Util::MD5(out.data(), bytes, size);
  return out;
}

// A primer file built field by field.
struct Block {
  Bytes data;
  uint64_t archiveOffset;
};
struct BuiltPrimer {
  Bytes bytes;
  std::vector<uint64_t> dataAt;  // primer offset of each block's data
};

// Lays out a well-formed primer; tests damage or cut the result afterwards. The data part is
// collected first, because the entries need the primer offsets it yields.
BuiltPrimer BuildPrimer(const std::vector<Block>& blocks, uint32_t version) {
  // The header length depends on the block count alone, so offsets are known before the header is
  // written. Two blocks give 12 + 80 + 16 = 108; with 49152 and 5000 bytes of data they start at
  // 108 and 49308, the second behind the three chunk digests of the first.
  const size_t header = 12 + 40 * blocks.size() + 16;
  BuiltPrimer built;
  Bytes body;
  for (const Block& block : blocks) {
    built.dataAt.push_back(header + body.size());
    body.insert(body.end(), block.data.begin(), block.data.end());
    // An empty block adds no digest, matching the chunk loop of the primer, which does not run for
    // an amount of zero.
    for (size_t at = 0; at < block.data.size(); at += kPrimerChunkSize) {
      const size_t length = std::min<size_t>(kPrimerChunkSize, block.data.size() - at);
      const Bytes chunk = Digest(block.data.data() + at, length);
      body.insert(body.end(), chunk.begin(), chunk.end());
    }
  }
  Bytes& out = built.bytes;
  // ParseHeader accepts any value here; a test only checks that FirstWord gives it back.
  PutLE(out, 0x5052494D, 4);
  PutLE(out, version, 4);
  PutLE(out, blocks.size(), 4);
  for (size_t i = 0; i < blocks.size(); ++i) {
    PutLE(out, built.dataAt[i], 8);
    PutLE(out, blocks[i].data.size(), 8);
    const Bytes whole = Digest(blocks[i].data.data(), blocks[i].data.size());
    out.insert(out.end(), whole.begin(), whole.end());
    PutLE(out, blocks[i].archiveOffset, 8);
  }
  // Taken before its own 16 bytes are appended, so it covers just the words and the entries.
  const Bytes headerDigest = Digest(out.data(), out.size());
  out.insert(out.end(), headerDigest.begin(), headerDigest.end());
  out.insert(out.end(), body.begin(), body.end());
  return built;
}

constexpr uint32_t kVersion = 7;
// Six full chunks of 16384 bytes and a tail of 5000, so the archive ends in a partial chunk.
constexpr uint64_t kArchiveSize = 98304 + 5000;

// Gives each test a folder of its own with a manifest that lists one archive. Streaming is not
// started in SetUp: a test calls StartStreaming itself once its first files are written, or leaves
// it off.
class ArchivePrimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    File::ShutdownFileSystem();
    m_game = m_dir + "/game";
    ASSERT_EQ(mkdir(m_game.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((m_game + "/Data").c_str(), 0755), 0);
    // Nothing is fetched here: the server only has to be named.
    Write(m_dir + "/manifest.txt",
          "version=2\r\nserver=main\r\n\tlocation=http://127.0.0.1:9/\r\n"
          "serverpath=sp\r\n\tpath=files/\r\n"
          "file=Data/base.kvx\r\n\tname=base.kvx\r\n\tsize=" + std::to_string(kArchiveSize) +
              "\r\n\tfileversion=" + std::to_string(kVersion) + "\r\n\tpath=sp\r\n");
    // SetUp creates no file at this path; the archive is known through the manifest only.
    m_archive = m_game + "/Data/base.kvx";
    m_primer.SetLogCallback(&Record);
  }
  void TearDown() override {
    Streaming::ShutdownStreaming();
    Streaming::DropManifestInfo();
    File::ShutdownFileSystem();
  }

  static void Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  static void Write(const std::string& path, const Bytes& bytes) {
    Write(path, std::string(bytes.begin(), bytes.end()));
  }
  static Bytes Read(const std::string& path, size_t offset, size_t count) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    Bytes out(count);
    // The result is trimmed to what was really read, so a missing or short file gives fewer bytes
    // and fails a comparison instead of matching zeros.
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(count));
    out.resize(static_cast<size_t>(in.gcount()));
    return out;
  }
  // The streamed archive through the file interface, or null.
  File::Handle* OpenStreamed() {
    File::Handle* handle = nullptr;
    if (!File::Open(m_archive.c_str(), File::kModeRead | File::kModeExistingOnly, &handle)) {
      return nullptr;
    }
    // Without this, a plain file at the same path could pass for the streamed archive. The caller
    // closes the handle.
    EXPECT_TRUE(Streaming::IsStreamedHandle(handle));
    return handle;
  }
  // Uses the manifest that SetUp wrote and the game folder as root.
  bool StartStreaming() {
    return Streaming::InitializeStreaming((m_dir + "/manifest.txt").c_str(), m_game.c_str(),
                                          nullptr, nullptr);
  }

  Quillmar::Testing::TempFolder m_temp{"quillmar-primer"};
  // Initialised from m_temp, so it must stay declared after it.
  const std::string m_dir = m_temp.Path();
  std::string m_game;
  std::string m_archive;
  ArchivePrimer m_primer;
};

// Follows one damaged block through both levels of checking: its whole digest fails, then chunks
// one and three pass on their own digests and only the second is left out. The second block is
// intact and goes in as one piece.
TEST_F(ArchivePrimerTest, FlippedByteSkipsItsChunkAndTheRestIsWritten) {
  const Bytes tables = Pattern(3 * kPrimerChunkSize, 1);
  const Bytes header = Pattern(5000, 2);
  BuiltPrimer built = BuildPrimer({{tables, 0}, {header, 98304}}, kVersion);
  // 108 + 16384 + 100 = 16592. The header digest does not cover entry data, so the flip leaves the
  // header valid.
  const size_t flipped = built.dataAt[0] + kPrimerChunkSize + 100;  // in the second chunk
  built.bytes[flipped] ^= 0x01;
  const std::string primerPath = m_archive + ".primer";
  Write(primerPath, built.bytes);
  ASSERT_TRUE(StartStreaming());

  // No destination: the primer's path less ".primer".
  EXPECT_TRUE(m_primer.Extract(primerPath.c_str(), nullptr));
  EXPECT_EQ(m_primer.FirstWord(), 0x5052494Du);
  EXPECT_EQ(m_primer.StreamedFileVersion(), kVersion);

  // The log shows the digest found in the file first and the stored one second. The found ones are
  // computed over the damaged bytes, the stored ones below over the original pattern.
  Bytes damagedWhole(16), damagedChunk(16);
  Util::MD5(damagedWhole.data(), built.bytes.data() + built.dataAt[0], tables.size());
  Util::MD5(damagedChunk.data(), built.bytes.data() + built.dataAt[0] + kPrimerChunkSize,
            kPrimerChunkSize);
  const Bytes whole = Digest(tables.data(), tables.size());
  const Bytes chunk = Digest(tables.data() + kPrimerChunkSize, kPrimerChunkSize);
  const std::string at = std::to_string(built.dataAt[0]);
  const std::string chunkAt = std::to_string(built.dataAt[0] + kPrimerChunkSize);
  // The complete list is compared: the intact chunks and the second block must not log anything,
  // and a skipped chunk must not turn into a failure message.
  EXPECT_THAT(g_log,
              ElementsAre("Extracting archive metadata from primer (" + primerPath + ")\n",
                          "MD5 mismatch: data " + Hex(damagedWhole.data()) + ", check " +
                              Hex(whole.data()) + ".",
                          " Failed at PrimerOffset " + at + ", ArchiveOffset 0, Amount 49152\n",
                          "MD5 mismatch: data " + Hex(damagedChunk.data()) + ", check " +
                              Hex(chunk.data()) + ".",
                          " Failed at PrimerOffset " + chunkAt +
                              ", ArchiveOffset 16384, amount 16384\n"));

  // The chunk with the flipped byte is still missing; the other blocks are local, also for
  // the archive opened again.
  File::Handle* handle = OpenStreamed();
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(Streaming::IsHandleRangeLocal(handle, 0, kPrimerChunkSize));
  // Asking for one byte is enough to show that nothing of the skipped chunk counts as local.
  EXPECT_FALSE(Streaming::IsHandleRangeLocal(handle, kPrimerChunkSize, 1));
  EXPECT_TRUE(Streaming::IsHandleRangeLocal(handle, 2 * kPrimerChunkSize, kPrimerChunkSize));
  // Offset 49152 is the first byte after the tables and far below the second block at 98304, so
  // the gap between the blocks must be absent too.
  EXPECT_FALSE(Streaming::IsHandleRangeLocal(handle, 3 * kPrimerChunkSize, 1));
  EXPECT_TRUE(Streaming::IsHandleRangeLocal(handle, 98304, 5000));
  File::Close(handle);

  // And their bytes are in the partial data file at their archive offsets.
  Streaming::ShutdownStreaming();
  const auto slice = [&](size_t from, size_t count) {
    return Bytes(tables.begin() + static_cast<ptrdiff_t>(from),
                 tables.begin() + static_cast<ptrdiff_t>(from + count));
  };
  EXPECT_EQ(Read(m_archive, 0, kPrimerChunkSize), slice(0, kPrimerChunkSize));
  EXPECT_EQ(Read(m_archive, 2 * kPrimerChunkSize, kPrimerChunkSize),
            slice(2 * kPrimerChunkSize, kPrimerChunkSize));
  EXPECT_EQ(Read(m_archive, 98304, 5000), header);
  // The place of the skipped chunk holds zeros, not the damaged data. Since Read trims its result,
  // this also shows that the file reaches past the gap.
  EXPECT_EQ(Read(m_archive, kPrimerChunkSize, 16), Bytes(16, 0));
}

// The primers are valid in every case; what fails is the destination. The plain file opens but is
// not streamed, the missing one is not created because the open demands an existing file, and the
// last two reach the streamed archive and fail at the version or at the write.
TEST_F(ArchivePrimerTest, DestinationsThatCannotTakeThePrimer) {
  const Bytes block = Pattern(1000, 3);
  const std::string plain = m_game + "/Data/plain.kvx";
  Write(plain, std::string(4096, 'p'));
  // In the last row 1000 bytes are aimed at offset 103294 of an archive of 103304 bytes, so 990
  // would lie past its end. The block's digest matches, so the failure comes from the write itself
  // and no digest message appears.
  struct Case {
    const char* name;
    std::string destination;
    uint32_t version;
    uint64_t archiveOffset;
    std::vector<std::string> tail;  // the log after the first line
  } cases[] = {
      {"plain file", plain, kVersion, 0,
       {"Destination archive \"" + plain + "\" can't be opened as a streamed file\n"}},
      {"missing file", m_game + "/Data/none.kvx", kVersion, 0,
       {"Destination archive \"" + m_game + "/Data/none.kvx\" can't be opened as a streamed file\n"}},
      {"other version", m_archive, kVersion + 1, 0,
       {"Failed to validate streamed file version #8\n", "Failed to write to destination archive\n",
        "Failed to extract primer " + m_dir + "/p.primer to archive file\n"}},
      {"block past the archive's end", m_archive, kVersion, kArchiveSize - 10,
       {"Failed to write to destination archive\n",
        "Failed to extract primer " + m_dir + "/p.primer to archive file\n"}},
  };
  ASSERT_TRUE(StartStreaming());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_log.clear();
    Write(m_dir + "/p.primer", BuildPrimer({{block, c.archiveOffset}}, c.version).bytes);
    EXPECT_FALSE(m_primer.Extract((m_dir + "/p.primer").c_str(), c.destination.c_str()));
    ASSERT_FALSE(g_log.empty());
    // The first message announces the primer and is the same in each case, so only the rest is
    // compared. The check for an empty log above keeps begin() + 1 valid.
    EXPECT_THAT(std::vector<std::string>(g_log.begin() + 1, g_log.end()),
                ElementsAreArray(c.tail));
  }
  // The plain file was opened for writing, yet must still hold its original bytes.
  EXPECT_EQ(Read(plain, 0, 4096), Bytes(4096, 'p'));

  // An empty primer succeeds on a streamed file of its version and writes nothing.
  g_log.clear();
  Write(m_dir + "/empty.primer", BuildPrimer({}, kVersion).bytes);
  EXPECT_TRUE(m_primer.Extract((m_dir + "/empty.primer").c_str(), m_archive.c_str()));
  EXPECT_EQ(g_log.size(), 1u);
  File::Handle* handle = OpenStreamed();
  ASSERT_NE(handle, nullptr);
  // Zero also covers the two failed cases above that used this archive: neither the refused
  // version nor the block past the end left any bytes behind.
  EXPECT_EQ(Streaming::GetHandlePresentBytes(handle), 0);
  File::Close(handle);
}

// Streaming is not started, since each case must end before the destination is opened.
TEST_F(ArchivePrimerTest, PrimersThatCannotBeRead) {
  // One entry makes the header 68 bytes long: 12 for the words, 40 for the entry and the digest at
  // 52. The offsets used below follow from that.
  const Bytes good = BuildPrimer({{Pattern(100, 4), 0}}, kVersion).bytes;
  Bytes wrongDigest = good;
  wrongDigest[20] ^= 0xFF;  // inside the entry, under the header digest
  // The digest ParseHeader will compute: over the 52 bytes before the stored one, with the changed
  // byte among them.
  const Bytes computed = Digest(wrongDigest.data(), 52);
  const std::string stored = Hex(good.data() + 52);
  Bytes hugeCount = good;
  // This count asks for 171798691812 bytes of words and entries. It must be refused by the size
  // check, before any digest is computed, hence a single message.
  hugeCount[8] = hugeCount[9] = hugeCount[10] = hugeCount[11] = 0xFF;
  // Only the first row gets as far as comparing digests and logs two messages. The cut to 60 bytes
  // leaves 8 of the 16 digest bytes, and 8 bytes do not even hold the three words.
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<std::string> tail;
  } cases[] = {
      {"wrong header digest", wrongDigest,
       {"MD5 mismatch: data " + Hex(computed.data()) + ", check " + stored + ".",
        " Failed to parse primer header\n"}},
      {"cut inside the header", Bytes(good.begin(), good.begin() + 60),
       {"Failed to parse primer header\n"}},
      {"shorter than the words", Bytes(good.begin(), good.begin() + 8),
       {"Failed to parse primer header\n"}},
      {"count beyond the file", hugeCount, {"Failed to parse primer header\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_log.clear();
    const std::string path = m_dir + "/bad.primer";
    Write(path, c.bytes);
    EXPECT_FALSE(m_primer.Extract(path.c_str(), m_archive.c_str()));
    ASSERT_FALSE(g_log.empty());
    EXPECT_THAT(std::vector<std::string>(g_log.begin() + 1, g_log.end()),
                ElementsAreArray(c.tail));
  }
  // A primer that does not exist has its own message, different from one that opens but does not
  // parse.
  g_log.clear();
  EXPECT_FALSE(m_primer.Extract((m_dir + "/none.primer").c_str(), m_archive.c_str()));
  EXPECT_THAT(g_log, ElementsAre("Extracting archive metadata from primer (" + m_dir +
                                     "/none.primer)\n",
                                 "Failed to open primer path \"" + m_dir + "/none.primer\"\n"));
}

// The entry walk on a primer in memory, through a writer that records what it is given.
struct Written {
  uint64_t offset;
  uint32_t count;
  // Lets EXPECT_EQ compare whole lists, which checks the order of the writes as well.
  bool operator==(const Written&) const = default;
};

TEST(ArchivePrimerEntries, DamagedAndMissingDataAreSkipped) {
  // 32778 bytes: two full chunks and one of 10 bytes, so three digests, 48 bytes, follow the data
  // at the end of the file.
  const Bytes data = Pattern(2 * kPrimerChunkSize + 10, 5);
  // Log lines per row: a digest mismatch costs two, a missing digest one. A damaged last chunk
  // gives 2 for the whole and 2 for the chunk. Cutting 20 of the 48 digest bytes leaves only the
  // first digest complete, and its chunk is damaged at byte 0: 2 + 2 + 1 + 1 = 6. Cutting 59
  // removes the digests and 11 data bytes, which gives the failure line and the missing-data line.
  struct Case {
    const char* name;
    size_t cut;          // bytes cut off the end of the file
    size_t damagedAt;    // offset into the data whose byte is flipped, or SIZE_MAX
    std::vector<Written> writes;
    size_t logLines;
  } cases[] = {
      {"whole entry", 0, SIZE_MAX, {{1000, 2 * kPrimerChunkSize + 10}}, 0},
      {"last chunk damaged", 0, 2 * kPrimerChunkSize + 1,
       {{1000, kPrimerChunkSize}, {1000 + kPrimerChunkSize, kPrimerChunkSize}}, 4},
      // Digests of the second and third chunk cut off: those chunks cannot be checked.
      {"chunk digests cut", 20, 0, {}, 6},
      {"data cut", 48 + 11, SIZE_MAX, {}, 2},
  };
  // The row with the cut data must stay last, because the check after the loop reads the log it
  // leaves behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_log.clear();
    BuiltPrimer built = BuildPrimer({{data, 1000}}, 1);
    if (c.damagedAt != SIZE_MAX) built.bytes[built.dataAt[0] + c.damagedAt] ^= 0x80;
    built.bytes.resize(built.bytes.size() - c.cut);
    ArchivePrimer primer;
    primer.SetLogCallback(&Record);
    // None of the cuts or flips reaches the header, so parsing must succeed and the damage is met
    // only by ApplyEntries.
    ASSERT_TRUE(primer.ParseHeader(built.bytes));
    std::vector<Written> writes;
    EXPECT_TRUE(primer.ApplyEntries([&](const uint8_t* bytes, uint64_t offset, uint32_t count) {
      writes.push_back({offset, count});
      // Compares with the undamaged pattern; the entry belongs at archive offset 1000, so offset -
      // 1000 is the position in the data. A damaged chunk handed to the writer would fail here.
      EXPECT_EQ(Bytes(bytes, bytes + count),
                Bytes(data.begin() + static_cast<ptrdiff_t>(offset - 1000),
                      data.begin() + static_cast<ptrdiff_t>(offset - 1000 + count)));
      return true;
    }));
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(g_log.size(), c.logLines);
  }
  // The entry whose data runs past the end of the file.
  EXPECT_THAT(g_log.back(), ::testing::StartsWith("Missing data for entry. ArchiveOffest 1000"));
}

// Both blocks are intact, so the refusal of the first write is the only reason to stop, and the
// second block must not be offered. No log callback is set, which exercises the silent default.
TEST(ArchivePrimerEntries, FailedWriteEndsTheWalk) {
  const BuiltPrimer built = BuildPrimer({{Pattern(10, 6), 0}, {Pattern(10, 7), 10}}, 1);
  ArchivePrimer primer;
  ASSERT_TRUE(primer.ParseHeader(built.bytes));
  int calls = 0;
  EXPECT_FALSE(primer.ApplyEntries([&](const uint8_t*, uint64_t, uint32_t) {
    ++calls;
    return false;
  }));
  EXPECT_EQ(calls, 1);

  // A block whose archive offset would wrap around past the end of the 64-bit range.
  BuiltPrimer wrapping = BuildPrimer({{Pattern(10, 8), UINT64_MAX - 5}}, 1);
  // Parsing again on the same object replaces the two earlier entries, so only the wrapping one is
  // walked.
  ASSERT_TRUE(primer.ParseHeader(wrapping.bytes));
  calls = 0;
  EXPECT_FALSE(primer.ApplyEntries([&](const uint8_t*, uint64_t, uint32_t) {
    ++calls;
    return true;
  }));
  // Ten bytes from 2^64 - 6 would end at 4 after wrapping. The entry is refused before its data is
  // looked at, and unlike damaged data it ends the walk with false.
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace Quillmar::Kavex
