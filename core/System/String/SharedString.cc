/*
 * Keeps a count and its characters in one block, so that a single free releases both. The
 * constructor starts the count at 1, Assign raises it and Release lowers it, while unowned text
 * bypasses counting.
 */
#include "core/System/String/SharedString.h"

#include <cstring>

#include "core/System/Memory/Memory.h"

namespace Quillmar::Util {
namespace {

char* Characters(uint32_t* block) {
  return reinterpret_cast<char*>(block + 1);
}

}  // namespace

SharedString::SharedString(const char* source) {
  if (source == nullptr) source = "";
  const size_t size = std::strlen(source) + 1;
  auto* made = static_cast<uint32_t*>(QM_ALLOC(sizeof(uint32_t) + size, 0, "SharedString"));
  // The member defaults, "" and no block, stay in place.
  if (made == nullptr) return;
  *made = 1;
  std::memcpy(Characters(made), source, size);
  block = made;
  text = Characters(made);
}

SharedString SharedString::Unowned(const char* text) {
  SharedString record;
  record.text = text == nullptr ? "" : text;
  return record;
}

void SharedBlock::Release(SharedString* record) {
  if (record == nullptr || record->block == nullptr) return;
  if (--*record->block == 0) Memory::Free(record->block);
  // Cleared even while other records still share the block, so releasing this record twice drops
  // only one count.
  record->block = nullptr;
  record->text = "";
}

void SharedBuffer::Assign(SharedString* destination, const SharedString& source) {
  if (source.block != nullptr) {
    ++*source.block;
    destination->block = source.block;
    destination->text = Characters(source.block);
  } else {
    destination->block = nullptr;
    destination->text = source.text;
  }
}

}  // namespace Quillmar::Util
