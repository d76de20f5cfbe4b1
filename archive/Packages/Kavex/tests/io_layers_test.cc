// The I/O layer stacks over real files: each layer the flag word selects, alone and stacked, with
// a counting layer (installed in the delta layer's seam, right above the file) to see what
// reaches the file.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/IOStack.h"
#include "archive/Packages/Kavex/internal/IOStackFile.h"
#include "archive/Packages/Kavex/testing/KavexTestSupport.h"

namespace K = Quillmar::Kavex;
namespace S = System_Kavex;

namespace {

using X_Bytes = KavexFixture::Bytes;
// The size of the units that IOAlignUnit caches and passes down, 1 MiB. Tests place their offsets
// around it: a file of kUnit + 10 bytes has one full unit and a tail of 10.
constexpr uint32_t kUnit = 0x100000;
constexpr uint32_t kReadWrite = 519;  // the core file mode of a writable archive file
// There is no separate flag for the aligning layer here. Asking for verified writes brings it in
// above that layer.
constexpr uint32_t kAlign = S::kLayerCoreFile | S::kLayerVerifiedWrite;

// The counters are global because a layer's slots hold plain functions that have no object to keep
// a count in.
std::atomic<int> g_reads{0};
std::atomic<int> g_writes{0};

// A layer that does not answer a request itself has to pass it on. Returning the lower layer's
// result keeps the counting invisible to the layers above.
bool CountRead(const S::IOLayerNode* node, S::IORequest* r) {
  ++g_reads;
  return S::PassOn(node, r);
}
bool CountWrite(const S::IOLayerNode* node, S::IORequest* r) {
  ++g_writes;
  return S::PassOn(node, r);
}
// Only the read and write slots are filled; the others keep their defaults. Flushes or size
// changes are thus not counted.
constexpr S::IOLayerNode MakeCounting() {
  S::IOLayerNode n;
  n.slots[S::SlotOf(S::kIORead)] = CountRead;
  n.slots[S::SlotOf(S::kIOWrite)] = CountWrite;
  return n;
}
constexpr S::IOLayerNode kCounting = MakeCounting();

// Puts the counting layer in place of the delta layer before each test. A stack counts requests
// only if its flags include kLayerDelta, so the tests that look at the counters add it.
class IOLayersTest : public KavexTest {
 protected:
  void SetUp() override {
    KavexTest::SetUp();
    S::SetIOLayerTable(S::kLayerDelta, &kCounting);
    g_reads = 0;
    g_writes = 0;
  }

  K::ArchiveFileRef OpenStack(const std::string& name, uint32_t flags, const char* key = nullptr,
                              uint32_t keyLength = 0) {
    K::ArchiveFileRef file;
    // EXPECT is used because ASSERT returns without a value and cannot stand in a method that
    // returns a file. Callers check the reference themselves before using it.
    EXPECT_TRUE(K::OpenIOStackFile(Path(name).c_str(), flags, kReadWrite,
                                   reinterpret_cast<const uint8_t*>(key), keyLength, &file));
    return file;
  }

  // Each byte grows by 31 over the one before, and i >> 9 adds 1 for each further 512 bytes, so
  // that neighbouring blocks differ. With seed 1, byte 0 is 1, byte 1 is 32 and byte 512 is 2. The
  // seed sets different test data apart.
  static X_Bytes Pattern(size_t size, uint8_t seed) {
    X_Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 9));
    return b;
  }
};

TEST_F(IOLayersTest, StackIsBuiltOnceForTheSameWordFromTwoThreads) {
  // No other test here uses this combination, so its stack cannot have been built already and the
  // count has to rise by exactly one.
  constexpr uint32_t kWord = S::kLayerCoreFile | S::kLayerLock | S::kLayerEmpty | 0x2000000;
  const uint32_t before = S::IOStackManager::Get().StackCountForTesting();
  const S::IOLayerNode* tops[2] = {};
  std::thread a([&] { tops[0] = S::IOStackManager::Get().GetStack(kWord); });
  std::thread b([&] { tops[1] = S::IOStackManager::Get().GetStack(kWord); });
  a.join();
  b.join();
  // Both threads must get the same top node, even when they ask at the same moment. Two separate
  // stacks for one word would give different pointers and raise the count by 2.
  EXPECT_EQ(tops[0], tops[1]);
  EXPECT_EQ(S::IOStackManager::Get().StackCountForTesting(), before + 1);
  EXPECT_EQ(tops[0]->flags & (S::kLayerCoreFile | S::kLayerLock),
            S::kLayerCoreFile | S::kLayerLock);
}

