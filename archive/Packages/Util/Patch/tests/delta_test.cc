// Patch files in archives read as their newest version: chains of two and three patches over a
// plain file, written with the archive writer into archives searched by priority, each level
// checked by MD5.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/FileHooks.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/testing/ArchiveDecoder.h"
#include "archive/Packages/Kavex/testing/KavexTestSupport.h"
#include "archive/Packages/Util/Patch/DeltaChain.h"
#include "archive/Packages/Util/Patch/testing/PatchBytes.h"
#include "core/System/Log/Log.h"

namespace {

namespace K = Quillmar::Kavex;
namespace P = Quillmar::Patch;
using P::Testing::Bytes;
using P::Testing::ByteVector;
using P::Testing::DiffOf;
using P::Testing::MD5Of;
using P::Testing::PatchOf;
using P::Testing::Stored;
using P::Testing::Version;

// Every level of a chain uses this one name, so opening it without naming an archive finds the
// patch of the highest priority.
constexpr const char* kName = "data\\file.bin";

// A test writes its archives first, damages them if it needs to, and opens them last, since
// damaging rewrites the archive file on disk. Several tests call TearDown and SetUp inside their
// loops to give each case a fresh start, so both must work when called repeatedly.
class DeltaTest : public KavexTest {
 protected:
  void SetUp() override {
    KavexTest::SetUp();
    P::InstallDeltaHooks();
    P::ResetDeltaHooksForTesting();
    Quillmar::Log::ResetForTesting();
    Quillmar::Log::SetChannelOption(0, Quillmar::Log::kOptionFolder,
                                    reinterpret_cast<uintptr_t>(m_dir.c_str()));
  }
  void TearDown() override {
    // The archives are closed before the base class ends its part, and the list is emptied because
    // this also runs in the middle of tests: a handle left in it would be closed a second time.
    for (uint64_t h : m_open) KFileCloseArchive(h);
    m_open.clear();
    P::ResetDeltaHooksForTesting();
    Quillmar::Log::ResetForTesting();
    KavexTest::TearDown();
  }

  // The repair log of this test, without the time in front of each record.
  std::string RepairLog() {
    // Records may still be waiting in the log's buffer, so they are flushed before the file is
    // read.
    Quillmar::Log::Flush(Quillmar::Log::kChannelDefault);
    const ByteVector bytes = Read(Path("Logs/repair-on-demand.log"));
    std::string text, line;
    // Only complete lines with a time in front are kept. The time and its space take 14
    // characters, at 0 to 13, so the kept text starts at 14. A last line without its newline is
    // dropped.
    for (char c : std::string(bytes.begin(), bytes.end())) {
      line += c;
      if (c != '\n') continue;
      // "hh:mm:ss.ffff " in front of every record.
      if (line.size() > 14 && line[2] == ':' && line[13] == ' ') text += line.substr(14);
      line.clear();
    }
    return text;
  }

  // Flips a byte of `stored` (found by its content) inside the archive file `name`.
  void Damage(const std::string& name, const ByteVector& stored, size_t offset) {
    // Works only for contents stored as they are, because they are searched for byte by byte. The
    // archive keeps its length, so the offsets inside it stay valid.
    ByteVector archive = Read(Path(name));
    auto at = std::search(archive.begin(), archive.end(), stored.begin(), stored.end());
    ASSERT_NE(at, archive.end());
    at[static_cast<long>(offset)] ^= 0x5A;
    Write(name, archive);
  }

  // An archive holding one file; `md5` is the content digest its entry records.
  void MakeArchive(const std::string& archive, const ByteVector& bytes, uint32_t flags,
                   const ByteVector& md5) {
    uint64_t handle = 0;
    KFileCreateArchiveParams params;
    KFileInitCreateArchiveParams(&params);
    ASSERT_TRUE(KFileCreateArchive(Path(archive).c_str(), &handle, &params));
    KFileHandle file = nullptr;
    ASSERT_TRUE(KFileCreateFile(handle, kName, static_cast<uint32_t>(bytes.size()), flags, &file));
    // The contents go in with a single call, so a patch passed here has its 28-byte stored header
    // in front already.
    ASSERT_TRUE(KFileWriteFile(file, bytes.data(), static_cast<uint32_t>(bytes.size())));
    ASSERT_TRUE(KFileSetFileMD5(file, md5.data()));
    KFileCloseFile(file);
    ASSERT_TRUE(KFileCloseArchive(handle));
  }

