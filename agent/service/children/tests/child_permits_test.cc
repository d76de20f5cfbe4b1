// The permits of the children a Vedev starts: which registration each accepts, when an "admin"
// claim holds, that a permit is used once, and the "Child-Secret" line read from hostile header
// texts.
#include <gtest/gtest.h>

#include <string>

#include "agent/service/children/ChildPermits.h"
#include "platform/ProcessIdentity.h"

namespace Vedev {
namespace {

// The fake process identity is built with this user, so a child permit accepts callers with 1000
// and refuses 1001 as well as root's 0.
constexpr uint32_t kOurUser = 1000;
constexpr uint32_t kOtherUser = 1001;
constexpr uint32_t kRoot = 0;
constexpr int32_t kChildPid = 4321;

class ChildPermitsTest : public ::testing::Test {
 protected:
  // Declared before m_installed, which takes its address: members are destroyed in reverse order,
  // so the identity outlives the scope that points to it.
  Quillmar::Platform::FakeProcessIdentity m_identity{100, kOurUser};
  Quillmar::Platform::ScopedProcessIdentityForTesting m_installed{&m_identity};
  ChildPermits m_permits;
};

// Builds a caller whose claimed and actual pid agree and whose user is known. Cases that need a
// mismatch change a copy of the result.
Registrant Caller(int32_t pid, uint32_t user, bool claimsAdmin = false) {
  Registrant registrant;
  registrant.claimedPid = pid;
  registrant.callerPid = pid;
  registrant.callerUserKnown = true;
  registrant.callerUser = user;
  registrant.claimsAdmin = claimsAdmin;
  return registrant;
}

TEST_F(ChildPermitsTest, ARegistrationIsJudgedByItsPermitItsProcessAndItsUser) {
  struct Case {
    const char* what;
    ChildKind kind;
    int32_t boundPid;  // -1: not tied to a process
    Registrant registrant;
    PermitVerdict verdict;
  };
  // This and the next two callers each differ from an accepted one in a single field, so a refusal
  // can only come from that field.
  Registrant lying = Caller(kChildPid, kOurUser);
  lying.callerPid = kChildPid + 1;  // names a process it is not
  Registrant unidentified = Caller(kChildPid, kOurUser);
  unidentified.callerPid = -1;
  Registrant userUnknown = Caller(kChildPid, kOurUser);
  userUnknown.callerUserKnown = false;
  // A child permit never yields kAdmin here: a claim from user 1000 gives plain kChild, and root
  // is refused. An admin permit needs root, and gives kAdmin only when the caller also claims it.
  const Case cases[] = {
      {"our child", ChildKind::kChild, -1, Caller(kChildPid, kOurUser), PermitVerdict::kChild},
      {"our child, tied to its pid", ChildKind::kChild, kChildPid, Caller(kChildPid, kOurUser),
       PermitVerdict::kChild},
      {"the permit of another process", ChildKind::kChild, kChildPid + 7,
       Caller(kChildPid, kOurUser), PermitVerdict::kRefused},
      {"a caller that names another process", ChildKind::kChild, -1, lying,
       PermitVerdict::kRefused},
      {"a caller admission could not identify", ChildKind::kChild, -1, unidentified,
       PermitVerdict::kRefused},
      {"a caller of another user", ChildKind::kChild, -1, Caller(kChildPid, kOtherUser),
       PermitVerdict::kRefused},
      {"a caller whose user is unknown", ChildKind::kChild, -1, userUnknown,
       PermitVerdict::kRefused},
      {"a root child of a user's permit", ChildKind::kChild, -1, Caller(kChildPid, kRoot, true),
       PermitVerdict::kRefused},
      {"an admin claim of a user's child does not hold", ChildKind::kChild, -1,
       Caller(kChildPid, kOurUser, true), PermitVerdict::kChild},
      {"the elevated instance", ChildKind::kAdmin, -1, Caller(kChildPid, kRoot, true),
       PermitVerdict::kAdmin},
      {"the elevated instance not claiming admin", ChildKind::kAdmin, -1,
       Caller(kChildPid, kRoot, false), PermitVerdict::kChild},
      {"an admin permit shown by a user's process", ChildKind::kAdmin, -1,
       Caller(kChildPid, kOurUser, true), PermitVerdict::kRefused},
  };
  for (const Case& c : cases) {
    const std::string secret = m_permits.Issue(c.kind);
    ASSERT_EQ(secret.size(), 32u);
    if (c.boundPid != -1) m_permits.BindProcess(secret, c.boundPid);
    std::string reason;
    EXPECT_EQ(m_permits.Redeem(secret, c.registrant, &reason), c.verdict) << c.what;
    // A reason is written exactly when the verdict is a refusal; an accepted caller leaves the
    // string empty.
    EXPECT_EQ(reason.empty(), c.verdict != PermitVerdict::kRefused) << c.what << ": " << reason;
    // A refusal does not use the permit up, so without this the refused rows would still be
    // pending at the final count.
    m_permits.Withdraw(secret);
  }
  EXPECT_EQ(m_permits.PendingForTesting(), 0u);
}

TEST_F(ChildPermitsTest, APermitIsUsedOnceAndARefusalLeavesItForTheRealChild) {
  const std::string secret = m_permits.Issue(ChildKind::kChild);
  EXPECT_EQ(m_permits.Redeem(secret, Caller(kChildPid, kOtherUser)), PermitVerdict::kRefused);
  EXPECT_EQ(m_permits.Redeem(secret, Caller(kChildPid, kOurUser)), PermitVerdict::kChild);
  std::string reason;
  // The caller is the one just accepted, so only the earlier use of the permit can explain this
  // refusal.
  EXPECT_EQ(m_permits.Redeem(secret, Caller(kChildPid, kOurUser), &reason),
            PermitVerdict::kRefused);
  EXPECT_EQ(reason, "no permit of this Vedev");
}

TEST_F(ChildPermitsTest, OnlyTheIssuedSecretOpensAPermit) {
  const std::string secret = m_permits.Issue(ChildKind::kChild);
  std::string lower = secret;
  for (char& c : lower) c = static_cast<char>(tolower(c));
  std::string other = secret;
  // Changes only the last digit and keeps it a valid one: '0' becomes '1', anything else, such as
  // 'A', becomes '0'.
  other[31] = other[31] == '0' ? '1' : '0';
  // Empty, one digit wrong, one short (31), one too long (33), and the right length without hex
  // digits. None of them may use up the permit, which is redeemed below.
  for (const std::string& shown :
       {std::string(), other, secret.substr(0, 31), secret + "0", std::string(32, 'G')}) {
    EXPECT_EQ(m_permits.Redeem(shown, Caller(kChildPid, kOurUser)), PermitVerdict::kRefused)
        << shown;
  }
  // The digits are read in either case.
  EXPECT_EQ(m_permits.Redeem(lower, Caller(kChildPid, kOurUser)), PermitVerdict::kChild);
  EXPECT_NE(m_permits.Issue(ChildKind::kChild), m_permits.Issue(ChildKind::kChild));
}

TEST(ReadChildSecretTest, TakesTheFirstLineOfThatNameInAnyCase) {
  // The whole name must match, with its colon on the same line. Blanks, tabs and a carriage return
  // around the value are dropped, the last line needs no line end, and null headers read as no
  // secret.
  struct Case {
    const char* headers;
    const char* secret;
  } cases[] = {
      {"Child-Secret: ABC\n", "ABC"},
      {"host: x\nchild-secret:\t abc \t\r\nChild-Secret: second\n", "abc"},
      {"CHILD-SECRET:xyz", "xyz"},
      {"Child-Secrets: no\nX-Child-Secret: no\n", ""},
      {"Child-Secret\n: no\n", ""},
      {"Child-Secret:\n", ""},
      {"", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadChildSecret(c.headers), c.secret) << (c.headers ? c.headers : "(null)");
  }
}

}  // namespace
}  // namespace Vedev