TEST_F(IOLayersTest, UnknownOperationsEndAtTheNullLayer) {
  // This stack has no core file layer, so no layer carries out the read and it ends as false. The
  // physical span request gets true at the same place, so the final answer depends on the
  // request's code.
  const S::IOLayerNode* top = S::IOStackManager::Get().GetStack(S::kLayerNoBaseOffset);
  K::FileRecord record;
  record.stack = top;
  S::IORequest r;
  r.code = S::kIORead;
  EXPECT_FALSE(S::DispatchRecord(&record, &r));
  r.code = S::kIOPhysicalSpan;
  EXPECT_TRUE(S::DispatchRecord(&record, &r));
}

TEST_F(IOLayersTest, CoreFileAndBaseOffset) {
  Write("plain.bin", X_Bytes{'0', '1', '2', '3', '4', '5', '6', '7'});
  K::ArchiveFileRef file = OpenStack("plain.bin", S::kLayerCoreFile);
  ASSERT_TRUE(file);
  // Offsets now count from byte 3 of the file. The size becomes 8 - 3 = 5, a read at 1 starts at
  // file byte 4, and the write at 0 replaces the '3' and '4'.
  file->SetBaseOffset(3);
  EXPECT_EQ(file->GetSize(), 5);
  uint8_t out[4] = {};
  uint32_t done = 0;
  ASSERT_TRUE(file->ReadAt(out, 1, 4, &done));
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "4567");
  ASSERT_TRUE(file->WriteAt("ab", 0, 2, &done));
  file.Reset();
  EXPECT_EQ(Read(Path("plain.bin")), (X_Bytes{'0', '1', '2', 'a', 'b', '5', '6', '7'}));
}

TEST_F(IOLayersTest, AlignUnitRangeAtAndPastTheEnd) {
  Write("small.bin", Pattern(100, 1));
  K::ArchiveFileRef file = OpenStack("small.bin", kAlign);
  ASSERT_TRUE(file);
  uint8_t out[16];
  // The 99 shows that a read at the exact end sets the count to 0 instead of leaving it untouched.
  uint32_t done = 99;
  ASSERT_TRUE(file->ReadAt(out, 100, 16, &done));
  EXPECT_EQ(done, 0u);
  // Three cases meet at the end of the 100 bytes: a read at 100 succeeds with nothing, one at 95
  // is cut from 16 to 5 bytes, and one at 101 fails with a range error.
  ASSERT_TRUE(file->ReadAt(out, 95, 16, &done));
  EXPECT_EQ(done, 5u);
  EXPECT_FALSE(file->ReadAt(out, 101, 1, &done));
  EXPECT_EQ(K::ThreadErrorWord(), 10);
  EXPECT_STREQ(K::ThreadLastDetailText(), "IOAlignUnit::Read - Range Error");
}

TEST_F(IOLayersTest, AlignUnitTailOfObjectGoesStraightBelow) {
  const X_Bytes content = Pattern(kUnit + 10, 7);
  Write("tail.bin", content);
  K::ArchiveFileRef file = OpenStack("tail.bin", kAlign | S::kLayerDelta);
  ASSERT_TRUE(file);
  // Reset after opening, so that reads made while the file was being opened do not count.
  g_reads = 0;
  uint8_t out[10];
  uint32_t done = 0;
  // The last unit holds just 10 bytes and the request asks for precisely these, so nothing is
  // gained by filling a cache unit and the read goes down as it is.
  ASSERT_TRUE(file->ReadAt(out, kUnit, 10, &done));
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(X_Bytes(out, out + 10), X_Bytes(content.begin() + kUnit, content.end()));
  EXPECT_EQ(g_reads.load(), 1);  // 10 bytes, not a 1 MiB unit
}

