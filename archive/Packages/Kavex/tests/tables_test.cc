// Loading the stored tables and finding names, against archives laid out byte by byte.
#include <gtest/gtest.h>

#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/KavexCrypt.h"
#include "archive/Packages/Kavex/internal/NameLookup.h"
#include "archive/Packages/Kavex/internal/SpecialFiles.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"
#include "archive/Packages/Kavex/testing/KavexTestSupport.h"
#include "archive/Packages/Kavex/testing/SectorFixture.h"

namespace K = Quillmar::Kavex;
namespace X = KavexFixture;

namespace {

// With this flag the open loads the tables and fails when they cannot be loaded. Without it the
// open succeeds and the tables can be loaded later through InitializeTables.
constexpr uint32_t kReadTables = 0x800;
// Asks for the HET and BET form of the tables: those in the archive when they are sound, otherwise
// a BET made from the classic block table.
constexpr uint32_t kExtended = 0x400;

// Builds archives in memory, writes them out and opens them through the public calls, then looks
// into the loaded record to see which tables were kept and which slot or block a name leads to.
class TablesTest : public KavexTest {
 protected:
  // The hooks go in after the base set-up and before a test opens its first archive, so that each
  // open made with kReadTables runs with them in place.
  void SetUp() override {
    KavexTest::SetUp();
    K::InstallArchiveTableHooks();
  }

  // Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failed
  // open the test therefore goes on, with handle 0 unless the call has set it.
  uint64_t Open(const X::Bytes& bytes, const std::string& name, uint32_t priority = 0,
                uint32_t flags = kReadTables) {
    uint64_t handle = 0;
    EXPECT_TRUE(KFileOpenArchive(Write(name, bytes).c_str(), priority, flags, &handle))
        << KFileGetLastError();
    return handle;
  }

  // The block a name resolves to in one archive (0xFFFFFFFF when none).
  static uint32_t BlockOf(uint64_t handle, const char* name, int* result = nullptr) {
    // Starts as the not-found value, so a lookup that writes no block still gives 0xFFFFFFFF.
    uint32_t block = 0xFFFFFFFF;
    K::ArchiveRecord* owner = nullptr;
    const int r =
        K::GetFileBlockEntry(handle, name, nullptr, 0, nullptr, &owner, &block, nullptr, -1);
    // The lookup hands out the owning archive with a hold on it that the caller must give back;
    // otherwise the archive would stay held after the test is done with it.
    if (owner != nullptr) K::ReleaseArchive(owner);
    if (result != nullptr) *result = r;
    return block;
  }

  // Three blocks of 10 bytes at 0, 10 and 20 in the data. The data begins after the 44-byte
  // header, so the loaded positions are 44, 54 and 64.
  static X::Classic ThreeFiles(bool hiBlock) {
    X::Classic c;
    c.hiBlockTable = hiBlock;
    c.data = X::Bytes(30, 'x');
    c.files.push_back({"a.txt", 0, 10, 10, 0x80000000});
    c.files.push_back({"Dir/b.txt", 10, 10, 10, 0x80000000});
    c.files.push_back({"c.txt", 20, 10, 10, 0x80000000});
    return c;
  }
};

TEST_F(TablesTest, ClassicTablesLoadWithPositionsSizesAndFlags) {
  // Both passes expect the same values: the high words in the second archive are all zero and must
  // change nothing.
  for (bool hiBlock : {false, true}) {
    X::Classic c = ThreeFiles(hiBlock);
    const uint64_t handle = Open(c.Build(), hiBlock ? "hi.kvx" : "plain.kvx");
    K::ArchivePtrLock archive = K::ArchivePtrLock::Hold(handle);
    ASSERT_TRUE(archive);
    ASSERT_TRUE(archive->tables && archive->tables->loaded);
    ASSERT_EQ(archive->tables->blocks.size(), 3u);
    EXPECT_EQ(archive->tables->hashEntries.size(), 16u);
    const K::BlockRecord& b = archive->tables->blocks[1];
    EXPECT_EQ(b.dataPosition, 44u + 10u);
    EXPECT_EQ(b.storedSize, 10u);
    EXPECT_EQ(b.flags, 0x80000000u);
    // Case and separators do not matter.
    EXPECT_EQ(BlockOf(handle, "dir\\B.TXT"), 1u);
    EXPECT_EQ(BlockOf(handle, "c.txt"), 2u);
    EXPECT_EQ(BlockOf(handle, "missing.txt"), 0xFFFFFFFFu);
  }
}

TEST_F(TablesTest, HiBlockTableGivesBitsAboveThirtyTwo) {
  X::Classic c = ThreeFiles(true);
  X::Header h;
  X::Bytes bytes = c.Build(&h);
  // Entries of this table are two bytes wide, so block 2 is at byte 4. Its word becomes bits 32
  // and up of the position: 4294967296 + 44 + 20 = 4294967360. That is far past the end of this
  // small file, and the open still accepts it.
  X::Put(bytes, h.hiBlockOffset + 2 * 2, 0x0001, 2);  // block 2: + 1 << 32
  const uint64_t handle = Open(bytes, "hi.kvx");
  K::ArchivePtrLock archive = K::ArchivePtrLock::Hold(handle);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->tables->blocks[2].dataPosition, (1ull << 32) + 44 + 20);
  // A neighbour stays at 44, which shows that the high word was applied to its own block only.
  EXPECT_EQ(archive->tables->blocks[0].dataPosition, 44u);
}

