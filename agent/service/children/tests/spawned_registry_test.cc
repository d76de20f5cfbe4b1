// The child Vedev registry at /spawned, through the router: registration with ids, the listing
// and the records, children that end, the limit of live children, the permits that decide who
// may register and whether "admin" holds, the elevation request, FindAdmin and what agent.db
// keeps.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "agent/service/children/tests/ChildTestSupport.h"
#include "shared/Json/Reader.h"

namespace Vedev::Testing {
namespace {

json::Object Parse(const std::string& text) {
  json::Object object;
  json::Reader::Read(text, object);
  return object;
}

std::string Uri(const Answer& answer) {
  return Parse(answer.body)["response_uri"].ConstCast<json::String>().Value();
}

class SpawnedRegistryTest : public ChildTest {};

TEST_F(SpawnedRegistryTest, ChildrenGetTheFirstFreeIdsAndAreListedWithTheirRecords) {
  LiveProcess first;
  LiveProcess second;
  const Answer one = Register(first.Pid(), 6890);
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(one.body, "{\n\t\"response_uri\" : \"/spawned/1\"\n}");
  EXPECT_EQ(
      Uri(Register(second.Pid(), 6891, false, ChildKind::kChild, FakeClients::kOurUser, "9.8.7.6")),
      "/spawned/2");
  EXPECT_EQ(m_clients.Marked(), (std::vector<int32_t>{first.Pid(), second.Pid()}));

  const Answer listing = Send(kMethodGet, "/spawned");
  EXPECT_EQ(listing.status, 200);
  const std::string record =
      "\t\t\t\"admin\" : false,\n\t\t\t\"server_url\" : \"http://127.0.0.1:6890\",\n"
      "\t\t\t\"pid\" : " +
      std::to_string(first.Pid()) +
      ".000000,\n\t\t\t\"version\" : \"1.2.3.4\",\n\t\t\t\"type\" : \"beta\"\n";
  EXPECT_NE(listing.body.find("{\n\t\"spawned\" : {\n\t\t\"1\" : {\n" + record + "\t\t},\n"),
            std::string::npos)
      << listing.body;
  json::Object parsed = Parse(listing.body);
  json::Object& children = parsed["spawned"].Cast<json::Object>();
  ASSERT_EQ(children.Size(), 2u);
  json::Object& two = children["2"].Cast<json::Object>();
  EXPECT_EQ(two["server_url"].ConstCast<json::String>().Value(), "http://127.0.0.1:6891");
  EXPECT_EQ(two["version"].ConstCast<json::String>().Value(), "9.8.7.6");
  // The token with which the parent calls the child is never shown.
  EXPECT_EQ(listing.body.find("00112233445566778899AABBCCDDEEFF"), std::string::npos);

  const Answer single = Send(kMethodGet, "/spawned/2");
  EXPECT_EQ(single.status, 200);
  parsed = Parse(single.body);
  EXPECT_EQ(parsed["/spawned/2"].Cast<json::Object>()["pid"].ConstCast<json::Number>().Value(),
            second.Pid());
}

TEST_F(SpawnedRegistryTest, AChildWhoseProcessEndedIsDroppedAndItsIdIsFreeAgain) {
  LiveProcess first;
  LiveProcess second;
  ASSERT_EQ(Register(first.Pid()).status, 200);
  ASSERT_EQ(Register(second.Pid()).status, 200);
  first.Kill();

  // Not yet pruned, it is not listed either: the listing as GET writes it once its prune has
  // passed (a child may end in between) has no record of it, and none names pid -1.
  json::Object unpruned;
  m_spawned->Serialize(unpruned, 2, "spawned");
  json::Object& listed = unpruned["spawned"].Cast<json::Object>();
  EXPECT_EQ(listed.Size(), 1u);
  for (json::Object::Member& member : listed) {
    EXPECT_GT(member.element.Cast<json::Object>()["pid"].ConstCast<json::Number>().Value(), 0)
        << member.name;
  }

  // Its own path answers 404 once and is gone from the router afterwards.
  EXPECT_EQ(Send(kMethodGet, "/spawned/1").status, 404);
  const Answer again = Send(kMethodGet, "/spawned/1");
  EXPECT_EQ(again.status, 404);
  EXPECT_TRUE(Logged("Request Issued to non-existent Uri: GET - /spawned/1\n"));

  json::Object listing = Parse(Send(kMethodGet, "/spawned").body);
  json::Object& children = listing["spawned"].Cast<json::Object>();
  EXPECT_EQ(children.Size(), 1u);
  EXPECT_NE(children.Find("2"), children.end());
  EXPECT_TRUE(Logged("Process no longer active, removing '/spawned/1'\n"));

  LiveProcess third;
  EXPECT_EQ(Uri(Register(third.Pid())), "/spawned/1");
  // A child that ends before anyone looks is pruned by the next registration.
  second.Kill();
  LiveProcess fourth;
  EXPECT_EQ(Uri(Register(fourth.Pid())), "/spawned/2");
}

TEST_F(SpawnedRegistryTest, NineteenLiveChildrenAtMostAndTheTwentiethGets500) {
  LiveProcess child;
  for (int n = 1; n <= 19; ++n) {
    ASSERT_EQ(Uri(Register(child.Pid(), 7000 + n)), "/spawned/" + std::to_string(n));
  }
  const size_t keys = Db()->KeyCount();
  const size_t permits = m_spawned->Permits().PendingForTesting();
  EXPECT_EQ(Register(child.Pid()).status, 500);
  EXPECT_EQ(Db()->KeyCount(), keys);
  // The permit of the child that found no room stays for its next try.
  EXPECT_EQ(m_spawned->Permits().PendingForTesting(), permits + 1);
  EXPECT_EQ(Send(kMethodGet, "/spawned/20").status, 404);
}

// A child waits a second for the answer to its registration and then registers again; on a
// busy machine the first registration went through meanwhile and used the permit up. The
// same process with the same permit takes its record again (the elevated instance, whose
// retries were refused, failed its start, and the parent's /spawned was left empty); anyone
// else showing the used permit is still refused.
TEST_F(SpawnedRegistryTest, AChildThatRegistersAgainWithItsUsedPermitKeepsItsRecord) {
  LiveProcess child;
  LiveProcess other;
  const std::string secret = m_spawned->Permits().Issue(ChildKind::kAdmin);
  const std::string header = "Child-Secret: " + secret + "\n";
  const ClientToken first = m_clients.TokenFor(child.Pid(), 0);
  Answer answer =
      Send(kMethodPost, "/spawned", RegistrationText(child.Pid(), 6890, true), header, first);
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(Uri(answer), "/spawned/1");

  // Its second try (a new client token, its port as before or changed) answers the same id.
  const ClientToken second = m_clients.TokenFor(child.Pid(), 0);
  answer =
      Send(kMethodPost, "/spawned", RegistrationText(child.Pid(), 6891, true), header, second);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(Uri(answer), "/spawned/1");
  json::Object listing = Parse(Send(kMethodGet, "/spawned").body);
  json::Object& children = listing["spawned"].Cast<json::Object>();
  ASSERT_EQ(children.Size(), 1u);
  json::Object& record = children["1"].Cast<json::Object>();
  EXPECT_EQ(record["server_url"].ConstCast<json::String>().Value(), "http://127.0.0.1:6891");
  EXPECT_TRUE(record["admin"].ConstCast<json::Boolean>().Value());
  const Scoped<SpawnedAgent> admin = m_spawned->FindAdmin(std::nullopt);
  ASSERT_TRUE(admin);
  EXPECT_EQ(admin->GetPid(), child.Pid());

  // The used permit admits nobody else, nor the child under another pid or user.
  const struct {
    const char* what;
    int32_t pid;
    ClientToken token;
  } refused[] = {
      {"another process", other.Pid(), m_clients.TokenFor(other.Pid(), 0)},
      {"a pid that is not the caller's", other.Pid(), m_clients.TokenFor(child.Pid(), 0)},
      {"the child's process of another user", child.Pid(), m_clients.TokenFor(child.Pid())},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(Send(kMethodPost, "/spawned", RegistrationText(c.pid, 6892, true), header, c.token)
                  .status,
              403)
        << c.what;
  }
  EXPECT_EQ(Parse(Send(kMethodGet, "/spawned").body)["spawned"].Cast<json::Object>().Size(), 1u);
}

TEST_F(SpawnedRegistryTest, OnlyAChildThisVedevStartedMayRegister) {
  LiveProcess child;
  LiveProcess other;
  const std::string body = RegistrationText(child.Pid(), 6890);
  const std::string secret = m_spawned->Permits().Issue(ChildKind::kChild);
  const std::string header = "Child-Secret: " + secret + "\n";
  struct Case {
    const char* what;
    std::string headers;
    ClientToken token;
  } cases[] = {
      {"no permit", "", m_clients.TokenFor(child.Pid())},
      {"a made-up permit", "Child-Secret: 0123456789ABCDEF0123456789ABCDEF\n",
       m_clients.TokenFor(child.Pid())},
      {"another process with the child's permit", header, m_clients.TokenFor(other.Pid())},
      {"a caller admission does not know", header, ClientToken{}},
      {"a process of another user", header, m_clients.TokenFor(child.Pid(), 1001)},
  };
  for (const Case& c : cases) {
    const Answer answer = Send(kMethodPost, "/spawned", body, c.headers, c.token);
    EXPECT_EQ(answer.status, 403) << c.what;
  }
  EXPECT_TRUE(Logged("Refused the registration of process " + std::to_string(child.Pid()) +
                         " at /spawned: the caller is not the process it names.\n",
                     kLogErrors));
  EXPECT_EQ(Send(kMethodGet, "/spawned").body, "{\n\t\"spawned\" : {}\n}");
  EXPECT_TRUE(m_clients.Marked().empty());
  // The secret never reaches a log.
  EXPECT_FALSE(Logged(secret));
  EXPECT_FALSE(Logged(secret, kLogErrors));

  // The real child still gets in with it, into one record: its second registration with the
  // used permit takes that record again.
  EXPECT_EQ(Send(kMethodPost, "/spawned", body, header, m_clients.TokenFor(child.Pid())).status,
            200);
  const Answer again =
      Send(kMethodPost, "/spawned", body, header, m_clients.TokenFor(child.Pid()));
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(Uri(again), "/spawned/1");
  EXPECT_EQ(Parse(Send(kMethodGet, "/spawned").body)["spawned"].Cast<json::Object>().Size(), 1u);
}

TEST_F(SpawnedRegistryTest, ABodyThatNamesAMemberTwiceIsNoRegistration) {
  LiveProcess child;
  const std::string pid = std::to_string(child.Pid());
  const std::string secret = m_spawned->Permits().Issue(ChildKind::kChild);
  const std::string header = "Child-Secret: " + secret + "\n";
  // The first holds the pid the caller is, the second one no process has.
  const char* const bodies[] = {
      "{\"pid\": %s, \"PID\": 2e99, \"port\": 6890}",
      "{\"pid\": %s, \"pid\": 1, \"port\": 6890}",
      "{\"pid\": %s, \"port\": 6890, \"Port\": 6891}",
      "{\"pid\": %s, \"admin\": false, \"ADMIN\": true}",
      "{\"pid\": %s, \"version\": \"1\", \"Version\": 2}",
  };
  for (const char* form : bodies) {
    std::string body = form;
    body.replace(body.find("%s"), 2, pid);
    SCOPED_TRACE(body);
    const Answer answer =
        Send(kMethodPost, "/spawned", body, header, m_clients.TokenFor(child.Pid()));
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, "{\n\t\"error\" : 2311.000000\n}");
  }
  EXPECT_TRUE(Logged("Refused a registration at /spawned: a member is named twice.\n", kLogErrors));
  EXPECT_EQ(Send(kMethodGet, "/spawned").body, "{\n\t\"spawned\" : {}\n}");
  // The permit is left for the child's well-formed registration.
  EXPECT_EQ(m_spawned->Permits().PendingForTesting(), 1u);
  EXPECT_EQ(Send(kMethodPost, "/spawned", RegistrationText(child.Pid(), 6890), header,
                 m_clients.TokenFor(child.Pid()))
                .status,
            200);
}

TEST_F(SpawnedRegistryTest, AnAdminClaimHoldsOnlyForTheElevatedInstanceRunningAsRoot) {
  LiveProcess user;
  LiveProcess root;
  LiveProcess elevated;
  // A child of ours that claims admin (as a child of a root Vedev would) is registered without it.
  ASSERT_EQ(Register(user.Pid(), 6890, true).status, 200);
  // The admin permit of a switcher start, shown by a process that is not root: refused.
  EXPECT_EQ(Register(root.Pid(), 6891, true, ChildKind::kAdmin, FakeClients::kOurUser).status, 403);
  EXPECT_EQ(Register(elevated.Pid(), 6892, true, ChildKind::kAdmin, 0, "5.6.7.8").status, 200);

  json::Object listing = Parse(Send(kMethodGet, "/spawned").body);
  json::Object& children = listing["spawned"].Cast<json::Object>();
  ASSERT_EQ(children.Size(), 2u);
  auto admin = [&](const char* id) {
    return children[id].Cast<json::Object>()["admin"].ConstCast<json::Boolean>().Value();
  };
  EXPECT_FALSE(admin("1"));
  EXPECT_TRUE(admin("2"));

  Scoped<SpawnedAgent> found = m_spawned->FindAdmin(std::string("5.6.7.8"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->GetPid(), elevated.Pid());
  EXPECT_TRUE(Logged("Found Admin process '/spawned/2' with version '5.6.7.8'\n"));
  EXPECT_TRUE(m_spawned->FindAdmin(std::nullopt));
  EXPECT_FALSE(m_spawned->FindAdmin(std::string("1.2.3.4")));
  elevated.Kill();
  EXPECT_FALSE(m_spawned->FindAdmin(std::nullopt));
}

TEST_F(SpawnedRegistryTest, RegistrationsAtTheSameMomentGetDistinctIds) {
  constexpr int kThreads = 8;
  LiveProcess child;
  std::vector<std::string> secrets;
  std::vector<ClientToken> tokens;
  for (int i = 0; i < kThreads; ++i) {
    secrets.push_back(m_spawned->Permits().Issue(ChildKind::kChild));
    tokens.push_back(m_clients.TokenFor(child.Pid()));
  }
  std::atomic<bool> go{false};
  std::vector<std::string> uris(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      const Answer answer = Send(kMethodPost, "/spawned", RegistrationText(child.Pid(), 7000 + i),
                                 "Child-Secret: " + secrets[i] + "\n", tokens[i]);
      if (answer.status == 200) uris[i] = Uri(answer);
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::set<std::string>(uris.begin(), uris.end()).size(), size_t{kThreads});
  json::Object listing = Parse(Send(kMethodGet, "/spawned").body);
  EXPECT_EQ(listing["spawned"].Cast<json::Object>().Size(), size_t{kThreads});
}

TEST_F(SpawnedRegistryTest, TheElevationRequestAsksForTheElevatedInstance) {
  m_helper = kHelperRunning;
  Answer answer = Send(kMethodPost, "/spawned", "{\"elevate\": false, \"ELEVATE\": true}");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "{}");
  m_helper = 0;
  answer = Send(kMethodPost, "/spawned", "{\"elevate\": true}");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "{\n\t\"error\" : 2115.000000\n}");
  // Without a true "elevate" it is a registration, here one nobody started.
  EXPECT_EQ(Send(kMethodPost, "/spawned", "{\"elevate\": false}").status, 403);
  EXPECT_EQ(Send(kMethodPost, "/spawned", "{\"elevate\": 1}").status, 403);
  EXPECT_EQ(Send(kMethodPost, "/spawned", "not json").status, 400);
}