  // Archive "v0" holds the plain first version; "v<k>" the patch from version k-1 to k. Higher
  // versions are searched first.
  void MakeChain(int levels) {
    // The sizes are 300, 370, 440 and 510 bytes for versions 0 to 3, so a read that stops at the
    // wrong level shows in its length as well as in its bytes.
    MakeArchive("v0.kvx", Version(0), 0, MD5Of(Version(0)));
    for (int k = 1; k <= levels; ++k) {
      // The digest recorded for a patch entry is that of the version it produces, not of the patch
      // bytes stored in it.
      MakeArchive("v" + std::to_string(k) + ".kvx", Stored(PatchOf(Version(k - 1), Version(k))),
                  kCreatePatch, MD5Of(Version(k)));
    }
  }

  void OpenAll(int levels, uint32_t flags = 0) {
    // Version k is opened with priority 10 + k and its handle lands at m_open[k]. With two levels,
    // v2.kvx has 12 and is found first, and v0.kvx with 10 comes last.
    for (int k = 0; k <= levels; ++k) {
      uint64_t h = 0;
      ASSERT_TRUE(KFileOpenArchive(Path("v" + std::to_string(k) + ".kvx").c_str(),
                                   static_cast<uint32_t>(10 + k), flags, &h));
      m_open.push_back(h);
    }
  }

  // The whole file read front to back through KFileReadFile, or {0xEE} on a failed read.
  static ByteVector ReadWhole(KFileHandle file, uint32_t piece) {
    // A successful read of 0 bytes ends the loop, so `piece` must not be 0. A failure discards
    // what was read before it; the single byte returned then cannot be mistaken for a version, the
    // shortest of which has 300 bytes.
    ByteVector out;
    for (;;) {
      ByteVector chunk(piece);
      uint32_t read = 0;
      if (!KFileReadFile(file, chunk.data(), piece, &read)) return {0xEE};
      if (read == 0) return out;
      out.insert(out.end(), chunk.begin(), chunk.begin() + read);
    }
  }

