// Repair on demand: archives written by the writer are damaged on disk and read through
// KFileReadFile with a source of good bytes (a copy of the archive) installed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/ArchiveHandles.h"
#include "archive/Packages/Kavex/ArchiveRecord.h"
#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/FileHandle.h"
#include "archive/Packages/Kavex/FileHooks.h"
#include "archive/Packages/Kavex/FileRecord.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/KavexHooks.h"
#include "archive/Packages/Kavex/LibraryState.h"
#include "archive/Packages/Kavex/RepairOnDemand.h"
#include "archive/Packages/Kavex/TableLoader.h"
#include "archive/Packages/Kavex/tests/KavexTestSupport.h"
#include "core/System/Log/Log.h"

namespace {

namespace K = Quillmar::Kavex;
using KavexFixture::Bytes;

// Serves the bytes of a good copy of the archive; can answer short, wrong or not at all.
class CopySource : public K::IRepairSource {
 public:
  enum class Mode { kGood, kShort, kWrong, kDamaged };
  CopySource(std::string path, Bytes good, Mode mode)
      : m_path(std::move(path)), m_good(std::move(good)), m_mode(mode) {}

  bool FetchRange(const char* path, int64_t position, uint32_t count, Bytes* out) override {
    ++calls;
    if (m_path != path || position < 0 || static_cast<uint64_t>(position) + count > m_good.size())
      return false;
    out->assign(m_good.begin() + position, m_good.begin() + position + count);
    if (m_mode == Mode::kShort) out->pop_back();
    if (m_mode == Mode::kWrong) {
      for (auto& b : *out) b = static_cast<uint8_t>(b * 7 + 3);
    }
    if (m_mode == Mode::kDamaged) damage(out, position);
    return true;
  }

  int calls = 0;
  void (*damage)(Bytes* bytes, int64_t position) = nullptr;

 private:
  std::string m_path;
  Bytes m_good;
  Mode m_mode;
};

struct Reports {
  static inline std::vector<std::string> repaired, failed, found;
  static void Clear() { repaired.clear(), failed.clear(), found.clear(); }
  static void Found(const char* text, int64_t, uint32_t) { found.push_back(text); }
  static void Failed(const char* tag, int64_t, uint32_t, const char* reason) {
    failed.push_back(std::string(tag) + "|" + reason);
  }
  static void Repaired(const char* tag, int64_t, uint32_t) { repaired.push_back(tag); }
};

Bytes Content(size_t size) {
  Bytes b(size);
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>("sectors of a streamed game "[i % 27] + ((x >> 28) & 3));
  }
  return b;
}

constexpr const char* kName = "data\\level.bin";

class RepairTest : public KavexTest {
 protected:
  void SetUp() override {
    KavexTest::SetUp();
    Quillmar::Log::ResetForTesting();
    Quillmar::Log::SetChannelOption(0, Quillmar::Log::kOptionFolder,
                                    reinterpret_cast<uintptr_t>(m_dir.c_str()));
    K::SetRepairReportHooks(&Reports::Found, &Reports::Failed, &Reports::Repaired);
    Reports::Clear();
    m_content = Content(50000);
  }
  void TearDown() override {
    K::SetRepairSource(nullptr);
    K::SetRepairReportHooks(nullptr, nullptr, nullptr);
    Quillmar::Log::ResetForTesting();
    KavexTest::TearDown();
  }

  // Writes the archive with one compressed, sector-checked file; answers its bytes on disk.
  Bytes MakeArchive(bool version3 = false) {
    K::KFileCreateParams settings;
    settings.forceVersion3 = version3 ? 1 : 0;
    KFileCreateArchiveParams params;
    KFileInitCreateArchiveParams(&params);
    params.settings = settings;
    uint64_t archive = 0;
    EXPECT_TRUE(KFileCreateArchive(Path("a.kvx").c_str(), &archive, &params));
    KFileHandle file = nullptr;
    EXPECT_TRUE(KFileCreateFile(archive, kName, static_cast<uint32_t>(m_content.size()),
                                kCreateCompressed, &file));
    EXPECT_TRUE(KFileWriteFile(file, m_content.data(), static_cast<uint32_t>(m_content.size())));
    KFileCloseFile(file);
    EXPECT_TRUE(KFileCloseArchive(archive));
    return Read(Path("a.kvx"));
  }

