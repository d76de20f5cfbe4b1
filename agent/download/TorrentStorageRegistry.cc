/*
 * Keeps what the storage needs of a torrent under its info-hash and queues the storage's events
 * for the worker thread, with one mutex over the entries, the queue and the wake function.
 */
#include "agent/download/TorrentStorageRegistry.h"

#include <utility>

namespace Shared::BitTorrent {

bool TorrentStorageRegistry::Register(const libtorrent::sha1_hash& key,
                                      std::shared_ptr<const StorageEntry> entry) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_entries.emplace(key, std::move(entry)).second;
}

void TorrentStorageRegistry::Unregister(const libtorrent::sha1_hash& key) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.erase(key);
}

std::shared_ptr<const StorageEntry> TorrentStorageRegistry::Find(
    const libtorrent::sha1_hash& key) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_entries.find(key);
  // The caller's shared pointer keeps the entry alive even if it is unregistered meanwhile.
  return it == m_entries.end() ? nullptr : it->second;
}

void TorrentStorageRegistry::Post(StorageEvent event) {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(std::move(event));
    // Copied under the lock and called after its release, so the wake function may itself take
    // events without a deadlock.
    wake = m_wake;
  }
  if (wake) wake();
}

std::vector<StorageEvent> TorrentStorageRegistry::TakeEvents() {
  std::vector<StorageEvent> events;
  std::lock_guard<std::mutex> lock(m_mutex);
  events.swap(m_events);
  return events;
}

void TorrentStorageRegistry::SetWake(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_wake = std::move(wake);
}

}  // namespace Shared::BitTorrent
