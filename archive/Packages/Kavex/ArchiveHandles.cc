/*
 * Maps 64-bit archive handles to archive records through a fixed table of slots, each with an
 * atomic reference count. KFileAllocArchiveHandle claims a free slot and publishes the record with
 * one reference; GetArchivePtr checks a handle and can add a reference, and ReleaseArchive takes
 * one back. Dropping the last one marks the slot busy and destroys the record: its pending writer
 * runs, its reference on a parent is returned and the slot becomes free. ArchivePtrLock ties a
 * reference, and optionally the record's first mutex, to a scope, and the close functions give up
 * the opener's reference.
 */
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/KavexHooks.h"
#include "archive/Packages/Kavex/internal/LibraryState.h"
#include "core/System/File/File.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/String/String.h"

namespace Quillmar::Kavex {

namespace {

// A count of 0 means free, a positive count is the number of references, and a negative one means
// the slot is being filled or destroyed. The count guards the other fields: they are written by
// whoever swapped it to kSlotBusy. A handle of 0 matches no lookup.
struct HandleSlot {
  std::atomic<uint64_t> handle{0};
  std::atomic<ArchiveRecord*> archive{nullptr};
  std::atomic<int32_t> count{0};
  std::atomic<uint32_t> closed{0};
};

HandleSlot g_slots[kHandleSlotCount];
// Advances on each attempt, so a slot just freed is not the next one tried.
std::atomic<uint32_t> g_rollingCounter{0};
// Above 0 while this thread is inside Destroy. It lets code called from there, such as the pending
// writer, look up and release the archive whose slot is busy, while other threads are refused.
thread_local int32_t t_destructionDepth = 0;

HandleSlot& SlotOf(const ArchiveRecord* archive) {
  return g_slots[archive->handle & 0xFF];
}

void ReportInvalidHandle() {
  ReportError(KFILE_ERROR_INVALID_HANDLE, "GetArchivePtr - KFILE_ERROR_INVALID_HANDLE");
}

// Appends the record of a destroyed archive to the archive log, when one is set.
void LogDestruction(const ArchiveRecord* archive) {
  const std::string logPath = ArchiveLogPath();
  if (logPath.empty()) return;
  Quillmar::File::Handle* log = nullptr;
  // Read-write, create when missing, at the end.
  if (!Quillmar::File::Open(logPath.c_str(), 0x203, &log)) return;
  char line[1200];
  Quillmar::String::Format(line, sizeof line, "Deleting archive '%s'\n", archive->path.c_str());
  Quillmar::File::WriteCount(log, line, static_cast<uint32_t>(std::strlen(line)));
  if (auto describe = GetLibraryHooks().describeStack; describe != nullptr) {
    static thread_local char frames[24576];
    // Leaves an empty string for strlen if the hook writes nothing.
    frames[0] = 0;
    describe(frames, sizeof frames, 1, 16);
    Quillmar::File::WriteCount(log, frames, static_cast<uint32_t>(std::strlen(frames)));
  }
  static const char kRule[] = "--------------------------\n";
  Quillmar::File::WriteCount(log, kRule, sizeof kRule - 1);
  Quillmar::File::Close(log);
}

// Frees the record. A write-cache backup is deleted only when the pending writer ran and
// succeeded: after a failed write the backup is what restores the archive at the next open.
void DestroyRecord(ArchiveRecord* archive, bool hadWriter, bool writeSucceeded) {
  std::string name;
  // Copied while the file is still held, because the name belongs to the file object that the next
  // line may destroy.
  if (hadWriter && archive->file) name = archive->file->Name();
  archive->file.Reset();
  if (hadWriter && writeSucceeded && !name.empty()) {
    char backup[1100];
    Quillmar::File::MakeWriteCacheBackupPath(backup, sizeof backup, name.c_str());
    if (Quillmar::File::IsFile(backup)) Quillmar::File::Delete(backup);
  }
  delete archive;
}

// Runs the destruction of a record whose slot count was swapped to kSlotBusy.
bool Destroy(ArchiveRecord* archive, bool runWriter) {
  HandleSlot& slot = SlotOf(archive);
  ++t_destructionDepth;
  bool result = true;
  const bool hadWriter = archive->pendingWriter != nullptr;
  if (hadWriter && runWriter) {
    const PendingWriter writer = archive->pendingWriter;
    // Cleared before the call, so the writer cannot be started twice for one record.
    archive->pendingWriter = nullptr;
    result = writer(archive);
  }
  // Taken now because result is assigned again when the parent is released.
  const bool writeSucceeded = runWriter && result;
  if (archive->extraData) {
    for (auto& block : archive->extraData->blocks) std::fill(block.begin(), block.end(), 0);
    std::fill(archive->extraData->text.begin(), archive->extraData->text.end(), 0);
    archive->extraData.reset();
  }
  if (archive->parentHandle != 0) {
    // No reference is added: the release below gives back the one this record has held on its
    // parent, which may destroy the parent in turn.
    if (ArchiveRecord* parent = GetArchivePtr(archive->parentHandle, false)) {
      result = ReleaseArchive(parent);
    }
  }
  --t_destructionDepth;
  // Needs the record's path, so it comes before the record is freed.
  LogDestruction(archive);
  slot.archive.store(nullptr);
  DestroyRecord(archive, hadWriter, writeSucceeded);
  slot.closed.store(0);
  slot.handle.store(0);
  // Must be the last store. A count of 0 lets KFileAllocArchiveHandle claim the slot, and clearing
  // the handle after that could wipe out a new archive's.
  slot.count.store(0, std::memory_order_release);
  return result;
}

void Unlock(ArchiveRecord* archive) {
  archive->mutexes[0].Unlock();
}

}  // namespace

// Priority fills the top 16 bits, capped at 0xFFFF, the serial the next 40 and the slot the low 8:
// priority 2, serial 5, slot 7 give 0x0002000000000507. Compared as numbers, handles therefore
// order by priority first and serial second. The serial is sign-extended, so 0xFFFFFFFF becomes
// 0xFFFFFFFFFF.
uint64_t MakeArchiveHandle(uint32_t priority, uint32_t serial, uint32_t slot) {
  const uint64_t top = std::min<uint32_t>(priority, 0xFFFF);
  const uint64_t serialBits =
      static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(serial))) & 0xFFFFFFFFFFull;
  return (top << 48) | (serialBits << 8) | (slot & 0xFF);
}

