// /admin as its parent meets it: commands posted over HTTP by libcurl to the elevated
// instance's door, the answers of a good, a failed and an unreadable command, the idle-timer
// reset, the test-mode exit, a fault in a handler, and the refusal of every caller but the
// parent (its token and its user), with secrets kept out of the logs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "agent/service/admin/AdminRootResource.h"
#include "agent/service/admin/tests/AdminTestSupport.h"
#include "platform/ProcessIdentity.h"

namespace Vedev::Testing {
namespace {

// The fixture gives each test an elevated instance of its own on a loopback port, with this
// process as the parent that holds m_token. Most tests post a body with PostAdmin, which passes
// the server's admission, then /admin's own check of the caller, then the command; they then look
// at the status, the body, the files and the logs. A 401 can come from either of the two checks. A
// 200 says only that the command ran: its failure shows as an error in the body.
class AdminResourceTest : public AdminTest {
 protected:
  // The base must come first: it lays out the folders and resets the gate, which StartInstance
  // then fills. The default parent user is 0, so these posts are admitted only when the tests run
  // as root.
  void SetUp() override {
    AdminTest::SetUp();
    StartInstance();
  }
};

// Three outcomes are told apart: 200 with "{}" for success, 200 with error 2115 for a command that
// ran and failed, and 400 with error 2311 when the body yields no command. A create_folder whose
// member is a string, not an object, is of the last kind.
TEST_F(AdminResourceTest, CommandsAnswerByTheirOutcome) {
  const std::string made = m_games + "/Made";
  struct Case {
    std::string body;
    long status;
    std::string answer;
  } cases[] = {
      {"{\"ping_task\": {}}", 200, "{}"},
      {"{\"CREATE_FOLDER\": {\"FOLDER_PATH\": \"" + made + "\"}}", 200, "{}"},
      // A folder outside the Vedev's folders is refused: the command ran and failed.
      {"{\"create_folder\": {\"folder_path\": \"/tmp/outside-" + std::to_string(getpid()) + "\"}}",
       200, "{\n\t\"error\" : 2115.000000\n}"},
      {"{\"create_folder\": \"" + made + "\"}", 400, "{\n\t\"error\" : 2311.000000\n}"},
      {"{}", 400, "{\n\t\"error\" : 2311.000000\n}"},
      {"", 400, "{\n\t\"error\" : 2311.000000\n}"},
      {"[1]", 400, "{\n\t\"error\" : 2311.000000\n}"},
      {"{\"unknown\": {}}", 400, "{\n\t\"error\" : 2311.000000\n}"},
  };
  for (const Case& c : cases) {
    const CurlAnswer answer = PostAdmin(c.body);
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_EQ(answer.body, c.answer) << c.body;
  }
  EXPECT_TRUE(IsFolder(made));
  EXPECT_FALSE(Present("/tmp/outside-" + std::to_string(getpid())));
  // The body said "CREATE_FOLDER", yet the log has the lower-case name: the line is written from
  // the rebuilt command, not from the posted key.
  EXPECT_TRUE(InLog("Executing operation: create_folder folderPath=\"" + made + "\"\n"));
}

// The rows run in order on one tree, so their order matters: create_link points at the folder "A"
// that create_folder made before it, and "/old" must have its permissions repaired before
// move_path takes it away.
TEST_F(AdminResourceTest, EachCommandDoesItsWorkWhenPosted) {
  const std::string g = m_games;
  Make(g + "/locked", "locked");
  chmod((g + "/locked").c_str(), 0644);
  Make(g + "/old", "old");
  MakeFolder(g + "/Doomed");
  Make(g + "/Doomed/file");
  Make(g + "/run", "#!/bin/sh\necho \"$@\" > '" + g + "/ran'\n");
  // Besides the execute bit, the mode must keep group and others from writing, since execute
  // refuses such a program.
  chmod((g + "/run").c_str(), 0755);
  struct Case {
    std::string body;
    std::function<bool()> done;
  } cases[] = {
      {"{\"ping_task\": {}}", [] { return true; }},
      {"{\"fix_folder_permissions\": {\"folder_path\": \"" + g + "\"}}", [] { return true; }},
      {"{\"fix_file_permissions\": {\"file_path\": \"" + g + "/old\"}}", [] { return true; }},
      {"{\"fix_file_attributes\": {\"file_path\": \"" + g + "/locked\", \"file_attributes\": 1}}",
       [&] { return ModeOf(g + "/locked") == 0444; }},
      {"{\"disable_firewall\": {\"application_path\": \"/x\", \"application_name\": \"X\"}}",
       [] { return true; }},
      {"{\"preallocate_file\": {\"file_path\": \"" + g + "/Data/big\", \"file_size\": 4096}}",
       [&] {
         // "Data" does not exist before this row, so finding the file also proves that the command
         // made its folder.
         struct stat status;
         return stat((g + "/Data/big").c_str(), &status) == 0 && status.st_size == 4096;
       }},
      {"{\"create_folder\": {\"folder_path\": \"" + g + "/A/B\"}}",
       [&] { return IsFolder(g + "/A/B"); }},
      {"{\"delete_folder\": {\"folder_path\": \"" + g + "/Doomed\"}}",
       [&] { return !Present(g + "/Doomed"); }},
      {"{\"create_link\": {\"target\": \"" + g + "/A\", \"link\": \"" + g + "/Alias\"}}",
       [&] { return IsLink(g + "/Alias"); }},
      {"{\"move_path\": {\"old_path\": \"" + g + "/old\", \"new_path\": \"" + g + "/new\"}}",
       [&] { return Present(g + "/new") && !Present(g + "/old"); }},
      {"{\"execute\": {\"binary_path\": \"" + g +
           "/run\", \"blocking\": true, "
           "\"launch_arguments\": [\"--uninstall\"]}}",
       [&] {
         // The file is read as soon as the answer is in, which relies on "blocking" holding the
         // answer back until the script has ended. The newline comes from echo.
         std::ifstream in(g + "/ran");
         return std::string(std::istreambuf_iterator<char>(in), {}) == "--uninstall\n";
       }},
      {"{\"set_process_token\": {\"process_id\": 1, \"process_token_string\": \"T\", "
       "\"process_token_value\": true}}",
       [] { return true; }},
  };
  for (const Case& c : cases) {
    const CurlAnswer answer = PostAdmin(c.body);
    EXPECT_EQ(answer.status, 200) << c.body;
    EXPECT_EQ(answer.body, "{}") << c.body;
    EXPECT_TRUE(c.done()) << c.body;
  }
}

TEST_F(AdminResourceTest, EveryCommandRestartsTheIdlePeriod) {
  int runs = 0;
  class Shutdown : public AgentEvent {
   public:
    explicit Shutdown(int* runs) : AgentEvent(Uri(Admin::kForcedShutdownEventName)), m_runs(runs) {}
    bool Run() override {
      ++*m_runs;
      return true;
    }

   private:
    // This points at the test's local counter, so the event must not run once the test body has
    // returned.
    int* m_runs;
  };
  GetEventManager()->RegisterPeriodic(MakeScoped<Shutdown>(&runs), 300000, 300000);
  AdvanceMilliseconds(299000);
  EXPECT_EQ(PostAdmin("{\"ping_task\": {}}").status, 200);
  // This is 301000 ms after the registration, past the first due time of 300000, but only 2000 ms
  // after the ping.
  AdvanceMilliseconds(2000);
  GetEventManager()->Tick();
  EXPECT_EQ(runs, 0);  // without the ping it would have run
  // Now 2000 + 299000 = 301000 ms have passed since the ping, so the restarted period of 300000 is
  // over and the event runs once.
  AdvanceMilliseconds(299000);
  GetEventManager()->Tick();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(InLog("Resetting Timer for Periodic Event: \"forced shutdown event\"\n"));
}

TEST_F(AdminResourceTest, TestModeEndsAfterTheFirstSuccessOnly) {
  GetOptions()->testAgentAdmin = true;
  EXPECT_EQ(PostAdmin("{\"delete_folder\": {\"folder_path\": \"" + m_games + "/missing\"}}").body,
            "{\n\t\"error\" : 2115.000000\n}");
  EXPECT_FALSE(GetAgentState()->ExitRequested());
  EXPECT_EQ(PostAdmin("{\"ping_task\": {}}").status, 200);
  // The flag is read right after the answer, so the exit must be requested before the answer goes
  // out.
  EXPECT_TRUE(GetAgentState()->ExitRequested());
}

// The 5 in the list is not a string, so reading the fields throws. That gives 500, unlike a body
// that names no command, which gives 400.
TEST_F(AdminResourceTest, AFaultInAHandlerAnswers500AndTheInstanceGoesOn) {
  const std::string body =
      "{\"execute\": {\"binary_path\": \"" + m_games + "/run\", \"launch_arguments\": [\"a\", 5]}}";
  const CurlAnswer fault = PostAdmin(body);
  EXPECT_EQ(fault.status, 500);
  EXPECT_TRUE(InLog("The command posted to /admin failed: Bad cast\n", kLogErrors));
  // No such line means the fault came before the command ran, which is why "/run" need not exist
  // here.
  EXPECT_FALSE(InLog("Executing operation: execute"));
  EXPECT_EQ(PostAdmin("{\"ping_task\": {}}").status, 200);
}

TEST_F(AdminResourceTest, OtherVerbsAreThoseOfARootResource) {
  Answer answer = Call(kMethodDelete, "/admin");
  EXPECT_EQ(answer.status, 405);
  answer = Call(kMethodGet, "/");
  EXPECT_EQ(answer.status, 200);
  // The listing of "/" has to name the resource as its child.
  EXPECT_NE(answer.body.find("\"admin\""), std::string::npos);
}

TEST_F(AdminResourceTest, OnlyTheParentsTokenIsAnswered) {
  const std::string made = m_games + "/ByStranger";
  const std::string body = "{\"create_folder\": {\"folder_path\": \"" + made + "\"}}";
  // No token, a token nobody holds, and the all-zero token: admission refuses them.
  EXPECT_EQ(PostAdmin(body, nullptr).status, 401);
  EXPECT_EQ(PostAdmin(body, "FFEEDDCCBBAA99887766554433221100").status, 401);
  EXPECT_EQ(PostAdmin(body, "00000000000000000000000000000000").status, 401);
  // Another live client's token gets past admission, but /admin answers the parent alone.
  const ClientToken other = IssueToken(1);
  EXPECT_EQ(PostAdmin(body, HexOf(other).c_str()).status, 401);
  // The status is 401 for every refusal here, so only this log line shows that /admin itself
  // refused, not admission.
  EXPECT_TRUE(
      InLog("Refused a command to /admin from a caller other than the parent.\n", kLogErrors));
  // One check covers all the refused posts, as they share a body. It has to precede the parent's
  // own post, which makes the folder.
  EXPECT_FALSE(Present(made));
  // The parent's token, also in lower-case digits.
  std::string lower = HexOf(m_token);
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(PostAdmin(body, lower.c_str()).status, 200);
  EXPECT_TRUE(IsFolder(made));
}

TEST_F(AdminResourceTest, BeforeTheParentIsKnownNothingIsAnswered) {
  // The gate forgets the parent that StartInstance set, so the same token that succeeds in the
  // other tests now gets 401.
  Admin::ResetGateForTesting();
  EXPECT_EQ(PostAdmin("{\"ping_task\": {}}").status, 401);
  AdmissionConfig admission;
  Admin::ConfigureElevatedAdmission(&admission);
  EXPECT_EQ(admission.mode, kAuthTokenOnly);
  EXPECT_TRUE(admission.peerUsers.empty());
}

// This uses AdminTest directly because AdminResourceTest would already have started the instance
// for user 0.
TEST_F(AdminTest, ConnectionsOfAnotherUserAreRefused) {
  // The parent runs as nobody; this process (root) holds the parent's token all the same.
  StartInstance(kNobodyId);
  EXPECT_EQ(PostAdmin("{\"create_folder\": {\"folder_path\": \"" + m_games + "/X\"}}").status, 401);
  EXPECT_FALSE(Present(m_games + "/X"));
  EXPECT_FALSE(InLog("Executing operation"));
}

TEST_F(AdminResourceTest, AdmissionTakesNoOneButTheParentsUser) {
  AdmissionConfig admission;
  admission.mode = kAuthOpen;  // even with --nohttpauth and --allowexternip
  admission.localOnly = false;
  // The user must be set before the configuration, which takes it into peerUsers. It replaces the
  // 0 from StartInstance, so the list holds 65534 alone.
  Admin::SetParentUser(kNobodyId);
  Admin::ConfigureElevatedAdmission(&admission);
  EXPECT_EQ(admission.mode, kAuthTokenOnly);
  EXPECT_TRUE(admission.localOnly);
  EXPECT_EQ(admission.peerUsers, std::vector<uint32_t>{kNobodyId});
}

TEST_F(AdminResourceTest, TheProcessTokenNeverReachesALog) {
  const std::string secret = "C0FFEEC0FFEEC0FFEEC0FFEEC0FFEE42";
  const CurlAnswer answer = PostAdmin(
      "{\"set_process_token\": {\"process_id\": 77, "
      "\"process_token_string\": \"" +
      secret + "\", \"process_token_value\": true}}");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "{}");
  // The mask has one star for each character, 32 here, so the token's length still shows in the
  // log.
  EXPECT_TRUE(
      InLog("Executing operation: set_process_token --processID=77 "
            "--processTokenString=\"" +
            std::string(secret.size(), '*') + "\" --processTokenValue=true\n"));
  // The posted body is logged too, apart from the operation's line, and needs its own masking.
  EXPECT_TRUE(InLog("\"process_token_string\": \"" + std::string(secret.size(), '*') + "\""));
  EXPECT_EQ(AllLogs().find(secret), std::string::npos);
}

TEST(ElevatingUser, IsThePrivilegeHelpersUserElseOurOwn) {
  // The faked user 0 fixes the fallback whoever runs the test. It is declared before the object
  // that installs it, so it outlives that one.
  Quillmar::Platform::FakeProcessIdentity identity(getpid(), 0);
  Quillmar::Platform::ScopedProcessIdentityForTesting installed(&identity);
  struct Case {
    const char* named;  // null: not set
    uint32_t user;
  } cases[] = {
      {nullptr, 0}, {"1000", 1000}, {"0", 0}, {"", 0}, {"12ab", 0}, {"-1", 0}, {"99999999999", 0},
  };
  for (const Case& c : cases) {
    if (c.named != nullptr)
      setenv("PKEXEC_UID", c.named, 1);
    else
      unsetenv("PKEXEC_UID");
    EXPECT_EQ(Admin::ElevatingUser(), c.user) << (c.named ? c.named : "(none)");
  }
  // The last row leaves the variable set, and later tests in this process would inherit it.
  unsetenv("PKEXEC_UID");
}

}  // namespace
}  // namespace Vedev::Testing