TEST_F(TablesTest, StoredHashTableWithBadBlockIndexIsRefused) {
  // A deleted marker exists only in memory; stored, like any index past the block count, it
  // refuses the table and the open.
  for (uint32_t bad : {0xFFFFFFFEu, 3u}) {
    // Valid indices for three files are 0 to 2, so 3 is the first one out of range.
    X::Classic c = ThreeFiles(false);
    X::Header h;
    X::Bytes bytes = c.Build(&h);
    // Decipher, replace the first used slot's index, encipher again (the fixture's cipher).
    X::Bytes table(bytes.begin() + h.hashOffset, bytes.begin() + h.hashOffset + 16 * 16);
    K::DecipherBytes(table.data(), table.size(), Quillmar::Kavex::Format::kHashTableKey);
    // A slot is 16 bytes with the block index at byte 12. The slot whose index is 0 belongs to
    // a.txt, and it is the one that gets the bad value.
    for (uint32_t s = 0; s < 16; ++s) {
      if (X::Le32At(table, 16 * s + 12) == 0) X::Put(table, 16 * s + 12, bad, 4);
    }
    X::Encipher(table.data(), table.size(), Quillmar::Kavex::Format::kHashTableKey);
    std::copy(table.begin(), table.end(), bytes.begin() + h.hashOffset);
    uint64_t handle = 0;
    EXPECT_FALSE(KFileOpenArchive(Write("bad.kvx", bytes).c_str(), 0, kReadTables, &handle));
    // The open as a whole fails with the table error; the archive is not opened with the other
    // names still usable.
    EXPECT_EQ(KFileGetLastError(), K::KFILE_ERROR_INIT_TABLES);
  }
}

