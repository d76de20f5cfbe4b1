// Differences made by Debian's bsdiff, turned into our patch layout and applied through the
// library, against what Debian's bspatch makes of the same inputs: from memory (plain and packed
// with zero runs) and, end to end, as a patch file written into an archive and read patched.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/testing/KavexTestSupport.h"
#include "archive/Packages/Util/Patch/DeltaChain.h"
#include "archive/Packages/Util/Patch/Patch.h"
#include "archive/Packages/Util/Patch/testing/BsdiffPeer.h"
#include "archive/Packages/Util/Patch/testing/PatchBytes.h"

namespace {

namespace K = Quillmar::Kavex;
namespace P = Quillmar::Patch;
using P::Testing::ByteVector;
using P::Testing::MD5Of;

// Takes the low byte of each draw. The standard fixes the numbers std::mt19937 gives for a seed,
// so the same size and seed make the same bytes on every run.
ByteVector Random(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  ByteVector b(size);
  for (uint8_t& byte : b) byte = static_cast<uint8_t>(random());
  return b;
}

// Whole words are appended until the size is reached or passed, and the last one is then cut. The
// draw is taken modulo 10, the number of entries in kWords, so both must change together.
ByteVector Prose(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"archive ", "patch ",  "sector ", "level ", "chain ",
                                       "source ",  "target ", "delta ",  "game ",  "data\n"};
  std::mt19937 random(seed);
  ByteVector b;
  while (b.size() < size) {
    const std::string word = kWords[random() % 10];
    b.insert(b.end(), word.begin(), word.end());
  }
  b.resize(size);
  return b;
}

// A new version of `old`: its blocks in another order with bytes changed here and there, new
// bytes between them, and some of it dropped.
ByteVector Reworked(const ByteVector& old, uint32_t seed) {
  // The same generator drives the shuffle, the changed bytes and the sizes of the insertions, so
  // adding or moving a draw alters everything made after it.
  std::mt19937 random(seed);
  std::vector<ByteVector> blocks;
  for (size_t at = 0; at < old.size(); at += 4096) {
    blocks.emplace_back(old.begin() + static_cast<long>(at),
                        old.begin() + static_cast<long>(std::min(old.size(), at + 4096)));
  }
  std::shuffle(blocks.begin(), blocks.end(), random);
  ByteVector out;
  for (size_t i = 0; i < blocks.size(); ++i) {
    // Drops blocks 3, 10, 17 and so on in shuffled order. For 200000 bytes there are 49 blocks,
    // the last of 3392 bytes, and 7 of them go. Where a block is dropped its insertion is skipped
    // too, as at 31, which also fits the test for new bytes below.
    if (i % 7 == 3) continue;
    ByteVector block = blocks[i];
    // The first change lies within the first 64 bytes and the next ones 200 to 499 bytes apart. An
    // XOR with a non-zero value always changes the byte.
    for (size_t j = random() % 64; j < block.size(); j += 200 + random() % 300) block[j] ^= 0x21;
    out.insert(out.end(), block.begin(), block.end());
    if (i % 5 == 1) {
      // Adding the block number to the seed gives each insertion its own bytes, so one insertion
      // is not a copy of another.
      const ByteVector fresh = Random(100 + random() % 900, seed + static_cast<uint32_t>(i));
      out.insert(out.end(), fresh.begin(), fresh.end());
    }
  }
  return out;
}

class BsdiffPeerTest : public KavexTest {
 protected:
  // Missing programs fail the test here instead of skipping it, and a fatal failure in SetUp keeps
  // the test body from running.
  void SetUp() override {
    KavexTest::SetUp();
    ASSERT_TRUE(P::Testing::PeerAvailable()) << "bsdiff and bspatch (deps/debian-packages.txt)";
  }

  // The peer's difference of old -> new, in our layout, and what bspatch makes from it.
  void Peer(const ByteVector& old, const ByteVector& fresh, ByteVector* ours,
            ByteVector* patched) {
    // A failed ASSERT leaves only this helper, with the outputs still empty, and the calling test
    // goes on.
    ASSERT_TRUE(P::Testing::WritePeerFile(Path("old"), old));
    ASSERT_TRUE(P::Testing::WritePeerFile(Path("new"), fresh));
    ASSERT_TRUE(P::Testing::RunPeer("bsdiff", Path("old"), Path("new"), Path("diff")));
    // The two programs order their paths differently: bsdiff takes old, new and difference, while
    // bspatch takes old, the file to write, and then the difference.
    ASSERT_TRUE(P::Testing::RunPeer("bspatch", Path("old"), Path("out"), Path("diff")));
    *patched = P::Testing::ReadPeerFile(Path("out"));
    const auto converted = P::Testing::ConvertPeerDifference(P::Testing::ReadPeerFile(Path("diff")));
    ASSERT_TRUE(converted.has_value());
    *ours = *converted;
  }
};

