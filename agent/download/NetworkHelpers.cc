/*
 * Answers two questions about this machine's network: whether it is down, and which IPv4 address
 * its own computer name resolves to.
 */
#include "agent/download/internal/NetworkHelpers.h"

#include <arpa/inet.h>

#include <optional>

#include "core/System/Net/Socket.h"
#include "platform/ComputerName.h"
#include "platform/NetworkStatus.h"

namespace Shared::BitTorrent {
namespace {

constexpr size_t kAddressLimit = 127;

}  // namespace

bool IsNetworkDown() {
  // Any state other than kUp counts as down.
  return Quillmar::Platform::GetNetworkStatus().Probe() != Quillmar::Platform::NetworkState::kUp;
}

std::string GetLocalAddress() {
  const std::optional<std::string> name = Quillmar::Platform::GetComputerName().Name();
  Quillmar::Net::Address address{};
  if (!name.has_value() || !Quillmar::Net::ResolveHostAddress(name->c_str(), &address)) {
    address.sin_addr.s_addr = 0;
  }
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr) return "0.0.0.0";
  std::string result(text);
  if (result.size() > kAddressLimit) result.resize(kAddressLimit);
  return result;
}

}  // namespace Shared::BitTorrent