TEST_F(SpawnedRegistryTest, NeitherTheRegistryNorAChildCanBeDeleted) {
  LiveProcess child;
  ASSERT_EQ(Register(child.Pid()).status, 200);
  EXPECT_EQ(Send(kMethodDelete, "/spawned").status, 405);
  EXPECT_EQ(Send(kMethodDelete, "/spawned/1").status, 405);
  EXPECT_EQ(Send(kMethodGet, "/spawned/1").status, 200);
}

TEST_F(SpawnedRegistryTest, AgentDbKeepsAnEmptyRegistryAndARestartStartsWithNoChildren) {
  Database::ResetForTesting();
  DatabaseHooks hooks;
  hooks.makeSpawnedRoot = SpawnedRootMaker(m_clients.Services());
  Database::SetHooks(hooks);
  OpenDatabase(true, true, true);
  InstallRoot();
  ASSERT_TRUE(EnsureSpawnedRoot(m_clients.Services()));
  m_spawned = FindSpawnedRoot();
  LiveProcess child;
  ASSERT_EQ(Register(child.Pid()).status, 200);
  ASSERT_TRUE(Db()->Save());
  const std::string text = ReadText("agent.db");
  EXPECT_NE(text.find("\"spawnedroot\" : {}"), std::string::npos) << text;
  EXPECT_EQ(text.find("/spawned/1"), std::string::npos) << text;

  m_spawned = nullptr;
  Database::ResetForTesting();
  Database::SetHooks(hooks);
  OpenDatabase(true, true, true);
  m_spawned = FindSpawnedRoot();
  ASSERT_TRUE(m_spawned) << "restored from agent.db";
  EXPECT_EQ(Send(kMethodGet, "/spawned").body, "{\n\t\"spawned\" : {}\n}");
  EXPECT_EQ(Send(kMethodGet, "/spawned/1").status, 404);
}

}  // namespace
}  // namespace Vedev::Testing
