// The table of open archives: 256 slots, each holding one archive record, its 64-bit handle, a
// reference count and a closed marker; the references that keep a record alive; and its
// destruction when the last one goes.
//
// Handle layout: bits 0-7 slot index, bits 8-47 the record's serial number (sign-extended to 40
// bits), bits 48-63 the priority. Sorting handles in descending unsigned order sorts archives by
// priority, then newest first. A handle reused for a new archive differs in its serial bits.
//
// Lock-free: slots are claimed and freed with compare-and-swap on the count; references are atomic
// additions. Any thread may register, use and close archives.
#pragma once

#include <cstdint>

#include "archive/Packages/Kavex/internal/ArchiveRecord.h"

namespace Quillmar::Kavex {

inline constexpr uint32_t kHandleSlotCount = 256;
// The count of a slot that is being claimed or whose archive is being destroyed.
inline constexpr int32_t kSlotBusy = static_cast<int32_t>(0xDEAD8000u);
inline constexpr uint32_t kSlotClosed = 0x80000000u;

// The handle of a record in a slot. Priorities above 65535 are clamped to 65535 so that they keep
// ranking above every smaller one.
uint64_t MakeArchiveHandle(uint32_t priority, uint32_t serial, uint32_t slot);

// The record of a handle, or null: handle 0 gives null without an error; a handle whose slot holds
// another handle gives null with error 6. With addReference the slot's count is raised (see the
// .cc for a slot being destroyed); the caller then owes one ReleaseArchive.
ArchiveRecord* GetArchivePtr(uint64_t handle, bool addReference);
// Drops one reference; the last one destroys the record (running its pending writer) and frees
// the slot. Answers false when the pending writer or a parent release failed.
bool ReleaseArchive(ArchiveRecord* archive);

// Registers a new record: claims a free slot, stores the record and gives it its handle. The
// table owns the record from then on (one reference). False (record untouched) when every slot
// is in use; the caller reports error 2201.
bool KFileAllocArchiveHandle(ArchiveRecord* archive, uint32_t* slotOut);
// Adds one opener and, when asked, one table reference.
void AddArchiveOpener(ArchiveRecord* archive, bool addReference);

// The handles of all used slots sorted descending; answers their count, or 256 when out or
// capacity is 0 or out filled up before every slot was seen.
uint32_t ListOpenArchives(uint64_t* out, uint32_t capacity);

// The handle held by a slot (0 = free); the index is masked to the table.
uint64_t HandleInSlot(uint32_t index);

// Holds one archive reference, optionally with the record mutex locked. Not copyable.
class ArchivePtrLock {
 public:
  ArchivePtrLock() = default;
  // The plain holder: a reference only.
  static ArchivePtrLock Hold(uint64_t handle);
  // The locking form.
  static ArchivePtrLock Acquire(uint64_t handle);
  ArchivePtrLock(ArchivePtrLock&& other) noexcept;
  ArchivePtrLock& operator=(ArchivePtrLock&& other) noexcept;
  ArchivePtrLock(const ArchivePtrLock&) = delete;
  ArchivePtrLock& operator=(const ArchivePtrLock&) = delete;
  ~ArchivePtrLock() { Release(); }

  // Unlocks and releases the current archive, then takes the new one (locked when this guard
  // locks).
  void Retarget(uint64_t handle);
  // Unlocks when locked and releases the reference; answers the release's result.
  bool Release();

  ArchiveRecord* Get() const { return m_archive; }
  ArchiveRecord* operator->() const { return m_archive; }
  explicit operator bool() const { return m_archive != nullptr; }

 private:
  void Take(uint64_t handle);
  ArchiveRecord* m_archive = nullptr;
  bool m_locking = false;
  bool m_locked = false;
};

// Per-thread depth of archive destructions in progress: code running inside one (the pending
// writer, a parent release) may still resolve the dying archive.
int32_t DestructionDepth();

// Empties the table: every record still registered is destroyed (without running its pending
// writer) and the rolling counter and serial counter restart. For tests only.
void ResetHandleTableForTesting();

}  // namespace Quillmar::Kavex
