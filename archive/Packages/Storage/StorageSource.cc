/*
 * Keeps one process-wide range fetch in an atomic pointer; HttpSource reads go through it after
 * their bounds check.
 */
#include "archive/Packages/Storage/StorageSource.h"

#include <atomic>

namespace Quillmar::Storage {

namespace {
std::atomic<HttpRangeFetch> g_fetch{nullptr};
}  // namespace

void SetHttpRangeFetch(HttpRangeFetch fetch) {
  g_fetch.store(fetch);
}

HttpRangeFetch GetHttpRangeFetch() {
  return g_fetch.load();
}

bool HttpSource::ReadAt(void* buffer, int64_t offset, uint32_t count) {
  HttpRangeFetch fetch = g_fetch.load();
  // The unsigned sum cannot wrap, as offset is below 2^63 and count below 2^32.
  if (fetch == nullptr || buffer == nullptr || offset < 0 ||
      static_cast<uint64_t>(offset) + count > m_fileSize)
    return false;
  return fetch(*this, buffer, offset, count);
}

}  // namespace Quillmar::Storage
