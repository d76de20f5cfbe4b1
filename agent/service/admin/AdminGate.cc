#include "agent/service/admin/AdminGate.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "agent/service/auth/Admission.h"
#include "platform/ProcessIdentity.h"
#include "platform/UserAccounts.h"

namespace Vedev::Admin {
namespace {

constexpr const char* kElevatingUserVariable = "PKEXEC_UID";

struct Gate {
  std::mutex mutex;
  bool hasUser = false;   // guarded by mutex
  uint32_t uid = 0;       // guarded by mutex
  bool hasToken = false;  // guarded by mutex
  ClientToken token;      // guarded by mutex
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

bool ParentUser(uint32_t* uid) {
  Gate& gate = TheGate();
  std::lock_guard<std::mutex> lock(gate.mutex);
  if (!gate.hasUser) return false;
  *uid = gate.uid;
  return true;
}

bool RunsAsRoot() {
  return Quillmar::Platform::GetProcessIdentity().EffectiveUserId() == 0;
}

}  // namespace

uint32_t ElevatingUser() {
  const char* named = getenv(kElevatingUserVariable);
  if (named != nullptr && *named != '\0' && strlen(named) <= 10) {
    bool digits = true;
    for (const char* c = named; *c != '\0'; ++c) {
      digits = digits && isdigit(static_cast<unsigned char>(*c));
    }
    const unsigned long uid = digits ? strtoul(named, nullptr, 10) : 0;
    if (digits && uid <= 0xFFFFFFFEul) return static_cast<uint32_t>(uid);
  }
  return Quillmar::Platform::GetProcessIdentity().EffectiveUserId();
}

void SetParentUser(uint32_t uid) {
  Gate& gate = TheGate();
  std::lock_guard<std::mutex> lock(gate.mutex);
  gate.hasUser = true;
  gate.uid = uid;
}

void SetParentToken(const ClientToken& token) {
  Gate& gate = TheGate();
  std::lock_guard<std::mutex> lock(gate.mutex);
  gate.hasToken = !IsZero(token);
  gate.token = token;
}

void ResetGateForTesting() {
  Gate& gate = TheGate();
  std::lock_guard<std::mutex> lock(gate.mutex);
  gate.hasUser = false;
  gate.uid = 0;
  gate.hasToken = false;
  gate.token = ClientToken();
}

bool IsParentToken(const ClientToken& token) {
  Gate& gate = TheGate();
  std::lock_guard<std::mutex> lock(gate.mutex);
  if (!gate.hasToken || IsZero(token)) return false;
  // Every byte is compared, whatever the first difference: the time taken tells nothing.
  uint8_t difference = 0;
  for (size_t i = 0; i < sizeof token.bytes; ++i) {
    difference |= static_cast<uint8_t>(token.bytes[i] ^ gate.token.bytes[i]);
  }
  return difference == 0;
}

void ConfigureElevatedAdmission(AdmissionConfig* config) {
  config->mode = kAuthTokenOnly;
  config->localOnly = true;
  config->peerUsers.clear();
  uint32_t parent = 0;
  // Without a recorded parent nobody's connection is admitted: no user id is the empty list's.
  if (ParentUser(&parent)) config->peerUsers.push_back(parent);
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
  const std::optional<Quillmar::Platform::UserIds> ids = Quillmar::Platform::FindUserById(parent);
  // An account the system does not list gets its own id as group rather than root's.
  owner.gid = ids ? ids->gid : parent;
  return owner;
}

}  // namespace Vedev::Admin
