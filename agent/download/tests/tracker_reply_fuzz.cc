// Tracker replies from outside: the bencoded reply with its peers, addresses and "direct"
// dictionary, and the plan a reply makes of the direct servers.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "agent/download/internal/TrackerAnnouncer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Shared::BitTorrent::TrackerReply reply;
  std::string error;
  if (Shared::BitTorrent::ParseTrackerReply(bytes, &reply, &error)) {
    std::mt19937 random(1);
    const Shared::BitTorrent::DirectPlan plan = Shared::BitTorrent::PlanDirectSeeds(
        {"http://a/", "http://b/"}, reply.direct, {"http://a/"}, &random);
    (void)Shared::BitTorrent::TrackerReplyMessage("t", "u", reply.peers.size(),
                                                  reply.direct.threshold, plan.reported);
  }
  return 0;
}
