#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/System/Hash/Hex.h"
#include "shared/MachineId/MachineId.h"
#include "shared/Tracker/Tracker.h"
#include "shared/Tracker/TrackerCallback.h"
#include "shared/Tracker/TrackerState.h"

namespace Tracker {
namespace {

using Detail::GetState;
using Detail::State;

constexpr size_t kPeerIdBytes = kPeerIdLength / 2;
constexpr int kKeyDigits = 9;  // '0' to '8'

bool StaysUnescaped(uint8_t byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
         (byte >= 'A' && byte <= 'Z') || byte == '_' || byte == '.' || byte == '-' ||
         byte == '/';
}

std::string Escape(const std::string& text) {
  return UrlEscape(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// With the state's lock held.
const std::string& PeerIdLocked(State& state) {
  if (state.peerId.empty()) {
    uint8_t id[Shared::kMachineIdSize];
    Shared::ComputeMachineId(id);
    state.peerId =
        Quillmar::String::BytesToHexText(id, kPeerIdBytes, Quillmar::String::HexCase::kUpper);
  }
  return state.peerId;
}

const std::string& KeyLocked(State& state) {
  if (state.key.empty()) {
    for (size_t i = 0; i < kKeyLength; ++i) {
      state.key += static_cast<char>('0' + std::rand() % kKeyDigits);
    }
  }
  return state.key;
}

// Sends one announce; waits for it until `deadline`.
void SendAnnounce(const std::string& url, uint32_t timeoutMs,
                  TrackerHttpDataDownloadCallBack::Clock::time_point deadline) {
  std::shared_ptr<TrackerHttpDataDownloadCallBack> callback =
      TrackerHttpDataDownloadCallBack::Create();
  // On the HTTP client's own thread, so that the wait below can end by itself.
  callback->SetSynchronous(false);
  callback->SetTimeout(timeoutMs);
  if (callback->Send(url)) callback->WaitUntil(deadline);
}

}  // namespace

std::string UrlEscape(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (StaysUnescaped(byte)) {
      text += static_cast<char>(byte);
    } else {
      text += '%';
      text += kDigits[byte >> 4];
      text += kDigits[byte & 15];
    }
  }
  return text;
}

std::string GetPeerId() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return PeerIdLocked(state);
}

std::string GetKey() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return KeyLocked(state);
}

std::string BuildAnnounceUrl(const std::string& stats, bool started) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  std::string url = state.endpoint.value_or(std::string());
  url += "?info_hash=" + Escape(kInfoHash);
  url += "&peer_id=" + Escape(PeerIdLocked(state));
  url += "&key=" + Escape(KeyLocked(state));
  url += std::string("&port=") + kAnnouncePort;
  url += "&uploaded=0";
  if (started) {
    url += "&downloaded=0&left=1&event=started" + stats;
  } else {
    url += "&downloaded=1&left=0&event=stopped";
  }
  return url;
}

void Announce(const std::string& stats) {
  uint32_t timeoutMs = 0;
  {
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.endpoint) return;
    timeoutMs = state.timeoutMs;
  }
  const auto deadline =
      TrackerHttpDataDownloadCallBack::Clock::now() + std::chrono::milliseconds(timeoutMs);
  SendAnnounce(BuildAnnounceUrl(stats, true), timeoutMs, deadline);
  SendAnnounce(BuildAnnounceUrl(stats, false), timeoutMs, deadline);
}

}  // namespace Tracker
