// The permits of the child Vedevs this Vedev starts itself: which process may register at
// /spawned, and whether its "admin" claim holds.
//
// A child registers by a POST to its parent's /spawned, and a registered child can take paths
// of the parent's tree (forward links) and, with the admin flag, receives the parent's
// privileged commands. So a registration is accepted only from a process this Vedev started:
// before it starts a child (directly, or its elevated instance through the switcher) it issues
// a permit, whose secret travels to the child in its environment (kParentSecretVariable) and
// comes back with the registration in the "Child-Secret" header line (never in a log). The
// permit is checked together with what admission knows of the caller:
//
//   ChildPermits permits;
//   std::string secret = permits.Issue(ChildKind::kChild);      // before the start
//   permits.BindProcess(secret, pid);                            // after it, when known
//   ...
//   Registrant who{claimedPid, callerPid, callerUser, claimsAdmin};
//   switch (permits.Redeem(shownSecret, who)) { ... }             // at registration
//
// A permit is used once: the registration it admitted uses it up; a refused attempt leaves it
// for the real child. The secret is 16 bytes of the system's secure random source, compared in
// constant time.
//
// Threads: any thread; one mutex guards the permits.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Vedev {

// The environment variable in which a child finds its permit's secret.
inline constexpr const char* kParentSecretVariable = "VEDEV_PARENT_SECRET";
// The header line in which the registration shows it.
inline constexpr const char* kChildSecretHeader = "Child-Secret";

enum class ChildKind : int32_t {
  kChild,  // a child of this Vedev's own user (--betaport=)
  kAdmin,  // the elevated instance, started through the switcher (--adminport=); runs as root
};

// What the parent knows of one registration.
struct Registrant {
  int32_t claimedPid = -1;  // the registration's "pid"
  // The process on the other end of the caller's connection, as admission identified it when
  // the caller registered as a client (the record of its token); -1 when unknown.
  int32_t callerPid = -1;
  bool callerUserKnown = false;
  uint32_t callerUser = 0;   // the effective user of callerPid
  bool claimsAdmin = false;  // the registration's "admin"
};

enum class PermitVerdict : int32_t {
  kRefused,
  kChild,  // accepted; the record's admin flag is false
  kAdmin,  // accepted with the admin flag
};

// What an accepted registration showed: the permit's secret, the child's process and its user.
// Requests that only that child may make (its forward links) show the same three again.
struct ChildProof {
  uint8_t secret[16] = {};
  int32_t pid = -1;
  uint32_t user = 0;
  bool valid = false;  // false: nothing was accepted, and nothing matches it
};

// True when the caller (`shownSecret` and what admission knows of its process) is the child of
// `proof`: the same process, running as the same user, showing the same secret (compared in
// constant time).
bool IsSameChild(const ChildProof& proof, const std::string& shownSecret,
                 const Registrant& caller);

class ChildPermits {
 public:
  static constexpr size_t kSecretBytes = sizeof(ChildProof::secret);

  ChildPermits() = default;
  ChildPermits(const ChildPermits&) = delete;
  ChildPermits& operator=(const ChildPermits&) = delete;

  // A new permit of that kind: the process that shows it must run as this process's effective
  // user (kChild) or as root (kAdmin). Answers the secret as 32 upper-case hexadecimal digits,
  // or "" when the secure random source failed (the child must not be started then).
  std::string Issue(ChildKind kind);
  // Ties the permit to the process started with it: only that process may show it.
  void BindProcess(const std::string& secret, int32_t pid);
  // Drops the permit (its child did not start).
  void Withdraw(const std::string& secret);

  // Checks a registration that showed `secret` and, when it is accepted, uses the permit up.
  // Refused, with the reason in `reason`, when no permit has that secret; when admission could
  // not tell the caller's process or it is not the claimed one; when the permit is tied to
  // another process; or when the caller's effective user is unknown or not the permit's user.
  // Accepted with the admin flag only for an admin permit shown by a process that runs as root
  // and claims it; any other "admin" claim does not hold.
  // `proof` (may be null) receives what the accepted child showed.
  PermitVerdict Redeem(const std::string& secret, const Registrant& registrant,
                       std::string* reason = nullptr, ChildProof* proof = nullptr);

  // Permits not used yet. For tests.
  size_t PendingForTesting();

 private:
  struct Permit {
    uint8_t secret[kSecretBytes] = {};
    ChildKind kind = ChildKind::kChild;
    uint32_t user = 0;
    int32_t pid = -1;  // -1: any process of the permit's user
  };

  // The permit of that secret (constant-time comparison of every permit), or end.
  std::vector<Permit>::iterator Find(const std::string& secret);

  std::mutex m_mutex;
  std::vector<Permit> m_permits;  // guarded by m_mutex
};

}  // namespace Vedev

namespace Vedev {

// The value of the first "Child-Secret" line of a request's header text ("name: value\n" per
// line, the name in any case), blanks and tabs around it trimmed; "" when there is none. The
// text is outside input: any length, any bytes.
std::string ReadChildSecret(const char* headerText);

}  // namespace Vedev
