// The client registry inside the resource database: records and tokens, interest in URIs and
// the deletion of resources nobody follows, the stored form, and its locks against the
// database's save.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "agent/service/auth/ClientToken.h"
#include "agent/service/auth/ProcessRegistry.h"
#include "agent/service/resources/Database.h"
#include "agent/service/resources/Resource.h"
#include "core/System/Log/Log.h"
#include "shared/Json/Writer.h"

namespace Vedev {
namespace {

// A resource that a client follows; DELETE removes it from the database. `onDelete` runs
// first and may refuse the deletion.
class Followed : public Resource {
 public:
  explicit Followed(const char* path, std::function<bool()> onDelete = {})
      : Resource(Uri(path)), m_onDelete(std::move(onDelete)) {}
  bool HandleDelete(const RequestContext& context, ResourceResult* result) override {
    return m_onDelete ? m_onDelete() : true;
  }
  void WriteJson(json::Object& object) override {}

 private:
  std::function<bool()> m_onDelete;
};

// The stored /agent: its state holds the registry's stored form, written under the read lock.
class StoringAgent : public Resource {
 public:
  StoringAgent() : Resource(Uri("/agent", true)) {}
  void WriteJson(json::Object& object) override {
    RegistryRef ref = FindProcessRegistry();
    ProcessRegistryBase::LockGuard guard(*ref.registry, ProcessRegistryBase::kLockRead);
    ref.registry->WriteJson(object);
  }
  const char* GetType() const override { return "agentroot"; }
};

// The pid of a process that has ended.
pid_t EndedPid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

class ProcessRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillmar-registry-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    Quillmar::Log::ResetForTesting();
    Quillmar::Log::SetChannelOption(0, Quillmar::Log::kOptionFolder,
                                    reinterpret_cast<uintptr_t>(m_dir.c_str()));
    DatabaseHooks hooks;
    hooks.makeProcessRegistry = &MakeProcessRegistry;
    hooks.requestFlush = [this] { m_flushes.fetch_add(1); };
    Database::SetHooks(std::move(hooks));
    Database::Open((m_dir + "/agent.db").c_str(), true, false, false);
    m_registry = FindProcessRegistry().registry;
    ASSERT_NE(m_registry, nullptr);
  }
  void TearDown() override {
    Database::ResetForTesting();
    Quillmar::Log::ResetForTesting();
    const std::string command = "rm -rf '" + m_dir + "'";
    if (system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << m_dir;
  }

  ClientToken Create(int32_t pid, const char* name) {
    ClientToken token;
    ProcessRegistryBase::LockGuard guard(*m_registry, ProcessRegistryBase::kLockWrite);
    m_registry->CreateRecord(guard, name, token, pid);
    return token;
  }
  void Insert(const char* path, std::function<bool()> onDelete = {}) {
    ASSERT_TRUE(Database::Instance()->Insert(Uri(path), new Followed(path, std::move(onDelete))));
  }
  bool Exists(const char* path) { return static_cast<bool>(Database::Instance()->Find(Uri(path))); }

  std::string m_dir;
  std::atomic<int> m_flushes{0};
  ProcessRegistry* m_registry = nullptr;
};

TEST_F(ProcessRegistryTest, TheStoredFormListsClientsWithUrisByPidAndNoToken) {
  const ClientToken late = Create(300, "Launcher");
  const ClientToken early = Create(100, "Updater");
  Create(200, "Idle");
  m_registry->AddUri(late, "/update/b");
  m_registry->AddUri(late, "/install/a");
  m_registry->AddUri(early, "/repair/c");
  json::Object object;
  {
    ProcessRegistryBase::LockGuard guard(*m_registry, ProcessRegistryBase::kLockRead);
    m_registry->WriteJson(object);
  }
  std::string text;
  json::Writer::Write(object, text);
  EXPECT_EQ(text,
            "{\n\t\"active_processes\" : [\n\t\t{\n\t\t\t\"pid\" : 100.000000,\n\t\t\t"
            "\"process_name\" : \"Updater\",\n\t\t\t\"uris\" : [\n\t\t\t\t\"/repair/c\"\n\t\t\t]"
            "\n\t\t},\n\t\t{\n\t\t\t\"pid\" : 300.000000,\n\t\t\t\"process_name\" : \"Launcher\","
            "\n\t\t\t\"uris\" : [\n\t\t\t\t\"/update/b\",\n\t\t\t\t\"/install/a\"\n\t\t\t]\n\t\t}"
            "\n\t]\n}")
      << text;
  EXPECT_EQ(text.find(ClientTokenText(late)), std::string::npos);
  // Each record and each AddUri asked for a save.
  EXPECT_EQ(m_flushes.load(), 6);
}

TEST_F(ProcessRegistryTest, AUriIsCountedOncePerRecordAndGoesWithItsLastClient) {
  Insert("/update/game");
  const ClientToken first = Create(getpid(), "Launcher");
  const ClientToken second = Create(EndedPid(), "Launcher");
  m_registry->AddUri(first, "/update/game");
  m_registry->AddUri(first, "/UPDATE/GAME");  // the same URI in other letters
  m_registry->AddUri(second, "/update/game");
  EXPECT_EQ(m_registry->InterestForTesting("/update/game"), 2);
  for (const ProcessRegistry::Record& record : m_registry->RecordsForTesting()) {
    EXPECT_EQ(record.uris, std::vector<std::string>{"/update/game"});
  }

  m_registry->RemoveDeadProcesses();  // the second client has ended
  EXPECT_EQ(m_registry->RecordsForTesting().size(), 1u);
  EXPECT_TRUE(Exists("/update/game"));
  m_registry->RemoveByToken(first);
  EXPECT_FALSE(Exists("/update/game"));
  EXPECT_EQ(m_registry->InterestForTesting("/update/game"), 0);
  // A URI whose resource went already only loses its count.
  const ClientToken third = Create(getpid(), "Launcher");
  m_registry->AddUri(third, "/update/game");
  m_registry->RemoveByToken(third);
  EXPECT_TRUE(m_registry->RecordsForTesting().empty());
}

TEST_F(ProcessRegistryTest, ARegisteringAgainProcessKeepsFollowingItsUris) {
  // A client that registers again (or a stored client restored for each of its URIs) keeps
  // its URIs under the new token, so that they still go when its process ends.
  Insert("/update/game");
  Insert("/repair/game");
  const pid_t pid = EndedPid();
  const ClientToken old = Create(pid, "Launcher");
  m_registry->AddUri(old, "/update/game");
  const ClientToken fresh = Create(pid, "Launcher");
  m_registry->AddUri(fresh, "/repair/game");
  EXPECT_FALSE(m_registry->IsAuthorized(old));
  ASSERT_EQ(m_registry->RecordsForTesting().size(), 1u);
  EXPECT_EQ(m_registry->RecordsForTesting()[0].uris,
            (std::vector<std::string>{"/update/game", "/repair/game"}));
  m_registry->RemoveByToken(old);  // the old token names no record any more
  EXPECT_TRUE(Exists("/update/game"));
  m_registry->RemoveDeadProcesses();
  EXPECT_FALSE(Exists("/update/game"));
  EXPECT_FALSE(Exists("/repair/game"));
}

TEST_F(ProcessRegistryTest, TokensAdmitOnlyWhileTheirProcessLives) {
  const ClientToken live = Create(getpid(), "Launcher");
  const ClientToken ended = Create(EndedPid(), "Launcher");
  EXPECT_TRUE(m_registry->IsAuthorized(live));
  EXPECT_FALSE(m_registry->IsAuthorized(ended));
  EXPECT_FALSE(m_registry->IsAuthorized(ClientToken()));
  EXPECT_EQ(m_registry->ProcessOf(live), getpid());
  EXPECT_EQ(m_registry->ProcessOf(ended), -1);
  EXPECT_EQ(m_registry->ProcessOf(ClientToken()), -1);
  ClientToken changed = live;
  changed.bytes[15] ^= 1;
  EXPECT_FALSE(m_registry->IsAuthorized(changed));
  changed = live;
  changed.bytes[0] ^= 0x80;
  EXPECT_FALSE(m_registry->IsAuthorized(changed));
}

TEST_F(ProcessRegistryTest, ChildAgentsAreNoActiveClients) {
  EXPECT_FALSE(m_registry->HasActiveClients());
  Create(41, "Vedev");
  Create(42, "Vedev");
  {
    ProcessRegistryBase::LockGuard guard(*m_registry, ProcessRegistryBase::kLockWrite);
    m_registry->MarkChildAgent(41);
    m_registry->MarkChildAgent(42);
    m_registry->MarkChildAgent(43);  // no such record
  }
  EXPECT_FALSE(m_registry->HasActiveClients());
  Create(44, "Launcher");
  EXPECT_TRUE(m_registry->HasActiveClients());
}

TEST_F(ProcessRegistryTest, BrowsersByNameInAnyCaseButNotByPrefix) {
  for (const char* name : {"Safari", "SAFARI", "WebProcess", "Google Chrome", "google",
                           "Opera", "Explorer", "Firefox", "firefox", "firefox-bin", "chrome",
                           "Chromium", "chromium-browse", "firefox-esr", "Web Content",
                           "WebKitNetworkPr", "QtWebEngineProc"}) {
    EXPECT_TRUE(m_registry->IsBrowser(name)) << name;
  }
  for (const char* name :
       {"Safari Helper", "Safari ", "Chromeo", "Launcher", "", "firefox-bi", "curl", "Vedev"}) {
    EXPECT_FALSE(m_registry->IsBrowser(name)) << name;
  }
}

TEST_F(ProcessRegistryTest, ASaveGoesOnWhilePruningDeletesAResource) {
  // The save holds the database lock and asks the registry for its stored form; the pruning
  // deletes resources. Were the registry still read-locked while the resource goes, a resource
  // whose deletion waits for a save would wait forever.
  ASSERT_TRUE(Database::Instance()->Insert(Uri("/agent", true), new StoringAgent()));
  std::promise<bool> done;
  std::future<bool> save = done.get_future();
  std::thread saver;
  bool saved = false;
  Insert("/update/game", [&] {
    saver = std::thread([&] { done.set_value(Database::Instance()->Save()); });
    saved = save.wait_for(std::chrono::seconds(3)) == std::future_status::ready && save.get();
    return saved;
  });
  const ClientToken token = Create(getpid(), "Launcher");
  m_registry->AddUri(token, "/update/game");
  m_registry->RemoveByToken(token);
  saver.join();  // a save held up by the registry ends once the pruning let go of it
  EXPECT_TRUE(saved);
  EXPECT_FALSE(Exists("/update/game"));
}

TEST_F(ProcessRegistryTest, RegisteringWithoutAnIdentifiedProcessIsRefused) {
  ClientToken token;
  token.bytes[0] = 1;
  EXPECT_FALSE(m_registry->RegisterPeer(Peer(), token, getpid()));
  EXPECT_TRUE(IsEmptyToken(token));
  EXPECT_FALSE(m_registry->RegisterPeer(Peer::Local(EndedPid(), 0), token, -1));
  EXPECT_TRUE(m_registry->RegisterPeer(Peer::Local(getpid(), 0), token, -1));
  EXPECT_FALSE(IsEmptyToken(token));
  EXPECT_TRUE(m_registry->IsAuthorized(token));
}

}  // namespace
}  // namespace Vedev
