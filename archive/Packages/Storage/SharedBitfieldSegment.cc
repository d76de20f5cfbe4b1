#include "archive/Packages/Storage/internal/SharedBitfieldSegment.h"

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "core/System/Hash/MD5.h"
#include "core/System/String/Path.h"
#include "core/System/String/String.h"
#include "core/System/Thread/Sleep.h"
#include "platform/ProcessIdentity.h"
#include "platform/SharedMemory.h"

namespace Quillmar::Storage {

namespace {

constexpr int kLockWord = 0;
constexpr int kOpenCountWord = 1;
constexpr int kFirstSlotWord = 2;
constexpr size_t kMaxPath = 1024;
constexpr int kOpenAttempts = 8;

std::atomic<void (*)()> g_beforeLock{nullptr};

// Opens of each segment name by this process, so that a process leaves its slot only when its
// last open of the segment goes.
std::mutex g_localOpensMutex;
std::map<std::string, int>& LocalOpens() {
  static auto* opens = new std::map<std::string, int>();
  return *opens;
}

int AdjustLocalOpens(const std::string& name, int delta) {
  std::lock_guard<std::mutex> lock(g_localOpensMutex);
  int& count = LocalOpens()[name];
  count += delta;
  const int now = count;
  if (now <= 0) LocalOpens().erase(name);
  return now;
}

std::atomic_ref<int32_t> Word(SharedBitfieldSegment* segment, int index) {
  return std::atomic_ref<int32_t>(segment->Words()[index]);
}

void LockHeader(SharedBitfieldSegment* segment, int32_t self) {
  auto& identity = Platform::GetProcessIdentity();
  std::atomic_ref<int32_t> lock = Word(segment, kLockWord);
  for (;;) {
    int32_t expected = 0;
    if (lock.compare_exchange_strong(expected, self)) return;
    // A holder that died loses the lock to us.
    if (expected != self && !identity.IsProcessAlive(expected) &&
        lock.compare_exchange_strong(expected, self))
      return;
    Quillmar::Thread::Sleep(0);
  }
}

void UnlockHeader(SharedBitfieldSegment* segment, int32_t self) {
  int32_t expected = self;
  Word(segment, kLockWord).compare_exchange_strong(expected, 0);
}

void CloseSegment(SharedBitfieldSegment* segment) {
  Platform::SharedMemoryUnmap(segment->data, segment->dataMapped);
  Platform::SharedMemoryUnmap(segment->header, segment->headerSize);
  Platform::SharedMemoryClose(segment->descriptor);
  segment->data = nullptr;
  segment->header = nullptr;
  segment->descriptor = -1;
}

size_t RoundUp(size_t value, size_t unit) {
  return (value + unit - 1) / unit * unit;
}

// Opens or creates the object and maps it; false (with nothing left open) on any failure,
// including an object that another user owns or that others may read.
bool CreateSharedSegment(SharedBitfieldSegment* segment, uint32_t byteCount) {
  const size_t page = Platform::SharedMemoryPageSize();
  segment->headerSize = RoundUp(kSegmentHeaderBytes, page);
  segment->dataMapped = RoundUp(byteCount == 0 ? 1 : byteCount, page);
  segment->descriptor = Platform::SharedMemoryOpen(segment->name.c_str(), kSegmentPermissions);
  if (segment->descriptor < 0) return false;
  Platform::SharedMemoryStatus status;
  const uint64_t length = segment->headerSize + byteCount;
  const bool trusted = Platform::SharedMemoryGetStatus(segment->descriptor, &status) &&
                       status.ownerId == Platform::GetProcessIdentity().EffectiveUserId() &&
                       (status.permissions & 077) == 0;
  if (!trusted ||
      (status.length != length && !Platform::SharedMemoryResize(segment->descriptor, length))) {
    CloseSegment(segment);
    return false;
  }
  segment->data = static_cast<uint8_t*>(
      Platform::SharedMemoryMap(segment->descriptor, segment->headerSize, segment->dataMapped));
  segment->header =
      static_cast<uint8_t*>(Platform::SharedMemoryMap(segment->descriptor, 0, segment->headerSize));
  if (segment->data == nullptr || segment->header == nullptr) {
    CloseSegment(segment);
    return false;
  }
  return true;
}

// Whether the name still stands for the object the segment has open.
bool IsNamedObject(SharedBitfieldSegment* segment) {
  const int named = Platform::SharedMemoryOpenExisting(segment->name.c_str());
  if (named < 0) return false;
  Platform::SharedMemoryStatus ours;
  Platform::SharedMemoryStatus current;
  const bool same = Platform::SharedMemoryGetStatus(segment->descriptor, &ours) &&
                    Platform::SharedMemoryGetStatus(named, &current) &&
                    ours.device == current.device && ours.inode == current.inode;
  Platform::SharedMemoryClose(named);
  return same;
}

// Clears slots of processes that are gone; answers the number of live listed processes and
// the slot holding `self` (-1 when none) and the last free slot (-1 when none).
int ScanSlots(SharedBitfieldSegment* segment, int32_t self, int* ownSlot, int* freeSlot) {
  auto& identity = Platform::GetProcessIdentity();
  int live = 0;
  *ownSlot = -1;
  *freeSlot = -1;
  for (int i = 0; i < kSegmentSlotCount; ++i) {
    std::atomic_ref<int32_t> slot = Word(segment, kFirstSlotWord + i);
    int32_t pid = slot.load();
    if (pid != 0 && pid != self && !identity.IsProcessAlive(pid)) {
      slot.store(0);
      pid = 0;
    }
    if (pid == 0) {
      *freeSlot = i;
      continue;
    }
    ++live;
    if (pid == self) *ownSlot = i;
  }
  return live;
}

// Lists the process in the segment and counts its open; the header lock is held on entry and
// released here.
int Attach(SharedBitfieldSegment* segment, int32_t self, uint32_t byteCount,
           SharedBitfieldSegment** out) {
  int ownSlot = -1;
  int freeSlot = -1;
  int live = ScanSlots(segment, self, &ownSlot, &freeSlot);
  bool added = false;
  if (ownSlot < 0) {
    // Past the slot limit the process stays unlisted rather than evicting a live one.
    if (freeSlot >= 0) Word(segment, kFirstSlotWord + freeSlot).store(self);
    added = true;
    ++live;
  }
  int answer = kSegmentShared;
  if (live == 1) {
    if (added) Word(segment, kOpenCountWord).store(0);
    answer = Word(segment, kOpenCountWord).load() != 0 ? kSegmentShared : kSegmentFresh;
  }
  Word(segment, kOpenCountWord).fetch_add(1);
  UnlockHeader(segment, self);
  segment->dataSize = byteCount;
  AdjustLocalOpens(segment->name, 1);
  *out = segment;
  return answer;
}

}  // namespace

bool MakeSegmentName(const char* absolutePath, uint32_t byteCount, std::string* out) {
  if (absolutePath == nullptr || std::strlen(absolutePath) >= kMaxPath) return false;
  char unified[kMaxPath];
  File::UnifySeparators(absolutePath, unified, sizeof unified);
  char posix[kMaxPath];
  File::MakePosixPath(unified, posix, sizeof posix);
  char text[kMaxPath + 16];
  String::Format(text, sizeof text, "%s%d", posix, static_cast<int>(byteCount));
  uint8_t digest[Util::kMD5DigestSize];
  Util::MD5OfString(digest, text);
  static const char kDigits[] = "0123456789ABCDEF";
  char name[64];
  for (size_t i = 0; i < 15; ++i) {
    name[2 * i] = kDigits[digest[i] >> 4];
    name[2 * i + 1] = kDigits[digest[i] & 15];
  }
  String::Format(name + 30, sizeof name - 30, "-u%u",
                 Platform::GetProcessIdentity().EffectiveUserId());
  *out = name;
  return true;
}

int OpenSharedSegment(const char* absolutePath, uint32_t byteCount, SharedBitfieldSegment** out) {
  *out = nullptr;
  auto segment = std::make_unique<SharedBitfieldSegment>();
  if (!MakeSegmentName(absolutePath, byteCount, &segment->name)) return kSegmentFailed;
  const int32_t self = Platform::GetProcessIdentity().CurrentProcessId();
  bool locked = false;
  for (int attempt = 0; attempt < kOpenAttempts && !locked; ++attempt) {
    if (!CreateSharedSegment(segment.get(), byteCount)) return kSegmentFailed;
    if (Word(segment.get(), kLockWord).load() < 0) {
      CloseSegment(segment.get());
      Platform::SharedMemoryUnlink(segment->name.c_str());
      if (!CreateSharedSegment(segment.get(), byteCount) ||
          Word(segment.get(), kLockWord).load() < 0) {
        CloseSegment(segment.get());
        return kSegmentFailed;
      }
    }
    if (void (*hook)() = g_beforeLock.load()) hook();
    LockHeader(segment.get(), self);
    // The last user may have removed the name between our open and our lock: then the object
    // is on its way out, and the next opener would make another. Open what the name is now.
    locked = IsNamedObject(segment.get());
    if (!locked) {
      UnlockHeader(segment.get(), self);
      CloseSegment(segment.get());
    }
  }
  if (!locked) return kSegmentFailed;
  return Attach(segment.release(), self, byteCount, out);
}

void SetBeforeSegmentLockForTesting(void (*hook)()) {
  g_beforeLock.store(hook);
}

void ReleaseSharedSegment(void* object) {
  auto* segment = static_cast<SharedBitfieldSegment*>(object);
  if (segment == nullptr) return;
  const int32_t self = Platform::GetProcessIdentity().CurrentProcessId();
  LockHeader(segment, self);
  const int32_t opens = Word(segment, kOpenCountWord).fetch_sub(1) - 1;
  int ownSlot = -1;
  int freeSlot = -1;
  int live = ScanSlots(segment, self, &ownSlot, &freeSlot);
  if (AdjustLocalOpens(segment->name, -1) <= 0 && ownSlot >= 0) {
    Word(segment, kFirstSlotWord + ownSlot).store(0);
    --live;
  }
  if (opens <= 0 || live == 0) Platform::SharedMemoryUnlink(segment->name.c_str());
  UnlockHeader(segment, self);
  CloseSegment(segment);
  delete segment;
}

}  // namespace Quillmar::Storage