int32_t DestructionDepth() {
  return t_destructionDepth;
}

ArchiveRecord* GetArchivePtr(uint64_t handle, bool addReference) {
  if (handle == 0) return nullptr;
  HandleSlot& slot = g_slots[handle & 0xFF];
  // The whole handle is compared, so an old handle is refused once its slot holds an archive with
  // another serial or priority.
  if (slot.handle.load() != handle) {
    ReportInvalidHandle();
    return nullptr;
  }
  // The pointer is not protected: it stays valid only while some other reference keeps the record
  // alive.
  if (!addReference) return slot.archive.load();
  const int32_t now = slot.count.fetch_add(1) + 1;
  if (now < 0) {
    // The added reference stays on the busy count here, and ReleaseArchive takes it off again
    // through its own negative-count branch.
    if (t_destructionDepth > 0) return slot.archive.load();
    slot.count.fetch_sub(1);
    ReportInvalidHandle();
    return nullptr;
  }
  if (slot.handle.load() != handle) {
    // The slot changed hands between the check and the increment: give the reference back to
    // whichever archive holds the slot now.
    if (ArchiveRecord* other = slot.archive.load()) {
      // A plain decrement would not do: this may have become the last reference, and then the
      // destruction has to run.
      ReleaseArchive(other);
    } else {
      slot.count.fetch_sub(1);
    }
    ReportInvalidHandle();
    return nullptr;
  }
  return slot.archive.load();
}

