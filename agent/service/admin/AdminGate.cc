#include "agent/service/admin/AdminGate.h"

#include <atomic>
#include <mutex>

#include "agent/service/base/Log.h"
#include "agent/service/core/AgentState.h"
#include "platform/ProcessIdentity.h"
#include "platform/UserAccounts.h"

namespace Vedev::Admin {
namespace {

struct Gate {
  std::mutex mutex;
  bool hasParent = false;  // guarded by mutex
  ClientToken token;       // guarded by mutex
  int32_t pid = -1;        // guarded by mutex
  uint32_t uid = 0;        // guarded by mutex
  std::atomic<PeerUserLookup> lookup{nullptr};
  std::atomic<HttpServer::RequestHandler> inner{nullptr};
};

Gate& TheGate() {
  static Gate* const gate = new Gate();
  return *gate;
}

bool IsZero(const ClientToken& token) {
  uint8_t any = 0;
  for (uint8_t byte : token.bytes) any |= byte;
  return any == 0;
}

// Whether the parent is known, and its user.
bool ParentUser(uint32_t* uid) {
  Gate& gate = TheGate();
  std::lock_guard<std::mutex> lock(gate.mutex);
  if (!gate.hasParent) return false;
  *uid = gate.uid;
  return true;
}

bool RunsAsRoot() {
  return Quillmar::Platform::GetProcessIdentity().EffectiveUserId() == 0;
}

}  // namespace

void SetParent(const ClientToken& token, int32_t pid, uint32_t uid) {
  Gate& gate = TheGate();
  std::lock_guard<std::mutex> lock(gate.mutex);
  gate.hasParent = true;
  gate.token = token;
  gate.pid = pid;
  gate.uid = uid;
}

void ResetGateForTesting() {
  Gate& gate = TheGate();
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.hasParent = false;
    gate.token = ClientToken();
    gate.pid = -1;
    gate.uid = 0;
  }
  gate.lookup = nullptr;
  gate.inner = nullptr;
}

bool IsParentToken(const ClientToken& token) {
  Gate& gate = TheGate();
  std::lock_guard<std::mutex> lock(gate.mutex);
  if (!gate.hasParent || IsZero(token)) return false;
  // Every byte is compared, whatever the first difference: the time taken tells nothing.
  uint8_t difference = 0;
  for (size_t i = 0; i < sizeof token.bytes; ++i) {
    difference |= static_cast<uint8_t>(token.bytes[i] ^ gate.token.bytes[i]);
  }
  return difference == 0;
}

uint32_t ActingUserId() {
  uint32_t parent = 0;
  if (RunsAsRoot() && ParentUser(&parent)) return parent;
  return Quillmar::Platform::GetProcessIdentity().EffectiveUserId();
}

std::vector<uint32_t> ActingUserGroups() {
  std::vector<uint32_t> groups;
  for (gid_t group : Quillmar::Platform::GroupsOfUser(ActingUserId())) groups.push_back(group);
  return groups;
}

std::optional<Quillmar::Platform::FileOwner> CreationOwner() {
  uint32_t parent = 0;
  if (!RunsAsRoot() || !ParentUser(&parent) || parent == 0) return std::nullopt;
  Quillmar::Platform::FileOwner owner;
  owner.uid = parent;
  const std::optional<Quillmar::Platform::UserIds> ids =
      Quillmar::Platform::FindUserById(parent);
  // An account the system does not list gets its own id as group rather than root's.
  owner.gid = ids ? ids->gid : parent;
  return owner;
}

void SetPeerUserLookup(PeerUserLookup lookup) {
  TheGate().lookup = lookup;
}

void SetElevatedInnerHandler(HttpServer::RequestHandler handler) {
  TheGate().inner = handler;
}

bool HandleElevatedHttpRequest(HttpRequest& request, HttpServer::JobAnswer* answer) {
  Gate& gate = TheGate();
  uint32_t parent = 0;
  uint32_t peer = 0;
  const PeerUserLookup lookup = gate.lookup.load();
  const sockaddr_in* address = request.GetPeerAddress();
  const uint16_t port = static_cast<uint16_t>(GetAgentPort()->load());
  const bool admitted = ParentUser(&parent) && lookup != nullptr && address != nullptr &&
                        lookup(*address, port, &peer) && peer == parent;
  const HttpServer::RequestHandler inner = gate.inner.load();
  if (!admitted || inner == nullptr) {
    LogAndPrint(kLogErrors, "Refused a request to the elevated instance from another user.\n");
    answer->status = 401;
    return true;
  }
  return inner(request, answer);
}

}  // namespace Vedev::Admin