  // The stored extent of the file on disk.
  std::pair<int64_t, uint64_t> Stored() {
    uint64_t archive = 0;
    EXPECT_TRUE(KFileOpenArchive(Path("a.kvx").c_str(), 0, 0, &archive));
    KFileHandle file = nullptr;
    EXPECT_TRUE(KFileOpenFile(archive, kName, 0, &file));
    std::pair<int64_t, uint64_t> out{-1, 0};
    if (file != nullptr) out = {file->record->dataPosition, file->record->storedSize};
    KFileCloseFile(file);
    KFileCloseArchive(archive);
    return out;
  }

  // Reads the whole file through KFileReadFile; empty when the read fails.
  Bytes ReadFile(bool* opened = nullptr) {
    uint64_t archive = 0;
    const bool ok = KFileOpenArchive(Path("a.kvx").c_str(), 0, 0, &archive);
    if (opened != nullptr) *opened = ok;
    if (!ok) return {};
    KFileHandle file = nullptr;
    Bytes out(m_content.size());
    uint32_t read = 0;
    if (!KFileOpenFile(archive, kName, 0, &file) ||
        !KFileReadFile(file, out.data(), static_cast<uint32_t>(out.size()), &read) ||
        read != out.size()) {
      out.clear();
    }
    KFileCloseFile(file);
    KFileCloseArchive(archive);
    return out;
  }

  std::string RepairLog() const {
    const Bytes log = Read(Path(Quillmar::Log::kRepairLogName));
    return std::string(log.begin(), log.end());
  }

  Bytes m_content;
};

// How the archive is damaged on disk, given the file's stored position and size.
struct Damage {
  const char* name;
  void (*apply)(Bytes* disk, int64_t position, uint64_t stored);
};

const Damage kDamages[] = {
    {"sector",
     [](Bytes* d, int64_t p, uint64_t s) {
       for (uint64_t i = 0; i < 64; ++i) (*d)[p + s / 2 + i] ^= 0x5A;
     }},
    {"sector table",
     [](Bytes* d, int64_t p, uint64_t) {
       for (int i = 0; i < 8; ++i) (*d)[p + i] = 0xFF;
     }},
};

TEST_F(RepairTest, TheLibrarySetUpInstallsTheRepairHooks) {
  K::EnsureLibraryState();
  EXPECT_EQ(K::GetFileHooks().repairFile, &K::RepairFile);
  EXPECT_EQ(K::GetLibraryHooks().repairHeaderArea, &K::RepairHeaderArea);
  EXPECT_NE(K::GetLibraryHooks().repairHeaderV3, nullptr);
}

TEST_F(RepairTest, DamagedDataIsFetchedAgainRewrittenAndTheReadGoesOn) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    Reports::Clear();
    const Bytes good = MakeArchive();
    const auto [position, stored] = Stored();
    ASSERT_GT(position, 0);
    Bytes disk = good;
    damage.apply(&disk, position, stored);
    Write("a.kvx", disk);

    CopySource source(Path("a.kvx"), good, CopySource::Mode::kGood);
    K::SetRepairSource(&source);
    EXPECT_EQ(ReadFile(), m_content);
    EXPECT_GE(source.calls, 1);
    EXPECT_EQ(Read(Path("a.kvx")), good) << "the archive on disk is repaired";
    const std::string tag = "S-A-" + Path("a.kvx") + ";F-" + kName + ";";
    EXPECT_EQ(Reports::repaired, std::vector<std::string>{tag});
    EXPECT_EQ(Reports::found, std::vector<std::string>{"Section_corrupted"});
    const std::string log = RepairLog();
    EXPECT_NE(log.find("Detected corruption of " + Path("a.kvx") + " # " + kName),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Successfully re-read the bad section"), std::string::npos) << log;

    // Read again: nothing left to repair.
    source.calls = 0;
    EXPECT_EQ(ReadFile(), m_content);
    EXPECT_EQ(source.calls, 0);
    K::SetRepairSource(nullptr);
  }
}

TEST_F(RepairTest, WithoutGoodBytesTheReadFailsAndTheDiskIsLeftAsItWas) {
  const Bytes good = MakeArchive();
  const auto [position, stored] = Stored();
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    Bytes disk = good;
    damage.apply(&disk, position, stored);
    Write("a.kvx", disk);
    Reports::Clear();
    EXPECT_TRUE(ReadFile().empty());
    EXPECT_EQ(Read(Path("a.kvx")), disk);
    EXPECT_EQ(Reports::failed.size(), 1u);
    EXPECT_NE(Reports::failed.at(0).find("|make_remote_error"), std::string::npos);
    EXPECT_NE(RepairLog().find("Failed to make remote the section"), std::string::npos);
  }
  // The thread's detail names the failed step.
  EXPECT_TRUE(K::ThreadHasDetail(K::KFILE_ERROR_FILE_INVALID, K::kArchiveDetailTag));
}

