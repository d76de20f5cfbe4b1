// IOAlignUnit: the aligned block cache of the I/O stacks. Small or unaligned requests go through
// four cached 1 MiB units (most recently used first); whole units pass straight to the layer
// below. Dirty units are written back on eviction, flush, close and before the cache memory is
// released, so written data is never dropped.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/LayerRecord.h"
#include "archive/Packages/Kavex/internal/IOStack.h"

namespace System_Kavex {

namespace K = Quillmar::Kavex;

namespace {

constexpr uint64_t kUnitSize = 0x100000;
constexpr size_t kBlockAlignment = 0x10000;
constexpr size_t kSlotCount = 4;
constexpr int32_t kRangeError = 10;
constexpr int32_t kRangeErrorNumber = 1;

struct FreeAligned {
  void operator()(uint8_t* p) const { std::free(p); }
};

struct Slot {
  int64_t unit = -1;  // unit offset, -1 = empty
  bool dirty = false;
  uint8_t* buffer = nullptr;
};

struct AlignState final : K::IOLayerState {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t storedEnd = 0;
  uint64_t unitSize = kUnitSize;
  bool directUnits = true;
  bool directTail = true;
  bool keepDirty = true;
  std::array<Slot, kSlotCount> slots;  // most recently used first
  std::unique_ptr<uint8_t, FreeAligned> memory;