TEST_F(BsdiffPeerTest, DifferencesFromThePeerApplyAsThePeerAppliesThem) {
  const ByteVector prose = Prose(60000, 1), noise = Random(200000, 2);
  ByteVector edited = prose;
  // The 4900 bytes come from `prose` and not from `edited` itself, because a vector must not be
  // given iterators into itself to insert. The result has 64900 bytes.
  edited.insert(edited.begin() + 30000, prose.begin() + 100, prose.begin() + 5000);
  for (size_t i = 500; i < edited.size(); i += 1777) edited[i] = 'X';
  const ByteVector reworked = Reworked(noise, 4);
  const struct {
    const char* what;
    ByteVector old, fresh;
  } cases[] = {
      {"text with edits and an insertion", prose, edited},
      {"blocks moved, changed and dropped", noise, Reworked(noise, 3)},
      {"shrinks to a changed middle", noise,
       ByteVector(reworked.begin() + 50000, reworked.begin() + 90000)},
      {"grows from almost nothing", Prose(10, 5), Random(30000, 6)},
      {"unchanged", prose, prose},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ByteVector ours, byPeer;
    Peer(c.old, c.fresh, &ours, &byPeer);
    // Checks the peer against the known new version first, so that a later mismatch points at the
    // conversion or the library.
    ASSERT_EQ(byPeer, c.fresh);
    const uint32_t oldSize = static_cast<uint32_t>(c.old.size());
    const uint32_t newSize = static_cast<uint32_t>(c.fresh.size());
    for (const char* transform : {"BSDP", "BSD0"}) {
      SCOPED_TRACE(transform);
      // "BSDP" carries the difference as it is. "BSD0" carries the same bytes as literal runs
      // behind their unpacked size, so both must give the same target.
      const ByteVector data = std::string(transform) == "BSDP"
                                  ? ours
                                  : P::Testing::PackLiterals(ours, static_cast<uint32_t>(ours.size()));
      const ByteVector patch = P::Testing::Chunked(oldSize, newSize, MD5Of(c.old), MD5Of(c.fresh),
                                                   transform, data);
      // Filled with 0xEE so that bytes the apply leaves unwritten do not pass for zeros.
      ByteVector target(newSize + 1, 0xEE);
      ASSERT_TRUE(P::ApplyFromMemory(patch.data(), static_cast<uint32_t>(patch.size()),
                                     target.data(), newSize, c.old.data(), oldSize, 0));
      target.resize(newSize);
      EXPECT_EQ(target, byPeer);
    }
  }
}

TEST_F(BsdiffPeerTest, PatchFileOfAPeerDifferenceReadsAsThePeerPatchesIt) {
  P::InstallDeltaHooks();
  const ByteVector old = Random(300000, 7), fresh = Reworked(old, 8);
  ByteVector ours, byPeer;
  Peer(old, fresh, &ours, &byPeer);
  const ByteVector patch =
      P::Testing::Chunked(static_cast<uint32_t>(old.size()), static_cast<uint32_t>(fresh.size()),
                          MD5Of(old), MD5Of(fresh), "BSDP", ours);
  const char* name = "data\\big.bin";
  const struct {
    const char* archive;
    const ByteVector& bytes;
    uint32_t flags;
  } files[] = {{"v0.kvx", old, 0x200}, {"v1.kvx", patch, kCreatePatch}};
  std::vector<uint64_t> open;
  // Each archive is written, closed and opened again by its path. The plain file is 300000 bytes
  // and goes in as four pieces of 65536 and one of 37856.
  for (const auto& f : files) {
    uint64_t handle = 0;
    KFileCreateArchiveParams params;
    KFileInitCreateArchiveParams(&params);
    ASSERT_TRUE(KFileCreateArchive(Path(f.archive).c_str(), &handle, &params));
    KFileHandle file = nullptr;
    ASSERT_TRUE(KFileCreateFile(handle, name, static_cast<uint32_t>(f.bytes.size()), f.flags, &file));
    for (size_t at = 0; at < f.bytes.size(); at += 65536) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(65536, f.bytes.size() - at));
      ASSERT_TRUE(KFileWriteFile(file, f.bytes.data() + at, n));
    }
    KFileCloseFile(file);
    ASSERT_TRUE(KFileCloseArchive(handle));
    // The handle is added to `open` only afterwards, so v0.kvx gets priority 10 and v1.kvx 11,
    // which puts the patch ahead of the plain file in the search.
    ASSERT_TRUE(KFileOpenArchive(Path(f.archive).c_str(), static_cast<uint32_t>(10 + open.size()),
                                 0, &handle));
    open.push_back(handle);
  }
  KFileHandle file = nullptr;
  ASSERT_NE(KFileOpenFileEx(0, name, nullptr, 0, &file, nullptr, -1), 0u);
  ASSERT_EQ(KFileGetFileSize(file), static_cast<int64_t>(byPeer.size()));
  ByteVector read(byPeer.size());
  uint32_t done = 0;
  ASSERT_TRUE(KFileReadFile(file, read.data(), static_cast<uint32_t>(read.size()), &done));
  EXPECT_EQ(read, byPeer);
  KFileCloseFile(file);
  for (uint64_t h : open) KFileCloseArchive(h);
  P::ResetDeltaHooksForTesting();
}

}  // namespace