TEST_F(TablesTest, ProbeSkipsDeletedStopsAtEmptyAndMakesOneLap) {
  X::Classic c;
  // Four slots make every probe path short enough to lay out by hand, and the mask 3 used below
  // follows from this count.
  c.hashCount = 4;
  c.data = X::Bytes(10, 'x');
  c.files.push_back({"target.bin", 0, 10, 10, 0x80000000});
  const uint64_t handle = Open(c.Build(), "probe.kvx");
  K::ArchivePtrLock archive = K::ArchivePtrLock::Hold(handle);
  ASSERT_TRUE(archive);
  // The slots are changed in memory after loading, since a stored table with a deleted marker
  // would not load at all.
  std::vector<K::HashEntry>& e = archive->tables->hashEntries;
  const K::NameHashes hashes = K::HashName("target.bin");
  const uint32_t home = hashes.homeSlot & 3;
  const K::HashEntry target{hashes.nameA, hashes.nameB, 0, 0, 0, 0};
  const K::HashEntry other{1, 2, 0, 0, 0, 0};
  const K::HashEntry deleted{0, 0, 0, 0, 0, 0xFFFFFFFE};
  const K::HashEntry empty{0, 0, 0, 0, 0, 0xFFFFFFFF};

  // Deleted slot, then the name: found two slots past home.
  e = {empty, empty, empty, empty};
  // With home at 3, for instance, the deleted slot is 3, the other name is in 0 and the target in
  // 1, so the probe also has to wrap round the end of the table.
  e[home] = deleted;
  e[(home + 1) & 3] = other;
  e[(home + 2) & 3] = target;
  EXPECT_EQ(K::HashTableFind(archive.Get(), "target.bin", true), (home + 2) & 3);
  // An entry of the name that is itself marked deleted does not count.
  e[(home + 2) & 3].blockIndex = 0xFFFFFFFE;
  // The probe passes over the marked entry and reaches the one empty slot that is left, which ends
  // it.
  EXPECT_EQ(K::HashTableFind(archive.Get(), "target.bin", true), 0xFFFFFFFFu);
  // An empty slot ends the probe before the name.
  e = {empty, empty, empty, empty};
  // The slot between the two stays empty. The target behind it cannot be reached, which is why a
  // removed entry is marked deleted instead of emptied.
  e[home] = other;
  e[(home + 2) & 3] = target;
  EXPECT_EQ(K::HashTableFind(archive.Get(), "target.bin", true), 0xFFFFFFFFu);
  // A full table without the name: one lap, then not found.
  e = {other, other, other, other};
  // No slot here is empty, so only the count of slots visited can end the search; without that
  // limit it would go round for ever.
  EXPECT_EQ(K::HashTableFind(archive.Get(), "target.bin", true), 0xFFFFFFFFu);
}

// Three entries of the same name lie in a row from its home slot: a neutral one, one for platform
// 2 and one for locale 0x409. Which of them is found depends on the archive's platform and on
// whether neutral entries are allowed, the last argument.
TEST_F(TablesTest, PlatformEntryWinsOverNeutralOnceChosen) {
  X::Classic c;
  c.data = X::Bytes(20, 'x');
  c.files.push_back({"p.bin", 0, 10, 10, 0x80000000});
  c.files.push_back({"q.bin", 10, 10, 10, 0x80000000});
  const uint64_t handle = Open(c.Build(), "platform.kvx");
  K::ArchivePtrLock archive = K::ArchivePtrLock::Hold(handle);
  ASSERT_TRUE(archive);
  std::vector<K::HashEntry>& e = archive->tables->hashEntries;
  const K::NameHashes h = K::HashName("p.bin");
  const uint32_t home = h.homeSlot & 15;
  for (K::HashEntry& x : e) x = K::HashEntry{0, 0, 0, 0, 0, 0xFFFFFFFF};
  e[home] = K::HashEntry{h.nameA, h.nameB, 0, 0, 0, 0};                 // neutral, first
  e[(home + 1) & 15] = K::HashEntry{h.nameA, h.nameB, 0, 2, 0, 1};      // platform 2
  e[(home + 2) & 15] = K::HashEntry{h.nameA, h.nameB, 0x409, 0, 0, 1};  // locale 0x409
  EXPECT_EQ(K::HashTableFind(archive.Get(), "p.bin", true), home);
  // The neutral entry comes first in the probe, so the search may not stop there; it has to
  // remember it and go on in case an exact match follows.
  ASSERT_TRUE(KFileSetArchivePlatform(handle, 2));
  EXPECT_EQ(K::HashTableFind(archive.Get(), "p.bin", true), (home + 1) & 15);
  // Without neutral entries only an exact match counts.
  ASSERT_TRUE(KFileSetArchivePlatform(handle, 3));
  EXPECT_EQ(K::HashTableFind(archive.Get(), "p.bin", false), 0xFFFFFFFFu);
  // Nothing matches platform 3, so the search falls back to the neutral entry it passed at home.
  EXPECT_EQ(K::HashTableFind(archive.Get(), "p.bin", true), home);
}

