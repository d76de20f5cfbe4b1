// How the direct web seeds of a torrent (DirectSeeds.h) connect, wait and give up.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace Shared::BitTorrent {

struct DirectSeedSettings {
  std::string userAgent = "QuillmarAgent";
  // After a failed connection, before the next try.
  std::chrono::milliseconds retryWait{std::chrono::seconds(30)};
  // How long a piece that failed its hash check is not asked of its seed again.
  std::chrono::milliseconds banDuration{std::chrono::minutes(10)};
  // How long a connection with nothing to ask for waits before it looks again.
  std::chrono::milliseconds idleWait{200};
  std::chrono::milliseconds connectTimeout{std::chrono::seconds(10)};
  // A transfer slower than 1 byte per second for this long is abandoned.
  std::chrono::seconds stallTimeout{60};
  // Bytes per request at most (whole pieces; at least one).
  int64_t requestBytes = int64_t{1} << 20;
  // Requests a plain HTTP seed's connection has unanswered at most (sent ahead of the answers);
  // 1: one at a time; 0: every seed through libcurl.
  int pipelineDepth = 4;
  // How long a request sent ahead may wait for the first byte of its answer before the server
  // is taken for one that drops requests sent ahead (and asked one at a time from then on).
  std::chrono::milliseconds pipelineStallWait{std::chrono::seconds(5)};
};

}  // namespace Shared::BitTorrent