TEST_F(IOLayersTest, AlignUnitSmallWriteIsCachedUntilWrittenBack) {
  X_Bytes content = Pattern(2 * kUnit, 3);
  Write("cache.bin", content);
  K::ArchiveFileRef file = OpenStack("cache.bin", kAlign | S::kLayerDelta);
  ASSERT_TRUE(file);
  const X_Bytes ten = Pattern(10, 99);
  uint32_t done = 0;
  ASSERT_TRUE(file->WriteAt(ten.data(), 5, 10, &done));
  // A small write may first have to read the unit it changes, so the count is noted here and the
  // following read is judged against it.
  const int readsAfterWrite = g_reads.load();
  const int writesAfterWrite = g_writes.load();
  EXPECT_EQ(writesAfterWrite, 0);
  uint8_t out[10];
  ASSERT_TRUE(file->ReadAt(out, 5, 10, &done));
  EXPECT_EQ(X_Bytes(out, out + 10), ten);
  EXPECT_EQ(g_reads.load(), readsAfterWrite);   // served from the cache
  EXPECT_EQ(Read(Path("cache.bin")), content);  // nothing written yet
  file.Reset();                                 // close writes the unit back
  std::copy(ten.begin(), ten.end(), content.begin() + 5);
  EXPECT_EQ(Read(Path("cache.bin")), content);
}

TEST_F(IOLayersTest, ReleasingBuffersWritesDirtyUnitsBackFirst) {
  X_Bytes content = Pattern(kUnit + 500, 5);
  Write("release.bin", content);
  K::ArchiveFileRef file = OpenStack("release.bin", kAlign);
  ASSERT_TRUE(file);
  const X_Bytes bytes = Pattern(300, 42);
  uint32_t done = 0;
  ASSERT_TRUE(file->WriteAt(bytes.data(), 1000, 300, &done));
  // The two writes fall into different units, the second into the short one of 500 bytes at the
  // end. Both units have to be written back, including the partial one.
  ASSERT_TRUE(file->WriteAt(bytes.data(), kUnit + 100, 300, &done));
  ASSERT_TRUE(file->ReleaseBuffers());
  std::copy(bytes.begin(), bytes.end(), content.begin() + 1000);
  std::copy(bytes.begin(), bytes.end(), content.begin() + kUnit + 100);
  EXPECT_EQ(Read(Path("release.bin")), content);  // on disk before the close
  // The file stays usable after its buffers are gone; the next read has to fetch the unit from
  // disk again.
  X_Bytes out(300);
  ASSERT_TRUE(file->ReadAt(out.data(), 1000, 300, &done));
  EXPECT_EQ(out, bytes);
}

TEST_F(IOLayersTest, AlignUnitShrinkDropsUnitsAndZeroesTheTail) {
  Write("shrink.bin", Pattern(3 * kUnit, 9));
  K::ArchiveFileRef file = OpenStack("shrink.bin", kAlign);
  ASSERT_TRUE(file);
  uint8_t byte = 0;
  uint32_t done = 0;
  // Two units are put into the cache before the file shrinks: one that will lie wholly behind the
  // new end and one that the new end cuts through.
  ASSERT_TRUE(file->ReadAt(&byte, 2 * kUnit + 1, 1, &done));  // caches the third unit
  ASSERT_TRUE(file->ReadAt(&byte, 1, 1, &done));              // and the first
  ASSERT_TRUE(file->SetSize(100));
  EXPECT_EQ(file->GetSize(), 100);
  EXPECT_FALSE(file->ReadAt(&byte, 2 * kUnit + 1, 1, &done));
  // Growing again shows zeros behind the old end, not the cached bytes.
  ASSERT_TRUE(file->WriteAt("z", 150, 1, &done));
  // The range runs from the old end at 100 to the new byte at 150: 50 zeros and then the 'z'. Old
  // cached bytes showing up here would mean the tail of the first unit had not been cleared.
  X_Bytes out(51);
  ASSERT_TRUE(file->ReadAt(out.data(), 100, 51, &done));
  ASSERT_EQ(done, 51u);
  EXPECT_EQ(out, [] {
    X_Bytes b(50, 0);
    b.push_back('z');
    return b;
  }());
}