TEST_F(RepairTest, HostileAnswersNeverMakeTheArchiveWorse) {
  const Bytes good = MakeArchive();
  const auto [position, stored] = Stored();
  struct Case {
    CopySource::Mode mode;
    const char* reason;
  };
  const Case cases[] = {{CopySource::Mode::kShort, "make_remote_error"},
                        {CopySource::Mode::kWrong, "read_error"}};
  for (const Damage& damage : kDamages) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(damage.name) + " " + c.reason);
      Bytes disk = good;
      damage.apply(&disk, position, stored);
      Write("a.kvx", disk);
      Reports::Clear();
      CopySource source(Path("a.kvx"), good, c.mode);
      K::SetRepairSource(&source);
      EXPECT_TRUE(ReadFile().empty());
      EXPECT_EQ(Read(Path("a.kvx")), disk);
      ASSERT_FALSE(Reports::failed.empty());
      EXPECT_NE(Reports::failed.back().find(std::string("|") + c.reason), std::string::npos);
      EXPECT_TRUE(Reports::repaired.empty());
      K::SetRepairSource(nullptr);
    }
  }
}

TEST_F(RepairTest, RepairDisabledAsksNoSource) {
  const Bytes good = MakeArchive();
  const auto [position, stored] = Stored();
  Bytes disk = good;
  kDamages[0].apply(&disk, position, stored);
  Write("a.kvx", disk);
  CopySource source(Path("a.kvx"), good, CopySource::Mode::kGood);
  K::SetRepairSource(&source);
  K::SetRepairDisabled(true);
  EXPECT_TRUE(ReadFile().empty());
  EXPECT_EQ(source.calls, 0);
  EXPECT_EQ(Read(Path("a.kvx")), disk);
}

// The header's MD5 (bytes 192-207) no longer matches.
void DamageHeader(Bytes* bytes, int64_t position) {
  for (int64_t i = 192; i < 200; ++i) {
    if (i >= position && i - position < static_cast<int64_t>(bytes->size())) {
      (*bytes)[i - position] ^= 0xA5;
    }
  }
}

TEST_F(RepairTest, DamagedVersion3HeaderIsFetchedAgainWhenTheAnswerIsAValidHeader) {
  const Bytes good = MakeArchive(true);
  ASSERT_GE(K::Le16(good.data() + 12), 2) << "a version-3 archive";
  Bytes disk = good;
  DamageHeader(&disk, 0);
  Write("a.kvx", disk);

  bool opened = false;
  EXPECT_TRUE(ReadFile(&opened).empty());
  EXPECT_FALSE(opened) << "without good bytes the header is refused";
  EXPECT_EQ(Read(Path("a.kvx")), disk);

  CopySource damaged(Path("a.kvx"), good, CopySource::Mode::kDamaged);
  damaged.damage = &DamageHeader;
  K::SetRepairSource(&damaged);
  EXPECT_TRUE(ReadFile(&opened).empty());
  EXPECT_FALSE(opened) << "an answer that is no valid header";
  EXPECT_EQ(Read(Path("a.kvx")), disk);
  EXPECT_NE(RepairLog().find("Failed to re-read and verify the bad kvx header"), std::string::npos);

  CopySource source(Path("a.kvx"), good, CopySource::Mode::kGood);
  K::SetRepairSource(&source);
  EXPECT_EQ(ReadFile(&opened), m_content);
  EXPECT_TRUE(opened);
  EXPECT_EQ(Read(Path("a.kvx")), good);
  EXPECT_NE(RepairLog().find("Successfully re-read and verify the bad kvx header"),
            std::string::npos);
}

TEST_F(RepairTest, ShortHeaderRangeIsRefusedWithoutFetching) {
  const Bytes good = MakeArchive(true);
  CopySource source(Path("a.kvx"), good, CopySource::Mode::kGood);
  K::SetRepairSource(&source);
  uint64_t archive = 0;
  ASSERT_TRUE(KFileOpenArchive(Path("a.kvx").c_str(), 0, 0, &archive));
  K::ArchiveRecord* record = K::GetArchivePtr(archive, false);
  ASSERT_NE(record, nullptr);
  uint8_t buffer[208] = {};
  EXPECT_FALSE(K::HandleKVXHeaderV3Error(record->file.Get(), buffer, 0, 207));
  EXPECT_EQ(source.calls, 0);
  KFileCloseArchive(archive);
}

}  // namespace