TEST_F(TablesTest, AllArchivesLookupPrefersPriorityThenLaterOpened) {
  auto archiveWith = [](uint8_t fill) {
    X::Classic c;
    c.data = X::Bytes(4, fill);
    c.files.push_back({"shared.dat", 0, 4, 4, 0x80000000});
    return c.Build();
  };
  // The priorities are 1, 5, 3 and 3, and of two equal ones the archive opened later comes first.
  // The search order is therefore high, second, first, low.
  const uint64_t low = Open(archiveWith('a'), "low.kvx", 1);
  const uint64_t high = Open(archiveWith('b'), "high.kvx", 5);
  const uint64_t first = Open(archiveWith('c'), "first.kvx", 3);
  const uint64_t second = Open(archiveWith('d'), "second.kvx", 3);
  uint64_t owner = 0;
  K::BlockRecord block;
  // Archive handle 0 searches all open archives and reports the one that answered.
  ASSERT_TRUE(KFileGetFileEntry(0, "shared.dat", nullptr, 0, &owner, nullptr, &block));
  EXPECT_EQ(owner, high);
  ASSERT_TRUE(KFileCloseArchive(high));
  ASSERT_TRUE(KFileGetFileEntry(0, "shared.dat", nullptr, 0, &owner, nullptr, &block));
  EXPECT_EQ(owner, second);
  // Searching after an archive continues in search order.
  ASSERT_TRUE(KFileGetFileEntry(second, "shared.dat", nullptr, K::kLookupAfterArchive, &owner,
                                nullptr, &block));
  EXPECT_EQ(owner, first);
  ASSERT_TRUE(KFileGetFileEntry(first, "shared.dat", nullptr, K::kLookupAfterArchive, &owner,
                                nullptr, &block));
  EXPECT_EQ(owner, low);
}

TEST_F(TablesTest, DeleteMarkerAndMissingExistsFlag) {
  X::Classic c;
  c.data = X::Bytes(20, 'x');
  // 0x82000000 is the exists flag 0x80000000 with the delete marker 0x02000000 added. The lookup
  // reports such a name as deleted, which differs from not found, while the entry with no flags
  // counts as not there.
  c.files.push_back({"gone.txt", 0, 10, 10, 0x82000000});
  c.files.push_back({"unused.txt", 10, 10, 10, 0x00000000});
  const uint64_t handle = Open(c.Build(), "delete.kvx");
  int result = -1;
  BlockOf(handle, "gone.txt", &result);
  EXPECT_EQ(result, K::kFoundDeleted);
  BlockOf(handle, "unused.txt", &result);
  EXPECT_EQ(result, K::kNotFound);
  // To a caller of the public function a deleted name is simply a failure.
  EXPECT_FALSE(KFileGetFileEntry(handle, "gone.txt", nullptr, 0, nullptr, nullptr, nullptr));
}

TEST_F(TablesTest, BlockCountZeroLeavesOneEmptyEntry) {
  X::Classic c;
  // The first open writes the file and must fail, as there are no blocks to load. The second opens
  // the same file without kReadTables to get a handle on which the loading can be tried by itself.
  const uint64_t handle = [&] {
    uint64_t h = 0;
    EXPECT_FALSE(KFileOpenArchive(Write("empty.kvx", c.Build()).c_str(), 0, kReadTables, &h));
    EXPECT_TRUE(KFileOpenArchive(Path("empty.kvx").c_str(), 0, 0, &h));
    return h;
  }();
  K::ArchivePtrLock archive = K::ArchivePtrLock::Hold(handle);
  ASSERT_TRUE(archive);
  EXPECT_FALSE(K::InitializeTables(archive.Get()));
  ASSERT_TRUE(archive->tables);
  // Even after a failed load one empty slot is kept, so a lookup has a slot to stop at and ends
  // with not found.
  EXPECT_EQ(archive->tables->hashEntries.size(), 1u);
  EXPECT_EQ(archive->tables->hashEntries[0].blockIndex, 0xFFFFFFFFu);
  EXPECT_EQ(BlockOf(handle, "anything"), 0xFFFFFFFFu);
}

// ---- Extended tables ----

// HET and BET data for files given as (name, block index).
struct Extended {
  X::Bytes het;
  X::Bytes bet;
};