TEST_F(IOLayersTest, CipherLayerSequentialWritesReadBack) {
  const X_Bytes plain = Pattern(10000, 11);
  struct Key {
    const char* text;
    // The lengths are 9, 16 and 32 bytes, so a key of an uneven length has to work as well.
    uint32_t length;
  } keys[] = {{"short key", 9}, {"0123456789abcdef", 16}, {"0123456789abcdef0123456789abcdef", 32}};
  for (const Key& key : keys) {
    SCOPED_TRACE(key.length);
    {
      Write("cipher.bin", {});
      K::ArchiveFileRef file =
          OpenStack("cipher.bin", S::kLayerCoreFile | S::kLayerCipher, key.text, key.length);
      ASSERT_TRUE(file);
      uint32_t done = 0;
      ASSERT_TRUE(file->WriteAt(plain.data(), 0, 6000, &done));
      // The second write continues where the first stopped, at 6000, so the cipher has to carry on
      // from that offset as if it were one stream.
      ASSERT_TRUE(file->WriteAt(plain.data() + 6000, 6000, 4000, &done));
    }
    const X_Bytes stored = Read(Path("cipher.bin"));
    // The enciphered file is exactly as long as the plain data, so offsets in the file and in the
    // data agree and a read can start anywhere.
    ASSERT_EQ(stored.size(), plain.size());
    EXPECT_NE(stored, plain);
    K::ArchiveFileRef file =
        OpenStack("cipher.bin", S::kLayerCoreFile | S::kLayerCipher, key.text, key.length);
    X_Bytes out(3000);
    uint32_t done = 0;
    // The range from 5000 to 8000 starts in the middle and crosses the join of the two writes at
    // 6000, so deciphering may depend on neither the start of the file nor the size of earlier
    // writes.
    ASSERT_TRUE(file->ReadAt(out.data(), 5000, 3000, &done));  // from the middle
    EXPECT_EQ(out, X_Bytes(plain.begin() + 5000, plain.begin() + 8000));
  }
}

TEST_F(IOLayersTest, VerifiedWriteReadsEveryUnitBack) {
  Write("verified.bin", Pattern(2 * kUnit, 1));
  // The verified-write layer comes with IOAlignUnit above it, which passes whole units down.
  K::ArchiveFileRef file = OpenStack("verified.bin", kAlign | S::kLayerDelta);
  ASSERT_TRUE(file);
  const X_Bytes unit = Pattern(kUnit, 77);
  uint32_t done = 0;
  g_writes = 0;
  // The write covers one whole unit at its boundary, so it goes down as a single request with no
  // need to merge it into older bytes.
  ASSERT_TRUE(file->WriteAt(unit.data(), kUnit, kUnit, &done));
  EXPECT_EQ(g_writes.load(), 1);
  EXPECT_GE(g_reads.load(), 1);  // the unit was read back
  file.Reset();
  const X_Bytes stored = Read(Path("verified.bin"));
  EXPECT_EQ(X_Bytes(stored.begin() + kUnit, stored.end()), unit);
}

TEST_F(IOLayersTest, AllLayersStackedRoundTrip) {
  constexpr uint32_t kAll = S::kLayerCoreFile | S::kLayerLock | S::kLayerCipher |
                            S::kLayerVerifiedWrite | S::kLayerDigest;
  const X_Bytes plain = Pattern(kUnit + 4321, 23);
  Write("all.bin", {});
  {
    K::ArchiveFileRef file = OpenStack("all.bin", kAll, "stack key", 9);
    ASSERT_TRUE(file);
    uint32_t done = 0;
    ASSERT_TRUE(file->WriteAt(plain.data(), 0, 1000, &done));
    // The second write starts inside the first unit and ends in the next, at kUnit + 4321, so the
    // layers have to handle a part of a unit on both sides of the boundary.
    ASSERT_TRUE(file->WriteAt(plain.data() + 1000, 1000, kUnit + 3321, &done));
    EXPECT_EQ(file->GetSize(), static_cast<int64_t>(plain.size()));
  }
  EXPECT_NE(Read(Path("all.bin")), plain);
  // The reopened stack uses the same flags and key, since the layers must undo on reading what
  // they did on writing. One large read then covers the data of both writes.
  K::ArchiveFileRef file = OpenStack("all.bin", kAll, "stack key", 9);
  X_Bytes out(plain.size());
  uint32_t done = 0;
  ASSERT_TRUE(file->ReadAt(out.data(), 0, static_cast<uint32_t>(out.size()), &done));
  EXPECT_EQ(out, plain);
}

}  // namespace
