/*
 * Implements the plain-function interface of the registry emulation on top of the one KRegCompat
 * cache. Loads find a value of the wanted type and copy it out; saves obtain an emptied record and
 * fill in its type and content. The cache's lock is held from the lookup until the copy or the
 * assignment is finished, because the pointers handed out point into the cache. Only KRegFlush
 * brings saved values to the files.
 */
#include "shared/Registry/KRegCompat.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/System/String/String.h"
#include "platform/FileAlias.h"
#include "shared/Registry/RegistryCache.h"

using Quillmar::Registry::RegistryValue;

namespace {

// The cached value of the type, or null.
RegistryValue* Existing(const char* key, const char* name, uint32_t flags, int32_t type) {
  // The caller must hold the lock, also while it uses the result. A cleared value stays in the
  // cache with type kNone, so the type test hides it as well.
  RegistryValue* value = KRegCompat::Instance().LookupValue(key, name, flags);
  return value != nullptr && value->type == type ? value : nullptr;
}

bool CopyText(const std::string& text, char* buffer, uint32_t size) {
  if (buffer != nullptr && size > 0) {
    // At most size - 1 bytes, up to a zero byte the value may hold, always terminated.
    const size_t count = std::min<size_t>(std::strlen(text.c_str()), size - 1);
    // With a size of 4, "abcdef" gives count 3, and the buffer holds "abc" and the terminator.
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
  }
  // True even when the text was cut or nothing was copied: the result tells that the value exists,
  // not that it fitted.
  return true;
}

}  // namespace

bool KRegLoadValue(const char* key, const char* name, uint32_t flags, int32_t* value) {
  std::lock_guard<std::mutex> lock(KRegCompat::Instance().Lock());
  const RegistryValue* found = Existing(key, name, flags, RegistryValue::kNumber);
  if (found == nullptr) return false;
  if (value != nullptr) *value = found->number;
  return true;
}

bool KRegLoadString(const char* key, const char* name, uint32_t flags, char* buffer,
                    uint32_t size) {
  std::lock_guard<std::mutex> lock(KRegCompat::Instance().Lock());
  const RegistryValue* found = Existing(key, name, flags, RegistryValue::kString);
  return found != nullptr && CopyText(found->bytes, buffer, size);
}

bool KRegLoadData(const char* key, const char* name, uint32_t flags, void* buffer, uint32_t size,
                  uint32_t* copied) {
  std::lock_guard<std::mutex> lock(KRegCompat::Instance().Lock());
  const RegistryValue* found = Existing(key, name, flags, RegistryValue::kData);
  if (found == nullptr) return false;
  const uint32_t length = static_cast<uint32_t>(found->bytes.size());
  // For 10 bytes of data, a buffer of size 4 receives 4 bytes and *copied is 4; a null buffer
  // gives 10, so a caller can ask for the size first and then load. No terminator is added.
  if (buffer != nullptr && size > 0) {
    const uint32_t count = std::min(length, size);
    std::memcpy(buffer, found->bytes.data(), count);
    if (copied != nullptr) *copied = count;
  } else if (copied != nullptr) {
    *copied = length;
  }
  return true;
}

bool KRegLoadAlias(const char* key, const char* name, uint32_t flags, char* path, uint32_t size) {
  std::lock_guard<std::mutex> lock(KRegCompat::Instance().Lock());
  // An alias is stored as ordinary data, so the type cannot tell the two apart; data that does not
  // resolve as an alias fails in the next step.
  const RegistryValue* found = Existing(key, name, flags, RegistryValue::kData);
  std::string resolved;
  return found != nullptr && Quillmar::Platform::ResolveFileAlias(found->bytes, &resolved) &&
         CopyText(resolved, path, size);
}

bool KRegSaveValue(const char* key, const char* name, uint32_t flags, int32_t value) {
  std::lock_guard<std::mutex> lock(KRegCompat::Instance().Lock());
  RegistryValue* record = KRegCompat::Instance().FindOrCreateValue(key, name, flags);
  if (record == nullptr) return false;
  // FindOrCreateValue has already reset the record, so an earlier string leaves no bytes behind
  // when a number replaces it.
  record->type = RegistryValue::kNumber;
  record->number = value;
  return true;
}

bool KRegSaveString(const char* key, const char* name, uint32_t flags, const char* text) {
  // Refused before the record is fetched, since fetching it would already have wiped the old
  // value.
  if (text == nullptr) return false;
  std::lock_guard<std::mutex> lock(KRegCompat::Instance().Lock());
  RegistryValue* record = KRegCompat::Instance().FindOrCreateValue(key, name, flags);
  if (record == nullptr) return false;
  record->type = RegistryValue::kString;
  record->bytes = text;
  return true;
}

bool KRegSaveData(const char* key, const char* name, uint32_t flags, const void* bytes,
                  uint32_t length) {
  if (bytes == nullptr && length > 0) return false;
  std::lock_guard<std::mutex> lock(KRegCompat::Instance().Lock());
  RegistryValue* record = KRegCompat::Instance().FindOrCreateValue(key, name, flags);
  if (record == nullptr) return false;
  record->type = RegistryValue::kData;
  record->bytes.assign(static_cast<const char*>(bytes), length);
  return true;
}

bool KRegSaveAlias(const char* key, const char* name, uint32_t flags, const char* path) {
  std::string record;
  // The alias is made before anything in the cache is touched, so a failure keeps the old value.
  // No lock is taken here: KRegSaveData takes it, and a std::mutex must not be locked twice by one
  // thread.
  if (path == nullptr || !Quillmar::Platform::MakeFileAlias(path, &record)) return false;
  return KRegSaveData(key, name, flags, record.data(), static_cast<uint32_t>(record.size()));
}

bool KRegDeleteValue(const char* key, const char* name, uint32_t flags) {
  KRegCompat& registry = KRegCompat::Instance();
  std::lock_guard<std::mutex> lock(registry.Lock());
  std::string displayKey, filePath;
  // A key that cannot be mapped has no cached value, so there is nothing to clear and the answer
  // is still true.
  if (registry.MapKey(key, name, flags, &displayKey, &filePath)) registry.ClearValue(displayKey);
  return true;
}

bool KRegDeleteKey(const char* key, uint32_t flags) {
  if (key == nullptr || key[0] == '\0') return false;
  KRegCompat& registry = KRegCompat::Instance();
  std::lock_guard<std::mutex> lock(registry.Lock());
  // The closing backslash keeps the match to whole components: deleting "Foo" clears "Foo\Width"
  // and "Foo\Sub\Width" but not "FooBar\Width".
  registry.ClearValuesBelow(std::string(KRegCompat::RootWord(flags)) + "\\" + key + "\\");
  return true;
}

bool KRegFlush() {
  KRegCompat& registry = KRegCompat::Instance();
  std::lock_guard<std::mutex> lock(registry.Lock());
  // The lock is held while the files are written, so other threads' loads and saves wait until the
  // flush is done.
  return registry.Flush();
}

void KRegResetForTesting() {
  KRegCompat& registry = KRegCompat::Instance();
  std::lock_guard<std::mutex> lock(registry.Lock());
  registry.Reset();
}