Extended ExtendedFor(const std::vector<std::pair<std::string, uint32_t>>& names,
                     const X::Classic& c) {
  const uint32_t n = static_cast<uint32_t>(c.files.size());
  // Integer division: two files give 200 / 75 = 2 slots, so the table is full when both are named.
  const uint32_t slots = n * 100 / 75;
  // The bits needed to write n itself: 2 for two files. The filler index, all ones, is then 3 and
  // can never be a block, whose indices end at n - 1. The count must not be 0, for which
  // __builtin_clz is undefined.
  const uint32_t indexBits = 32 - static_cast<uint32_t>(__builtin_clz(n));
  std::vector<uint8_t> slotBytes(slots, 0);
  std::vector<uint32_t> indices(slots, (1u << indexBits) - 1);
  std::vector<X::BetEntry> entries(n);
  for (uint32_t i = 0; i < n; ++i) {
    const X::File& f = c.files[i];
    // Positions are moved by 208, the header size of this layout, where the classic archives above
    // have 44.
    entries[i] = {f.position + 208, f.fileSize, f.storedSize, 0, 0};
  }
  for (const auto& [name, block] : names) {
    const uint64_t h = X::HetHash(name);
    // A slot byte of 0 means free and the next slot is tried when it is taken. There may not be
    // more names than slots, or the loop below would not end.
    uint32_t s = static_cast<uint32_t>(h % slots);
    while (slotBytes[s] != 0) s = (s + 1) % slots;
    // The 64-bit hash is split: the top 8 bits go into the slot, and the lower 56 go into the BET
    // entry of the block, where they confirm the match.
    slotBytes[s] = static_cast<uint8_t>(h >> 56);
    indices[s] = block;
    entries[block].secondHash = h & 0x00FFFFFFFFFFFFFFull;
  }
  Extended e;
  e.het = X::HetData(slotBytes, indices, n, indexBits);
  // One flags value is listed and each entry has flags index 0, so all of them share 0x80000000.
  // The last width, 56, matches the mask on the second hash.
  e.bet = X::BetData(entries, {0x80000000u}, 32, 32, 32, 0, 56);
  return e;
}

X::Classic TwoFiles() {
  X::Classic c;
  c.data = {'o', 'n', 'e', 't', 'w', 'o'};
  c.files.push_back({"one.txt", 0, 3, 3, 0x80000000});
  c.files.push_back({"two.txt", 3, 3, 3, 0x80000000});
  return c;
}

TEST_F(TablesTest, HetAndBetTablesLoadAndFindNames) {
  X::Classic c = TwoFiles();
  // The extended tables know a name the classic ones do not: it can only be found through them.
  const Extended e = ExtendedFor({{"one.txt", 0}, {"het/only.txt", 1}}, c);
  const uint64_t handle =
      Open(X::WithExtendedTables(c, e.het, e.bet), "v3.kvx", 0, kReadTables | kExtended);
  K::ArchivePtrLock archive = K::ArchivePtrLock::Hold(handle);
  ASSERT_TRUE(archive);
  ASSERT_TRUE(archive->tables->het && archive->tables->bet);
  // When both extended tables load, the classic ones are not kept, so two.txt, which only they
  // know, is not found below.
  EXPECT_TRUE(archive->tables->hashEntries.empty());
  EXPECT_TRUE(archive->tables->blocks.empty());
  EXPECT_EQ(BlockOf(handle, "HET\\Only.txt"), 1u);
  EXPECT_EQ(BlockOf(handle, "one.txt"), 0u);
  EXPECT_EQ(BlockOf(handle, "two.txt"), 0xFFFFFFFFu);
  K::BlockRecord block;
  ASSERT_TRUE(K::ReadFileAttributes(&block, archive.Get(), 1));
  EXPECT_EQ(block.dataPosition, 208u + 3u);
  EXPECT_EQ(block.fileSize, 3u);
  EXPECT_EQ(block.flags, 0x80000000u);
}

