// How our own tracker announces (TrackerAnnouncer.h) wait, retry and give up.
#pragma once

#include <chrono>
#include <cstdint>

namespace Shared::BitTorrent {

// The waits, which tests make short.
struct AnnouncerSettings {
  // No regular announce comes sooner than this after the last, whatever the reply's interval
  // (libtorrent's min_announce_interval).
  std::chrono::milliseconds intervalFloor{std::chrono::seconds(300)};
  // The delay after every tracker of the list failed: first + failures squared x first, at most
  // the last (libtorrent's tracker_retry_delay_min and _max).
  std::chrono::milliseconds retryFirst{std::chrono::seconds(10)};
  std::chrono::milliseconds retryLast{std::chrono::seconds(3600)};
  uint32_t requestTimeoutMs = 30000;
  uint32_t stopTimeoutMs = 2000;
  int32_t numwant = 200;
};

}  // namespace Shared::BitTorrent