  // Handles of the archives still open. A test that closes one itself must also take it out of
  // here.
  std::vector<uint64_t> m_open;
};

TEST_F(DeltaTest, NewestVersionReadsThroughChainsOfOneToThreePatches) {
  struct Case {
    int levels;
    uint32_t piece;  // whole-file read, or partial reads from the applied buffer
  };
  // Pieces of 4096 take each version in one read. Pieces of 97 need six reads for the 510 bytes of
  // version 3, five full ones and one of 25, so later pieces must continue where the one before
  // ended.
  for (const Case c : {Case{1, 4096}, Case{2, 4096}, Case{3, 4096}, Case{3, 97}}) {
    SCOPED_TRACE(testing::Message() << c.levels << " levels, pieces of " << c.piece);
    TearDown();
    SetUp();
    MakeChain(c.levels);
    OpenAll(c.levels);
    KFileHandle file = nullptr;
    ASSERT_NE(KFileOpenFileEx(0, kName, nullptr, 0, &file, nullptr, -1), 0u);
    EXPECT_EQ(ReadWhole(file, c.piece), Version(c.levels));
    EXPECT_EQ(KFileGetFileSize(file), static_cast<int64_t>(Version(c.levels).size()));
    uint8_t source[16], target[16];
    // The digests are those of the topmost patch alone: its source is the version one level below,
    // not the plain file at the bottom.
    ASSERT_TRUE(K::GetFileDigests(file, source, target));
    EXPECT_EQ(ByteVector(source, source + 16), MD5Of(Version(c.levels - 1)));
    EXPECT_EQ(ByteVector(target, target + 16), MD5Of(Version(c.levels)));
    KFileCloseFile(file);
  }
}

TEST_F(DeltaTest, SizeAskedBeforeTheFirstReadLeavesItAtTheStart) {
  // Asking the size switches the file to its delta layer, which reads the patch's chunks.
  MakeChain(2);
  OpenAll(2);
  KFileHandle file = nullptr;
  ASSERT_NE(KFileOpenFileEx(0, kName, nullptr, 0, &file, nullptr, -1), 0u);
  ASSERT_EQ(KFileGetFileSize(file), static_cast<int64_t>(Version(2).size()));
  // Asks for far more than the 440 bytes there are. If the size query had moved the read position,
  // the front of the contents would be missing here.
  EXPECT_EQ(ReadWhole(file, 100000), Version(2));
  KFileCloseFile(file);
}

TEST_F(DeltaTest, ReadsAtOffsetsComeFromTheAppliedContents) {
  MakeChain(2);
  OpenAll(2);
  KFileHandle file = nullptr;
  ASSERT_NE(KFileOpenFileEx(0, kName, nullptr, 0, &file, nullptr, -1), 0u);
  const ByteVector want = Version(2);
  ASSERT_EQ(KFileGetFileSize(file), static_cast<int64_t>(want.size()));
  uint8_t bytes[64];
  uint32_t read = 0;
  ASSERT_TRUE(KFileReadFileAt(file, bytes, 100, 64, &read));
  ASSERT_EQ(read, 64u);
  EXPECT_EQ(ByteVector(bytes, bytes + 64), ByteVector(want.begin() + 100, want.begin() + 164));
  // The end: clamped, and 0 bytes at the very end succeed.
  ASSERT_TRUE(KFileReadFileAt(file, bytes, static_cast<int64_t>(want.size()) - 10, 64, &read));
  // The read starts at 430 of 440 bytes, so 10 of the 64 asked for are left. Starting at 440
  // succeeds with none, while 441 lies past the end and fails.
  EXPECT_EQ(read, 10u);
  ASSERT_TRUE(KFileReadFileAt(file, bytes, static_cast<int64_t>(want.size()), 64, &read));
  EXPECT_EQ(read, 0u);
  EXPECT_FALSE(KFileReadFileAt(file, bytes, static_cast<int64_t>(want.size()) + 1, 64, &read));
  KFileCloseFile(file);
}

TEST_F(DeltaTest, RawPatchesModeReadsTheStoredPatchData) {
  MakeChain(1);
  OpenAll(1, K::kFileOpenCheckPatchMetadata);
  KFileHandle file = nullptr;
  ASSERT_NE(KFileOpenFileEx(0, kName, nullptr, 0, &file, nullptr, -1), 0u);
  // The expected bytes lack the 28-byte stored header: in this mode the file begins at its "PTCH"
  // chunk, and no level is applied.
  const ByteVector patch = PatchOf(Version(0), Version(1));
  EXPECT_EQ(KFileGetFileSize(file), static_cast<int64_t>(patch.size()));
  EXPECT_EQ(ReadWhole(file, 4096), patch);
  KFileCloseFile(file);
}

// A damaged level anywhere in the chain fails the read (and every later one) with its error.
TEST_F(DeltaTest, DamagedLevelsFailTheRead) {
  struct Case {
    const char* what;
    int damagedLevel;  // the archive whose stored bytes are changed
    size_t offset;     // of the byte flipped in that file's stored bytes
    uint32_t error;    // the last error detail's code
  };
  // The sum is 96. Offset 40 behind it falls in the seek word of the single control triple, after
  // 32 bytes of difference header and the 8 bytes of the add and extra words. Offset 5 falls
  // within "BSDIFF40".
  const size_t transform = 28 + 16 + 40 + 12;  // stored header, "PTCH", "MD5_", "XFRM" header
  for (const Case c :
       {Case{"patch data of the top", 3, transform + 40, K::KFILE_ERROR_PATCH_METADATA},
        Case{"patch data in the middle", 2, transform + 5, K::KFILE_ERROR_PATCH_METADATA},
        Case{"the plain file", 0, 7, K::KFILE_ERROR_PATCH_METADATA}}) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    MakeChain(3);
    // Damage the file inside its archive: find the stored bytes by their content.
    const std::string path = Path("v" + std::to_string(c.damagedLevel) + ".kvx");
    ByteVector archive = Read(path);
    const ByteVector stored =
        c.damagedLevel == 0 ? Version(0)
                            : Stored(PatchOf(Version(c.damagedLevel - 1), Version(c.damagedLevel)));
    auto at = std::search(archive.begin(), archive.end(), stored.begin(), stored.end());
    ASSERT_NE(at, archive.end());
    at[static_cast<long>(c.offset)] ^= 0x5A;
    Write("v" + std::to_string(c.damagedLevel) + ".kvx", archive);
    OpenAll(3);
    KFileHandle file = nullptr;
    // Opening still succeeds with a damaged level, which comes to light only when the contents are
    // asked for.
    ASSERT_NE(KFileOpenFileEx(0, kName, nullptr, 0, &file, nullptr, -1), 0u);
    EXPECT_EQ(ReadWhole(file, 4096), ByteVector{0xEE});
    ByteVector bytes(16);
    uint32_t read = 0;
    EXPECT_FALSE(KFileReadFileAt(file, bytes.data(), 0, 16, &read));
    KFileCloseFile(file);
  }
}