TEST_F(TablesTest, ExtendedTablesThatDoNotFitFallBackToClassic) {
  X::Classic c = TwoFiles();
  const Extended good = ExtendedFor({{"one.txt", 0}, {"het/only.txt", 1}}, c);
  struct Case {
    const char* what;
    bool het;      // which table to damage
    size_t field;  // byte offset of a size field in the data
    uint32_t value;
  } cases[] = {
      {"HET table size past its data", true, 0, 100000},
      {"HET index table larger than its slots", true, 28, 64},
      {"BET table size past its data", false, 0, 100000},
      {"BET second-hash array larger than its entries", false, 68, 64},
      {"BET file table past the data", false, 12, 100000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Extended e = good;
    X::Bytes& data = k.het ? e.het : e.bet;
    X::Put(data, k.field, k.value, 4);
    // Without the extra bytes the value 64 would already fail as past the data. With them it has
    // to be refused because two slots of two bits need no such array. The value 100000 stays out
    // of reach either way.
    data.resize(data.size() + 64, 0);  // room for what the field claims, where it can
    X::Classic copy = TwoFiles();
    const uint64_t handle =
        Open(X::WithExtendedTables(copy, e.het, e.bet),
             std::string("bad") + (k.het ? "h" : "b") + ".kvx", 0, kReadTables | kExtended);
    ASSERT_NE(handle, 0u);
    // Classic tables answer (converted to a BET; no "(listfile)", so no HET).
    EXPECT_EQ(BlockOf(handle, "two.txt"), 1u);
    // Only the extended tables know this name. One damaged table of the pair is enough for both to
    // be dropped, even when the HET itself is sound.
    EXPECT_EQ(BlockOf(handle, "het/only.txt"), 0xFFFFFFFFu);
    // The first two cases share one file name and the last three another, so the archive is closed
    // before the next case writes over it.
    ASSERT_TRUE(KFileCloseArchive(handle));
  }
}

TEST_F(TablesTest, DecodersRefuseDeclaredSizesThatDoNotFit) {
  X::Classic c = TwoFiles();
  const Extended e = ExtendedFor({{"one.txt", 0}}, c);
  K::HetTable het;
  K::BetTable bet;
  // The uncut data must be accepted first; otherwise the refusals below would prove nothing about
  // the cuts.
  ASSERT_TRUE(K::BuildHetFromData(e.het.data(), e.het.size(), &het));
  ASSERT_TRUE(K::BuildBetFromData(e.bet.data(), e.bet.size(), 0, &bet));
  // Cut short, every prefix is refused.
  for (size_t cut = 0; cut < e.het.size(); ++cut) {
    EXPECT_FALSE(K::BuildHetFromData(e.het.data(), cut, &het)) << cut;
  }
  for (size_t cut = 0; cut < e.bet.size(); ++cut) {
    EXPECT_FALSE(K::BuildBetFromData(e.bet.data(), cut, 0, &bet)) << cut;
  }
  // An index wider than its slot would read into the next slot.
  X::Bytes wide = e.het;
  // The width field at byte 24 now claims 40 bits, where ExtendedFor lays the indices out two bits
  // apart.
  X::Put(wide, 24, 40, 4);
  EXPECT_FALSE(K::BuildHetFromData(wide.data(), wide.size(), &het));
}

TEST_F(TablesTest, ClassicTablesConvertToBetWhenExtendedAsked) {
  X::Classic c = ThreeFiles(false);
  const uint64_t handle = Open(c.Build(), "convert.kvx", 0, kReadTables | kExtended);
  K::ArchivePtrLock archive = K::ArchivePtrLock::Hold(handle);
  ASSERT_TRUE(archive);
  ASSERT_TRUE(archive->tables->bet);
  // The block records now live in the BET alone, so attributes have to be read through
  // ReadFileAttributes, which works with either form. The position still counts from the 44-byte
  // header, since the archive itself is a classic one.
  EXPECT_TRUE(archive->tables->blocks.empty());
  K::BlockRecord block;
  ASSERT_TRUE(K::ReadFileAttributes(&block, archive.Get(), 2));
  EXPECT_EQ(block.dataPosition, 44u + 20u);
  EXPECT_EQ(block.storedSize, 10u);
  // No HET was made, so the name goes through the classic hash entries, and the block index found
  // there must still be right for the BET: the conversion keeps the order of the blocks.
  EXPECT_EQ(BlockOf(handle, "c.txt"), 2u);
}

}  // namespace