// Returns true for an ordinary release; the release that drops the last reference returns the
// result of the destruction. The record must not be used afterwards.
bool ReleaseArchive(ArchiveRecord* archive) {
  if (archive == nullptr) return false;
  HandleSlot& slot = SlotOf(archive);
  for (;;) {
    int32_t c = slot.count.load();
    if (c < 0 && t_destructionDepth > 0) {
      slot.count.fetch_sub(1);
      return true;
    }
    if (c > 1) {
      if (slot.count.compare_exchange_weak(c, c - 1)) return true;
      continue;
    }
    // The last reference goes from 1 to busy in one step, so no thread can gain a reference
    // between the final release and the destruction.
    if (slot.count.compare_exchange_weak(c, kSlotBusy)) return Destroy(archive, true);
  }
}

bool KFileAllocArchiveHandle(ArchiveRecord* archive, uint32_t* slotOut) {
  EnsureLibraryState();
  for (uint32_t attempt = 0; attempt < kHandleSlotCount; ++attempt) {
    const uint32_t index = (g_rollingCounter.fetch_add(1) + 1) & 0xFF;
    HandleSlot& slot = g_slots[index];
    int32_t expected = 0;
    // The exchange is the actual claim; the load before it merely skips slots in use cheaply.
    if (slot.count.load() != 0 || !slot.count.compare_exchange_strong(expected, kSlotBusy)) {
      continue;
    }
    archive->handle = MakeArchiveHandle(archive->priority, archive->serial, index);
    slot.archive.store(archive);
    // Stored after the record pointer, so a lookup that matches the new handle finds the new
    // record.
    slot.handle.store(archive->handle);
    slot.closed.store(0);
    // Opens the slot to lookups with the opener's reference, so everything else must be in place
    // by now.
    slot.count.store(1, std::memory_order_release);
    if (slotOut != nullptr) *slotOut = index;
    return true;
  }
  // All slots were tried and none was free; the record's handle and *slotOut are unchanged.
  return false;
}

void AddArchiveOpener(ArchiveRecord* archive, bool addReference) {
  archive->openerCount.fetch_add(1);
  if (addReference) SlotOf(archive).count.fetch_add(1);
}

// Returns kHandleSlotCount when there is no buffer or it is too small, as a capacity that is sure
// to suffice. Slots are read one by one without a lock, so the list is no snapshot.
uint32_t ListOpenArchives(uint64_t* out, uint32_t capacity) {
  if (out == nullptr || capacity == 0) return kHandleSlotCount;
  uint32_t n = 0;
  bool overflow = false;
  for (auto& slot : g_slots) {
    const uint64_t handle = slot.handle.load();
    if (handle == 0) continue;
    if (n == capacity) {
      overflow = true;
      break;
    }
    out[n++] = handle;
  }
  // Highest priority first. After an overflow this sorts just the handles found first by slot, not
  // the highest of all: with capacity 2 and three open archives, the third is left out whatever
  // its priority.
  std::sort(out, out + n, [](uint64_t a, uint64_t b) { return a > b; });
  return overflow ? kHandleSlotCount : n;
}

uint64_t HandleInSlot(uint32_t index) {
  return g_slots[index & 0xFF].handle.load();
}

// ---- ArchivePtrLock ----

ArchivePtrLock ArchivePtrLock::Hold(uint64_t handle) {
  ArchivePtrLock guard;
  guard.Take(handle);
  return guard;
}

ArchivePtrLock ArchivePtrLock::Acquire(uint64_t handle) {
  ArchivePtrLock guard;
  // Must precede Take, which reads it to decide whether to lock the mutex.
  guard.m_locking = true;
  guard.Take(handle);
  return guard;
}

