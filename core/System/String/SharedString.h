#pragma once

// A reference-counted text record with manual, non-atomic counting.
//
// The record is two pointers: the text and the block that owns it. The block
// is one allocation from the core allocator: a 32-bit count (1 when made)
// followed by the characters; `text` points at those characters. A record may
// also point at text it does not own; its block is then null. Records are
// plain values: copying one with `=` does not count; use SharedBuffer::Assign
// and give each use back with SharedBlock::Release. The count is not atomic,
// so one shared text is used by one thread at a time.

#include <cstdint>

namespace Quillmar::Util {

struct SharedString {
  const char* text = "";
  uint32_t* block = nullptr;

  SharedString() = default;
  // Makes a block holding a copy of `text` (null gives ""). When the block is
  // refused the record holds "" without a block.
  explicit SharedString(const char* text);
  // A second form of the constructor.
  static SharedString SharedString2(const char* text) { return SharedString(text); }

  // A record pointing at text it does not own.
  static SharedString Unowned(const char* text);
};

namespace SharedBlock {
// Drops one count of the record's block and frees the block at zero; nothing
// for a record without a block. The record is left holding "" without a block.
void Release(SharedString* record);
}  // namespace SharedBlock

namespace SharedBuffer {
// Makes `destination` a copy of `source`: it shares the source's block (one
// more count) or, without a block, takes the source's text pointer. The
// destination is treated as new: nothing it held is released.
void Assign(SharedString* destination, const SharedString& source);
inline void AssignCopy(SharedString* destination, const SharedString& source) {
  Assign(destination, source);
}
inline void Release(SharedString* record) {
  SharedBlock::Release(record);
}
}  // namespace SharedBuffer

}  // namespace Quillmar::Util