  bool MakeMemory() {
    if (memory) return true;
    void* p = std::aligned_alloc(kBlockAlignment, kSlotCount * unitSize);
    if (p == nullptr) return false;
    memory.reset(static_cast<uint8_t*>(p));
    for (size_t i = 0; i < kSlotCount; ++i) slots[i] = Slot{-1, false, memory.get() + i * unitSize};
    return true;
  }
  void MoveToFront(size_t i) {
    std::rotate(slots.begin(), slots.begin() + i, slots.begin() + i + 1);
  }
  void MoveToBack(size_t i) { std::rotate(slots.begin() + i, slots.begin() + i + 1, slots.end()); }
};

// Reads [offset, offset + count) from below; bytes past the stored end are zeros.
bool LoadBelow(const IOLayerNode* node, K::FileRecord* record, AlignState* s, uint8_t* buffer,
               uint64_t offset, uint64_t count) {
  uint64_t stored = 0;
  if (offset < s->storedEnd) stored = std::min(count, s->storedEnd - offset);
  if (stored > 0) {
    uint32_t n = static_cast<uint32_t>(stored);
    if (!ReadBelow(node, record, buffer, static_cast<int64_t>(offset), &n) || n != stored) {
      return false;
    }
  }
  std::memset(buffer + stored, 0, static_cast<size_t>(count - stored));
  return true;
}

bool WriteBack(const IOLayerNode* node, K::FileRecord* record, AlignState* s, Slot& slot) {
  if (slot.unit < 0 || !slot.dirty) return true;
  const uint64_t unit = static_cast<uint64_t>(slot.unit);
  uint64_t length = s->unitSize;
  if (s->directTail) {
    length = unit < s->end ? std::min(s->unitSize, s->end - unit) : 0;
  }
  if (length > 0 &&
      !WriteBelow(node, record, slot.buffer, slot.unit, static_cast<uint32_t>(length))) {
    return false;
  }
  slot.dirty = false;
  s->storedEnd = std::max(s->storedEnd, unit + length);
  return true;
}

// Writes back every dirty slot in ascending unit order.
bool WriteBackAll(const IOLayerNode* node, K::FileRecord* record, AlignState* s) {
  std::array<Slot*, kSlotCount> order;
  for (size_t i = 0; i < kSlotCount; ++i) order[i] = &s->slots[i];
  std::sort(order.begin(), order.end(),
            [](const Slot* a, const Slot* b) { return a->unit < b->unit; });
  bool ok = true;
  for (Slot* slot : order) ok = WriteBack(node, record, s, *slot) && ok;
  return ok;
}

// Writes back the dirty slots whose units overlap [offset, offset + count).
bool WriteBackOverlapping(const IOLayerNode* node, K::FileRecord* record, AlignState* s,
                          uint64_t offset, uint64_t count) {
  for (Slot& slot : s->slots) {
    if (slot.unit < 0 || !slot.dirty) continue;
    const uint64_t unit = static_cast<uint64_t>(slot.unit);
    if (unit < offset + count && unit + s->unitSize > offset && !WriteBack(node, record, s, slot)) {
      return false;
    }
  }
  return true;
}

// The slot holding the unit at `unit`, loaded when needed; null on failure.
Slot* Lookup(const IOLayerNode* node, K::FileRecord* record, AlignState* s, uint64_t unit,
             bool markDirty) {
  if (!s->MakeMemory()) return nullptr;
  for (size_t i = 0; i < kSlotCount; ++i) {
    if (s->slots[i].unit == static_cast<int64_t>(unit)) {
      s->MoveToFront(i);
      s->slots[0].dirty = s->slots[0].dirty || markDirty;
      return &s->slots[0];
    }
  }
  Slot& victim = s->slots[kSlotCount - 1];
  if (!WriteBack(node, record, s, victim)) return nullptr;
  victim.unit = -1;
  if (!LoadBelow(node, record, s, victim.buffer, unit, s->unitSize)) return nullptr;
  victim.unit = static_cast<int64_t>(unit);
  victim.dirty = markDirty;
  s->MoveToFront(kSlotCount - 1);
  return &s->slots[0];
}

// Empties (clean) the slots holding units that start in [offset, offset + count) and moves them
// to the back, so they are reused first.
void DropUnits(AlignState* s, uint64_t offset, uint64_t count) {
  const uint64_t last = count > UINT64_MAX - offset ? UINT64_MAX : offset + count;
  size_t i = 0;
  size_t seen = 0;
  while (i < kSlotCount && seen < kSlotCount) {
    Slot& slot = s->slots[i];
    ++seen;
    if (slot.unit >= 0 && static_cast<uint64_t>(slot.unit) >= offset &&
        static_cast<uint64_t>(slot.unit) < last) {
      slot.unit = -1;
      slot.dirty = false;
      s->MoveToBack(i);  // the next slot moved into place i
    } else {
      ++i;
    }
  }
}

bool AlignOpen(const IOLayerNode* node, IORequest* r) {
  if (!PassOn(node, r)) return false;
  IORequest size;
  size.code = kIOGetSize;
  size.record = r->record;
  if (!PassOn(node, &size) || size.offset < 0) return false;
  auto state = std::make_unique<AlignState>();
  state->end = static_cast<uint64_t>(size.offset);
  state->storedEnd = state->end;
  r->record->layerState[K::kStateAlignUnit] = std::move(state);
  return true;
}

bool AlignRead(const IOLayerNode* node, IORequest* r) {
  AlignState* s = LayerState<AlignState>(r->record, K::kStateAlignUnit);
  if (s == nullptr) return PassOn(node, r);
  if (r->offset < 0 || static_cast<uint64_t>(r->offset) < s->start ||
      static_cast<uint64_t>(r->offset) > s->end) {
    K::SetThreadError(kRangeError);
    K::ReportDetail(kRangeError, kRangeErrorNumber, "IOAlignUnit::Read - Range Error");
    return false;
  }
  uint64_t pos = static_cast<uint64_t>(r->offset);
  uint64_t remaining = std::min<uint64_t>(r->count, s->end - pos);
  r->count = static_cast<uint32_t>(remaining);
  uint8_t* out = static_cast<uint8_t*>(r->buffer);
  if (remaining > 0 && pos % s->unitSize != 0) {
    const uint64_t unit = pos - pos % s->unitSize;
    Slot* slot = Lookup(node, r->record, s, unit, false);
    if (slot == nullptr) return false;
    const uint64_t n = std::min(remaining, unit + s->unitSize - pos);
    std::memcpy(out, slot->buffer + (pos - unit), static_cast<size_t>(n));
    pos += n;
    out += n;
    remaining -= n;
  }
  if (remaining == 0) return true;
  // The rest ends at the object's end: one request below. Dirty cached units in the range are
  // written back first, or the layer below would answer stale bytes.
  if (s->directUnits && s->directTail && pos + remaining == s->end) {
    return WriteBackOverlapping(node, r->record, s, pos, remaining) &&
           LoadBelow(node, r->record, s, out, pos, remaining);
  }
  const uint64_t whole = remaining - remaining % s->unitSize;
  if (whole > 0) {
    if (!WriteBackOverlapping(node, r->record, s, pos, whole)) return false;
    const uint64_t step = s->directUnits ? whole : s->unitSize;
    for (uint64_t done = 0; done < whole; done += step) {
      if (!LoadBelow(node, r->record, s, out + done, pos + done, step)) return false;
    }
    pos += whole;
    out += whole;
    remaining -= whole;
  }
  if (remaining == 0) return true;
  if (s->directTail && pos + remaining == s->end) {
    return WriteBackOverlapping(node, r->record, s, pos, remaining) &&
           LoadBelow(node, r->record, s, out, pos, remaining);
  }
  Slot* slot = Lookup(node, r->record, s, pos, false);
  if (slot == nullptr) return false;
  std::memcpy(out, slot->buffer, static_cast<size_t>(remaining));
  return true;
}

bool AlignWrite(const IOLayerNode* node, IORequest* r) {
  AlignState* s = LayerState<AlignState>(r->record, K::kStateAlignUnit);
  if (s == nullptr) return PassOn(node, r);
  if (r->offset < 0 || static_cast<uint64_t>(r->offset) < s->start) return false;
  uint64_t pos = static_cast<uint64_t>(r->offset);
  uint64_t remaining = r->count;
  const uint8_t* in = static_cast<const uint8_t*>(r->buffer);
  const uint64_t writeEnd = pos + remaining;
  if (remaining > 0 && pos % s->unitSize != 0) {
    const uint64_t unit = pos - pos % s->unitSize;
    Slot* slot = Lookup(node, r->record, s, unit, true);
    if (slot == nullptr) return false;
    const uint64_t n = std::min(remaining, unit + s->unitSize - pos);
    std::memcpy(slot->buffer + (pos - unit), in, static_cast<size_t>(n));
    pos += n;
    in += n;
    remaining -= n;
    s->end = std::max(s->end, pos);
  }
  const uint64_t whole = remaining - remaining % s->unitSize;
  if (whole > 0) {
    DropUnits(s, pos, whole);
    if (!s->keepDirty && !WriteBackAll(node, r->record, s)) return false;
    const uint64_t step = s->directUnits ? whole : s->unitSize;
    for (uint64_t done = 0; done < whole; done += step) {
      if (!WriteBelow(node, r->record, in + done, static_cast<int64_t>(pos + done),
                      static_cast<uint32_t>(step))) {
        return false;
      }
    }
    pos += whole;
    in += whole;
    remaining -= whole;
    s->end = std::max(s->end, pos);
    s->storedEnd = std::max(s->storedEnd, pos);
  }
  if (remaining > 0) {
    Slot* slot = Lookup(node, r->record, s, pos, true);
    if (slot == nullptr) return false;
    std::memcpy(slot->buffer, in, static_cast<size_t>(remaining));
  }
  s->end = std::max(s->end, writeEnd);
  return true;
}

bool AlignFlush(const IOLayerNode* node, IORequest* r) {
  AlignState* s = LayerState<AlignState>(r->record, K::kStateAlignUnit);
  const bool written = s == nullptr || WriteBackAll(node, r->record, s);
  const bool flushed = PassOn(node, r);
  return written && flushed;
}

bool AlignClose(const IOLayerNode* node, IORequest* r) {
  AlignState* s = LayerState<AlignState>(r->record, K::kStateAlignUnit);
  const bool written = s == nullptr || WriteBackAll(node, r->record, s);
  r->record->layerState[K::kStateAlignUnit].reset();
  const bool closed = PassOn(node, r);
  return written && closed;
}

bool AlignGetSize(const IOLayerNode* node, IORequest* r) {
  AlignState* s = LayerState<AlignState>(r->record, K::kStateAlignUnit);
  if (s == nullptr) return PassOn(node, r);
  r->offset = static_cast<int64_t>(s->end);
  return true;
}

bool AlignSetSize(const IOLayerNode* node, IORequest* r) {
  AlignState* s = LayerState<AlignState>(r->record, K::kStateAlignUnit);
  if (s == nullptr || r->offset < 0) return PassOn(node, r);
  const uint64_t n = static_cast<uint64_t>(r->offset);
  if (n < s->end && s->memory) {
    // The unit holding byte n - 1 keeps its bytes below n; later units are dropped.
    const uint64_t keep = n == 0 ? 0 : (n - 1) - (n - 1) % s->unitSize;
    const uint64_t firstDropped = n == 0 ? 0 : keep + s->unitSize;
    DropUnits(s, firstDropped, UINT64_MAX - firstDropped);
    for (Slot& slot : s->slots) {
      if (n > 0 && slot.unit == static_cast<int64_t>(keep)) {
        std::memset(slot.buffer + (n - keep), 0, static_cast<size_t>(keep + s->unitSize - n));
      }
    }
  }
  s->end = n;
  s->storedEnd = std::min(s->storedEnd, n);
  return PassOn(node, r);
}

// Written data is never dropped: dirty units are written back before the memory goes. When a
// write-back fails the cache is kept and the request fails.
bool AlignReleaseBuffers(const IOLayerNode* node, IORequest* r) {
  AlignState* s = LayerState<AlignState>(r->record, K::kStateAlignUnit);
  if (s != nullptr) {
    if (!WriteBackAll(node, r->record, s)) return false;
    s->memory.reset();
    for (Slot& slot : s->slots) slot = Slot{};
  }
  // The layers below hold no buffers of their own (the null layer answers false): the answer is
  // whether this cache released its memory.
  PassOn(node, r);
  return true;
}

constexpr IOLayerNode MakeAlign() {
  IOLayerNode n;
  n.flags = kLayerAlignFlag;
  n.slots[SlotOf(kIOOpen)] = AlignOpen;
  n.slots[SlotOf(kIOClose)] = AlignClose;
  n.slots[SlotOf(kIORead)] = AlignRead;
  n.slots[SlotOf(kIOWrite)] = AlignWrite;
  n.slots[SlotOf(kIOFlush)] = AlignFlush;
  n.slots[SlotOf(kIOGetSize)] = AlignGetSize;
  n.slots[SlotOf(kIOSetSize)] = AlignSetSize;
  n.slots[SlotOf(kIOReleaseBuffers)] = AlignReleaseBuffers;
  return n;
}
constexpr IOLayerNode kAlign = MakeAlign();

}  // namespace

const IOLayerNode& AlignUnitLayer() {
  return kAlign;
}

}  // namespace System_Kavex