ArchivePtrLock::ArchivePtrLock(ArchivePtrLock&& other) noexcept
    : m_archive(other.m_archive), m_locking(other.m_locking), m_locked(other.m_locked) {
  // The source gives up both reference and lock, so its Release does nothing.
  other.m_archive = nullptr;
  other.m_locked = false;
}

ArchivePtrLock& ArchivePtrLock::operator=(ArchivePtrLock&& other) noexcept {
  // Without this test a self-assignment would release the archive and then keep nothing.
  if (this != &other) {
    Release();
    m_archive = other.m_archive;
    m_locking = other.m_locking;
    m_locked = other.m_locked;
    other.m_archive = nullptr;
    other.m_locked = false;
  }
  return *this;
}

void ArchivePtrLock::Take(uint64_t handle) {
  // The reference comes first: it keeps the record, and the mutex inside it, alive while this
  // thread waits for the lock.
  m_archive = GetArchivePtr(handle, true);
  if (m_archive != nullptr && m_locking) {
    m_archive->mutexes[0].Lock();
    m_locked = true;
  }
}

void ArchivePtrLock::Retarget(uint64_t handle) {
  // The old archive is let go before the new one is taken, so the guard never holds two mutexes.
  // If it held the last reference, retargeting to the same handle finds nothing.
  Release();
  Take(handle);
}

bool ArchivePtrLock::Release() {
  if (m_archive == nullptr) return true;
  // Unlocked before the reference is given back, since that may delete the record together with
  // its mutex.
  if (m_locked) Unlock(m_archive);
  m_locked = false;
  ArchiveRecord* archive = m_archive;
  m_archive = nullptr;
  return ReleaseArchive(archive);
}

void ResetHandleTableForTesting() {
  for (auto& slot : g_slots) {
    ArchiveRecord* archive = slot.archive.load();
    if (archive != nullptr) {
      // Ignores outstanding references, so pointers to the record are dead afterwards. The
      // record's own pending writer is not run, and its backup therefore stays.
      slot.count.store(kSlotBusy);
      Destroy(archive, false);
    }
    slot.handle.store(0);
    slot.closed.store(0);
    slot.count.store(0);
  }
  g_rollingCounter.store(0);
}

}  // namespace Quillmar::Kavex

namespace K = Quillmar::Kavex;

bool KFileCloseArchive(uint64_t handle) {
  K::ArchiveRecord* archive = K::GetArchivePtr(handle, true);
  if (archive == nullptr) return false;
  K::HandleSlot& slot = K::SlotOf(archive);
  // The exchange lets one close through: a later or simultaneous one finds the negative mark and
  // gives back only the reference it took itself.
  const uint32_t before = slot.closed.exchange(K::kSlotClosed);
  if (static_cast<int32_t>(before) < 0) {
    K::SetThreadError(K::KFILE_ERROR_INVALID_HANDLE);
    K::ReportError(K::KFILE_ERROR_INVALID_HANDLE, "KFileCloseArchive - Stale Archive Handle - %s",
                   archive->path.c_str());
    return K::ReleaseArchive(archive);
  }
  archive->openerCount.fetch_sub(1);
  const bool openerReleased = K::ReleaseArchive(archive);
  // Two releases, the opener's reference and the one taken above: a count of 1 rises to 2, then
  // falls to 1 and to destruction. Both results are stored first, so that && cannot skip the
  // second release.
  const bool referenceReleased = K::ReleaseArchive(archive);
  return openerReleased && referenceReleased;
}

bool KFileFlushAndCloseArchive(uint64_t handle) {
  if (K::ArchiveRecord* archive = K::GetArchivePtr(handle, true)) {
    // Without a writer the destruction writes nothing and leaves a write-cache backup where it is.
    archive->pendingWriter = nullptr;
    if (archive->file) archive->file->ReleaseBuffers();
    K::ReleaseArchive(archive);
  }
  // Also reached with an invalid handle, for which the close returns false.
  return KFileCloseArchive(handle);
}