TEST_F(DeltaTest, DamagedSourceInACacheIsPurgedAndTakenFromTheNextArchive) {
  // base.kvx and cache.kvx both hold version 0, the cache's copy damaged; v1.kvx the patch.
  MakeArchive("base.kvx", Version(0), 0, MD5Of(Version(0)));
  MakeArchive("cache.kvx", Version(0), 0, MD5Of(Version(0)));
  MakeArchive("v1.kvx", Stored(PatchOf(Version(0), Version(1))), kCreatePatch, MD5Of(Version(1)));
  Damage("cache.kvx", Version(0), 99);
  const struct {
    const char* name;
    uint32_t priority, flags;
  } archives[] = {{"base.kvx", 10, 0}, {"cache.kvx", 11, 0x10010}, {"v1.kvx", 12, 0}};
  // The damaged copy has priority 11 and the good one 10, so the search for the patch's source
  // meets the damaged one first.
  for (const auto& a : archives) {
    uint64_t h = 0;
    ASSERT_TRUE(KFileOpenArchive(Path(a.name).c_str(), a.priority, a.flags, &h));
    m_open.push_back(h);
  }
  KFileHandle file = nullptr;
  ASSERT_NE(KFileOpenFileEx(0, kName, nullptr, 0, &file, nullptr, -1), 0u);
  EXPECT_EQ(ReadWhole(file, 4096), Version(1));
  KFileCloseFile(file);
  const std::string log = RepairLog();
  // The read succeeds although the repair failed: the log must show both the failed repair and the
  // removal of the copy from the cache archive.
  EXPECT_NE(log.find("Repair of data\\file.bin: failed, "), std::string::npos) << log;
  EXPECT_NE(log.find("Cache Purge of data\\file.bin: success\n"), std::string::npos) << log;
  // m_open follows the order of the table above, so index 1 is cache.kvx, which must no longer
  // hold the file.
  EXPECT_EQ(KFileFileExists(m_open[1], kName, 0, 0), 0);
}

// The level repair function fetches the stored bytes again; here it puts the good archive back.
std::string g_goodPath;
// Kept at file level because the repair function is a plain function pointer and cannot carry a
// test's data with it.
ByteVector g_goodBytes;
// Rewrites the whole archive under its path while the library has it open. The damaged copy has
// the same length, so the positions the library already knows still fit. The result tells whether
// the bytes were written.
bool RefetchLevel(K::FileRecord*) {
  std::ofstream out(g_goodPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(g_goodBytes.data()),
            static_cast<std::streamsize>(g_goodBytes.size()));
  return out.good();
}

