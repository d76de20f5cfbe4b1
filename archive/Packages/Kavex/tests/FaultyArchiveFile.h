// An archive's file that fails on cue, for the tests of everything that writes or copies: it
// wraps the plain file of a path and, once given a budget, lets reads (or writes) move that many
// more bytes and fails every transfer past it, as a dying disk or a full one would. A transfer
// that crosses the budget moves the bytes that fit and fails. A plan may also end the process
// with SIGKILL right before its n-th change of the file (write, size change or flush), as a crash
// at that moment would.
//
// FaultyOpener installs it for one path as the archive file opener of KFileOpenArchive while the
// opener lives; FaultyArchiveFile::Open makes one for KFileCreateArchiveInternal and
// KFileOpenArchiveInternal. The plan is shared with the test, which may change the budgets at any
// time between calls. One test thread at a time.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "archive/Packages/Kavex/ArchiveFile.h"

namespace KavexFixture {

struct FaultPlan {
  int64_t readBudget = -1;  // bytes reads may still move; -1 = no limit
  int64_t writeBudget = -1;
  uint64_t bytesRead = 0;
  uint64_t bytesWritten = 0;
  int failedReads = 0;
  int failedWrites = 0;
  // Changes of the file (writes, size changes, flushes) left before the process is killed;
  // -1 = never.
  int64_t changesBeforeKill = -1;
};

class FaultyArchiveFile final : public Quillmar::Kavex::IArchiveFile {
 public:
  FaultyArchiveFile(Quillmar::Kavex::ArchiveFileRef inner, std::shared_ptr<FaultPlan> plan)
      : m_inner(std::move(inner)), m_plan(std::move(plan)) {}

  // The plain file of `path` (opened with the archive file flags, 4 = writable) behind a plan.
  static Quillmar::Kavex::ArchiveFileRef Open(const std::string& path, uint32_t flags,
                                              std::shared_ptr<FaultPlan> plan) {
    Quillmar::Kavex::ArchiveFileRef inner;
    if (!Quillmar::Kavex::OpenCoreArchiveFile(path.c_str(), flags, &inner)) return {};
    return Quillmar::Kavex::ArchiveFileRef(new FaultyArchiveFile(std::move(inner), plan));
  }

  bool ReadAt(void* buffer, int64_t offset, uint32_t count, uint32_t* done) override {
    return Transfer(&m_plan->readBudget, &m_plan->bytesRead, &m_plan->failedReads, count, done,
                    [&](uint32_t n, uint32_t* moved) {
                      return m_inner->ReadAt(buffer, offset, n, moved);
                    });
  }
  bool WriteAt(const void* buffer, int64_t offset, uint32_t count, uint32_t* done) override {
    Change();
    return Transfer(&m_plan->writeBudget, &m_plan->bytesWritten, &m_plan->failedWrites, count,
                    done, [&](uint32_t n, uint32_t* moved) {
                      return m_inner->WriteAt(buffer, offset, n, moved);
                    });
  }
  int64_t GetSize() override { return m_inner->GetSize(); }
  bool SetSize(int64_t size) override {
    Change();
    return !Refused(&m_plan->writeBudget) && m_inner->SetSize(size);
  }
  bool Flush() override {
    Change();
    return !Refused(&m_plan->writeBudget) && m_inner->Flush();
  }
  bool ReleaseBuffers() override { return m_inner->ReleaseBuffers(); }
  bool Reopen() override { return m_inner->Reopen(); }
  void SetBaseOffset(int64_t base) override { m_inner->SetBaseOffset(base); }
  int64_t GetBaseOffset() const override { return m_inner->GetBaseOffset(); }
  bool IsRangeLocal(int64_t offset, int64_t count) override {
    return m_inner->IsRangeLocal(offset, count);
  }
  const char* Name() const override { return m_inner->Name(); }

 private:
  void Change() {
    if (m_plan->changesBeforeKill == 0) kill(getpid(), SIGKILL);
    if (m_plan->changesBeforeKill > 0) --m_plan->changesBeforeKill;
  }
  // A spent budget (0) refuses size changes and flushes too.
  static bool Refused(const int64_t* budget) { return *budget == 0; }

  template <typename Move>
  static bool Transfer(int64_t* budget, uint64_t* total, int* failures, uint32_t count,
                       uint32_t* done, Move move) {
    uint32_t allowed = count;
    if (*budget >= 0 && *budget < int64_t{count}) allowed = static_cast<uint32_t>(*budget);
    uint32_t moved = 0;
    const bool ok = allowed == 0 || move(allowed, &moved);
    if (*budget >= 0) *budget -= moved;
    *total += moved;
    if (done != nullptr) *done = moved;
    if (ok && allowed == count) return true;
    ++*failures;
    return false;
  }

  Quillmar::Kavex::ArchiveFileRef m_inner;
  std::shared_ptr<FaultPlan> m_plan;
};

// While it lives, KFileOpenArchive opens `path` through a FaultyArchiveFile with `plan` (other
// paths as usual).
class FaultyOpener {
 public:
  FaultyOpener(std::string path, std::shared_ptr<FaultPlan> plan) {
    Path() = std::move(path);
    Plan() = std::move(plan);
    Quillmar::Kavex::SetArchiveFileOpener(&OpenFile);
  }
  ~FaultyOpener() {
    Quillmar::Kavex::SetArchiveFileOpener(nullptr);
    Plan().reset();
  }
  FaultyOpener(const FaultyOpener&) = delete;
  FaultyOpener& operator=(const FaultyOpener&) = delete;

 private:
  static std::string& Path() {
    static std::string path;
    return path;
  }
  static std::shared_ptr<FaultPlan>& Plan() {
    static std::shared_ptr<FaultPlan> plan;
    return plan;
  }
  static bool OpenFile(const char* path, uint32_t flags, Quillmar::Kavex::ArchiveFileRef* out) {
    if (path != nullptr && Path() == path && Plan()) {
      *out = FaultyArchiveFile::Open(path, flags, Plan());
      return static_cast<bool>(*out);
    }
    return Quillmar::Kavex::OpenCoreArchiveFile(path, flags, out);
  }
};

}  // namespace KavexFixture
