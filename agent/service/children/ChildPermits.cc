#include "agent/service/children/ChildPermits.h"

#include <strings.h>

#include <cstring>

#include "core/System/String/Hex.h"
#include "platform/ProcessIdentity.h"
#include "platform/SecureRandom.h"

namespace Vedev {
namespace {

constexpr uint32_t kRootUser = 0;

// The secret's bytes from its digits; false for any other text.
bool ParseSecret(const std::string& text, uint8_t out[ChildPermits::kSecretBytes]) {
  if (text.size() != 2 * ChildPermits::kSecretBytes) return false;
  for (size_t i = 0; i < ChildPermits::kSecretBytes; ++i) {
    if (!Quillmar::String::HexByte(text.c_str() + 2 * i, &out[i])) return false;
  }
  return true;
}

bool SameBytes(const uint8_t* a, const uint8_t* b, size_t size) {
  uint8_t difference = 0;
  for (size_t i = 0; i < size; ++i) difference |= static_cast<uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

void SetReason(std::string* reason, const char* text) {
  if (reason != nullptr) *reason = text;
}

}  // namespace

std::string ChildPermits::Issue(ChildKind kind) {
  Permit permit;
  if (!Quillmar::Platform::GetSecureRandom().Fill(permit.secret, sizeof(permit.secret))) {
    return std::string();
  }
  permit.kind = kind;
  permit.user = kind == ChildKind::kAdmin
                    ? kRootUser
                    : Quillmar::Platform::GetProcessIdentity().EffectiveUserId();
  std::string text = Quillmar::String::BytesToHexText(permit.secret, sizeof(permit.secret),
                                                      Quillmar::String::HexCase::kUpper);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_permits.push_back(permit);
  return text;
}

std::vector<ChildPermits::Permit>::iterator ChildPermits::Find(const std::string& secret) {
  uint8_t bytes[kSecretBytes];
  if (!ParseSecret(secret, bytes)) return m_permits.end();
  auto found = m_permits.end();
  for (auto it = m_permits.begin(); it != m_permits.end(); ++it) {
    if (SameBytes(it->secret, bytes, kSecretBytes) && found == m_permits.end()) found = it;
  }
  return found;
}

void ChildPermits::BindProcess(const std::string& secret, int32_t pid) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto permit = Find(secret);
  if (permit != m_permits.end()) permit->pid = pid;
}

void ChildPermits::Withdraw(const std::string& secret) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto permit = Find(secret);
  if (permit != m_permits.end()) m_permits.erase(permit);
}

PermitVerdict ChildPermits::Redeem(const std::string& secret, const Registrant& registrant,
                                   std::string* reason, ChildProof* proof) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto permit = Find(secret);
  if (permit == m_permits.end()) {
    SetReason(reason, "no permit of this Vedev");
    return PermitVerdict::kRefused;
  }
  if (registrant.callerPid <= 0 || registrant.callerPid != registrant.claimedPid) {
    SetReason(reason, "the caller is not the process it names");
    return PermitVerdict::kRefused;
  }
  if (permit->pid != -1 && permit->pid != registrant.callerPid) {
    SetReason(reason, "the permit belongs to another process");
    return PermitVerdict::kRefused;
  }
  if (!registrant.callerUserKnown || registrant.callerUser != permit->user) {
    SetReason(reason, "the caller runs as another user");
    return PermitVerdict::kRefused;
  }
  const bool admin = permit->kind == ChildKind::kAdmin && registrant.claimsAdmin &&
                     registrant.callerUser == kRootUser;
  if (proof != nullptr) {
    memcpy(proof->secret, permit->secret, kSecretBytes);
    proof->pid = registrant.callerPid;
    proof->user = registrant.callerUser;
    proof->valid = true;
  }
  m_permits.erase(permit);
  return admin ? PermitVerdict::kAdmin : PermitVerdict::kChild;
}

bool IsSameChild(const ChildProof& proof, const std::string& shownSecret,
                 const Registrant& caller) {
  uint8_t shown[ChildPermits::kSecretBytes];
  if (!proof.valid || !ParseSecret(shownSecret, shown)) return false;
  const bool secret = SameBytes(shown, proof.secret, sizeof shown);
  return secret && caller.callerPid > 0 && caller.callerPid == proof.pid &&
         caller.callerUserKnown && caller.callerUser == proof.user;
}

size_t ChildPermits::PendingForTesting() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_permits.size();
}

}  // namespace Vedev

namespace Vedev {

std::string ReadChildSecret(const char* headerText) {
  if (headerText == nullptr) return std::string();
  const size_t nameLength = strlen(kChildSecretHeader);
  const char* line = headerText;
  while (*line != '\0') {
    const char* end = strchr(line, '\n');
    const size_t length = end != nullptr ? static_cast<size_t>(end - line) : strlen(line);
    const char* colon = static_cast<const char*>(memchr(line, ':', length));
    if (colon != nullptr && static_cast<size_t>(colon - line) == nameLength &&
        strncasecmp(line, kChildSecretHeader, nameLength) == 0) {
      const char* first = colon + 1;
      const char* last = line + length;
      auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
      while (first < last && blank(*first)) ++first;
      while (last > first && blank(last[-1])) --last;
      return std::string(first, last);
    }
    if (end == nullptr) break;
    line = end + 1;
  }
  return std::string();
}

}  // namespace Vedev