TEST_F(DeltaTest, DamagedPatchDataIsFetchedAgainAndTheReadRepeated) {
  MakeChain(2);
  g_goodPath = Path("v1.kvx");
  // Must be read before the damage below, or the repair would put the damaged bytes back.
  g_goodBytes = Read(g_goodPath);
  // The middle level's patch data (behind the stored header and its three chunk headers).
  Damage("v1.kvx", Stored(PatchOf(Version(0), Version(1))), 28 + 16 + 40 + 12 + 3);
  OpenAll(2);
  P::SetLevelRepairFunction(&RefetchLevel);
  KFileHandle file = nullptr;
  ASSERT_NE(KFileOpenFileEx(0, kName, nullptr, 0, &file, nullptr, -1), 0u);
  EXPECT_EQ(ReadWhole(file, 4096), Version(2));
  KFileCloseFile(file);
  const std::string log = RepairLog();
  EXPECT_NE(log.find("Repair of data\\file.bin: success, "), std::string::npos) << log;
  EXPECT_EQ(log.find("Cache Purge"), std::string::npos) << log;
}

// Outlives a single case, so the test clears it before each one.
std::vector<std::string> g_reports;
// Copies the text, so the test does not depend on how long the caller keeps it.
void KeepReport(uint32_t, const char* report) {
  g_reports.push_back(report);
}

// The high half of each byte comes first: 0xAF gives "AF", and a 16-byte digest gives 32
// characters.
std::string UpperHex(const ByteVector& digest) {
  std::string text;
  for (uint8_t b : digest) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

TEST_F(DeltaTest, FilesUnderContentCheckAreCheckedWholeAndReported) {
  struct Case {
    const char* what;
    int levels;
    bool rightSignature;
    uint32_t archiveFlags;
    int reportLines;  // lines after the first; -1: no report
  };
  for (const Case c : {Case{"plain file, right", 0, true, 0, -1},
                       Case{"two levels, right", 2, true, 0, -1},
                       Case{"plain file, wrong", 0, false, 0, 1},
                       Case{"two levels, wrong", 2, false, 0, 3},
                       Case{"raw patches, wrong", 1, false, K::kFileOpenCheckPatchMetadata, 1}}) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    g_reports.clear();
    MakeChain(c.levels);
    OpenAll(c.levels, c.archiveFlags);
    K::SetContentChecksEnabled(true);
    P::SetMismatchReportFunction(&KeepReport);
    P::SetMismatchReportStreamingWord(7);
    // The signature covers the contents of the newest version, so it is compared with the result
    // of the whole chain. Flipping one bit of it makes the wrong cases.
    ByteVector signature = MD5Of(Version(c.levels));
    if (!c.rightSignature) signature[0] ^= 1;
    ASSERT_TRUE(SetFileSignature(kName, signature.data()));
    ASSERT_TRUE(KFileHasSignatureMarker(kName));
    KFileHandle file = nullptr;
    ASSERT_NE(KFileOpenFileEx(0, kName, nullptr, 0, &file, nullptr, -1), 0u);
    // One read of 1000 bytes is enough for every case: the longest version here has 440 bytes and
    // the raw patch 482.
    const ByteVector read = ReadWhole(file, 1000);
    KFileCloseFile(file);
    EXPECT_FALSE(KFileHasSignatureMarker(kName));  // checked once, right or wrong
    if (c.reportLines < 0) {
      EXPECT_TRUE(g_reports.empty());
      continue;
    }
    ASSERT_EQ(g_reports.size(), 1u);
    // The report's first line holds the digest and size of what was really read, then the word set
    // above. For the raw case that is the patch data and not version 1.
    std::string expected = UpperHex(MD5Of(read)) + " " + std::to_string(read.size()) + " 7\n";
    // Lists archives from the top level down, as many as reportLines says. Two levels with 3 lines
    // give v2, v1 and v0; the raw case, with 1 level and 1 line, names only v1.
    for (int k = c.levels; k >= 0 && k > c.levels - c.reportLines; --k) {
      expected += Path("v" + std::to_string(k) + ".kvx") + "\n";
    }
    if (c.archiveFlags != 0) expected += "<<Broken Delta File Found>>\n";
    EXPECT_EQ(g_reports[0], expected);
  }
}

TEST_F(DeltaTest, PatchFileWrittenThroughTheDeltaLayerReadsAsItsTarget) {
  MakeArchive("v0.kvx", Version(0), 0, MD5Of(Version(0)));
  const ByteVector patch = PatchOf(Version(0), Version(1));
  uint64_t handle = 0;
  KFileCreateArchiveParams params;
  KFileInitCreateArchiveParams(&params);
  ASSERT_TRUE(KFileCreateArchive(Path("v1.kvx").c_str(), &handle, &params));
  KFileHandle file = nullptr;
  // A first write without the "PTCH" and "MD5_" chunks is refused.
  ASSERT_TRUE(KFileCreateFile(handle, "other.bin", 100, kCreatePatch, &file));
  EXPECT_FALSE(KFileWriteFile(file, Version(3).data(), 100));
  KFileCloseFile(file);
  // The size announced is that of the patch, 482 bytes, while the finished entry records the
  // target's 370, as checked below.
  ASSERT_TRUE(KFileCreateFile(handle, kName, static_cast<uint32_t>(patch.size()), kCreatePatch,
                              &file));
  // The pieces are 200, 200 and 82 bytes. The first one holds the "PTCH" and "MD5_" chunks whole,
  // 56 bytes together, which the first write has to bring.
  for (size_t at = 0; at < patch.size(); at += 200) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(200, patch.size() - at));
    ASSERT_TRUE(KFileWriteFile(file, patch.data() + at, n));
  }
  KFileCloseFile(file);
  ASSERT_TRUE(KFileCloseArchive(handle));
  // The entry is a patch file of the target's size; its stored bytes the header and the patch.
  const KavexFixture::Decoded d = KavexFixture::Decode(Read(Path("v1.kvx")));
  ASSERT_TRUE(d.ok) << d.error;
  const uint32_t index = d.Find(kName);
  ASSERT_NE(index, 0xFFFFFFFFu);
  // Both bits of the mask have to be set, which a test for a non-zero result would not show.
  EXPECT_EQ(d.blocks[index].flags & 0x80100000u, 0x80100000u);
  EXPECT_EQ(d.blocks[index].fileSize, Version(1).size());
  // The patch went in without the stored header, so these 510 bytes show that the delta layer put
  // the 28 in front itself.
  EXPECT_EQ(d.Stored(index), Stored(patch));
  OpenAll(1);
  ASSERT_NE(KFileOpenFileEx(0, kName, nullptr, 0, &file, nullptr, -1), 0u);
  EXPECT_EQ(ReadWhole(file, 4096), Version(1));
  KFileCloseFile(file);
}

TEST_F(DeltaTest, BrokenChainsFailToOpenOrRead) {
  struct Case {
    const char* what;
    ByteVector stored;
    int32_t detail;  // a detail code the failure leaves
  };
  const ByteVector v0 = Version(0), v1 = Version(1);
  const ByteVector good = PatchOf(v0, v1);
  // The sizes and the difference are right and only the target digest is wrong, so the refusal can
  // come only from the two digests being equal.
  const ByteVector sameDigests =
      P::Testing::Chunked(static_cast<uint32_t>(v0.size()), static_cast<uint32_t>(v1.size()),
                          MD5Of(v0), MD5Of(v0), "BSDP", DiffOf(v0, v1));
  // Well formed in itself, but its source is version 7, which neither of the two archives holds.
  const ByteVector otherSource = PatchOf(Version(7), v1);
  const ByteVector noMd5 = Bytes().PatchChunk(1, 2).TransformChunk("BSDP", DiffOf(v0, v1)).Get();
  for (const Case& c :
       {Case{"header word at 4", Stored(good, 0x7FFFFFFF), K::KFILE_ERROR_PATCH_METADATA},
        Case{"patch size 0", Bytes().U32(28).U32(0x80000000).U32(0).Fill(16, 0).Raw(good).Get(),
             K::KFILE_ERROR_INVALID_PARAMETER},
        Case{"equal source and target digests", Stored(sameDigests), K::KFILE_ERROR_PATCH_METADATA},
        Case{"no source with the patch's digest", Stored(otherSource), K::KFILE_ERROR_FILE_INVALID},
        Case{"no MD5 chunk", Stored(noMd5), K::KFILE_ERROR_PATCH_METADATA},
        Case{"shorter than a header", Bytes().U32(28).U32(0x80000000).Get(),
             K::KFILE_ERROR_PATCH_METADATA},
        // Sizes of gigabytes are refused before anything is allocated for them.
        Case{"patch size past the stored bytes",
             Bytes().U32(28).U32(0x80000000).U32(0xF0000000).Raw(MD5Of(good)).Raw(good).Get(),
             K::KFILE_ERROR_FILE_INVALID},
        Case{"target size of gigabytes",
             Stored(P::Testing::Chunked(static_cast<uint32_t>(v0.size()), 0xF0000000, MD5Of(v0),
                                        MD5Of(v1), "BSDP", DiffOf(v0, v1))),
             K::KFILE_ERROR_FILE_INVALID}}) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    MakeArchive("v0.kvx", v0, 0, MD5Of(v0));
    MakeArchive("v1.kvx", c.stored, kCreatePatch, MD5Of(v1));
    OpenAll(1);
    KFileHandle file = nullptr;
    // The open itself must succeed for every case; the fault shows from the size query on.
    ASSERT_NE(KFileOpenFileEx(0, kName, nullptr, 0, &file, nullptr, -1), 0u);
    EXPECT_EQ(KFileGetFileSize(file), -1);
    // Looked up straight after the size query, before the failing read below can leave details of
    // its own.
    EXPECT_TRUE(K::ThreadHasDetail(c.detail, K::kArchiveDetailTag));
    uint8_t bytes[16];
    uint32_t read = 0;
    EXPECT_FALSE(KFileReadFileAt(file, bytes, 0, 16, &read));
    KFileCloseFile(file);
  }
}

TEST_F(DeltaTest, ApplyAndAppliedHooksSeeEachLevel) {
  MakeChain(2);
  OpenAll(2);
  // Static because the lambdas are passed as plain functions and so cannot capture locals. They
  // are cleared below since their contents would survive into a repeated run of the test.
  static std::vector<uint32_t> s_sourceSizes;
  static std::vector<std::string> s_names;
  s_sourceSizes.clear();
  s_names.clear();
  // Notes the source size and hands the work on to the library's own apply, so the chain still
  // gives the right contents.
  P::SetDeltaApplyFunction([](const void* patch, uint32_t patchSize, void* target,
                              uint32_t targetSize, const void* source, uint32_t sourceSize,
                              uint32_t crc) {
    s_sourceSizes.push_back(sourceSize);
    return P::ApplyFromMemory(patch, patchSize, target, targetSize, source, sourceSize, crc);
  });
  P::SetDeltaAppliedFunction(
      [](const void*, uint32_t, const char* name, const uint8_t*) { s_names.push_back(name); });
  KFileHandle file = nullptr;
  ASSERT_NE(KFileOpenFileEx(0, kName, nullptr, 0, &file, nullptr, -1), 0u);
  EXPECT_EQ(ReadWhole(file, 4096), Version(2));
  KFileCloseFile(file);
  // Bottom level first.
  EXPECT_EQ(s_sourceSizes, (std::vector<uint32_t>{static_cast<uint32_t>(Version(0).size()),
                                                  static_cast<uint32_t>(Version(1).size())}));
  // Two levels are applied, but this hook is called once for the whole file, while the apply hook
  // runs once per level with sources of 300 and 370 bytes.
  EXPECT_EQ(s_names, std::vector<std::string>{kName});
}

TEST_F(DeltaTest, ChainLocality) {
  MakeChain(2);
  OpenAll(2);
  EXPECT_EQ(K::GetFileHooks().isPatchRangeLocal(0, kName), 1) << K::ThreadLastDetailText();
  EXPECT_EQ(K::GetFileHooks().isPatchRangeLocal(0, "no such file"), -1);
  // Without v0.kvx the chain has lost its plain file at the bottom, so the answer turns from 1 to
  // the -1 an unknown name gets. The handle leaves m_open as well, or TearDown would close it
  // again.
  KFileCloseArchive(m_open[0]);
  m_open.erase(m_open.begin());
  EXPECT_EQ(K::GetFileHooks().isPatchRangeLocal(0, kName), -1);
}

}  // namespace
