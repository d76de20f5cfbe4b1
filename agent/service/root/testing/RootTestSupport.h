// Shared support of the /agent and housekeeping tests: a client registry whose clients the test
// sets up, and a fixture with the database, the Vedev's process-wide records at their start
// values, and a settings store of its own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "agent/service/core/AgentState.h"
#include "agent/service/core/EventManager.h"
#include "agent/service/core/Options.h"
#include "agent/service/resources/testing/ResourceTestSupport.h"
#include "agent/service/root/AgentRootResource.h"
#include "agent/service/root/AgentStartup.h"
#include "agent/service/settings/Settings.h"
#include "agent/service/tasks/AsyncTask.h"
#include "core/System/File/Bundle.h"

namespace Vedev::Testing {

// Registry clients are records the test adds; "alive" stands for the process still running.
class FakeRegistry : public ProcessRegistryBase {
 public:
  struct Client {
    ClientToken token;
    int32_t pid = 0;
    std::string name;
    std::vector<std::string> uris;
    bool alive = true;
    bool childAgent = false;
  };

  // A client with a token made of `seed`.
  ClientToken AddClient(int32_t pid, const std::string& name, bool childAgent = false) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Client client;
    for (uint8_t& byte : client.token.bytes) byte = static_cast<uint8_t>(pid + m_clients.size());
    client.pid = pid;
    client.name = name;
    client.childAgent = childAgent;
    m_clients.push_back(client);
    return client.token;
  }
  void SetAlive(int32_t pid, bool alive) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Client& client : m_clients) {
      if (client.pid == pid) client.alive = alive;
    }
  }
  std::vector<Client> Clients() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clients;
  }

  bool HasActiveClients() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Client& client : m_clients) {
      if (!client.childAgent) return true;
    }
    return false;
  }
  void RemoveDeadProcesses() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++prunes;
    std::erase_if(m_clients, [](const Client& client) { return !client.alive; });
  }
  void RemoveByToken(const ClientToken& token) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    signedOff.push_back(token);
    std::erase_if(m_clients, [&](const Client& client) { return Same(client.token, token); });
  }
  void AddUri(const ClientToken& token, const std::string& uri) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Client& client : m_clients) {
      if (Same(client.token, token)) client.uris.push_back(uri);
    }
  }
  void CreateRecord(const LockGuard& writeLock, const std::string& processName,
                    ClientToken& token, int32_t pid) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    Client client;
    for (uint8_t& byte : client.token.bytes) byte = static_cast<uint8_t>(0xA0 + m_clients.size());
    client.pid = pid;
    client.name = processName;
    m_clients.push_back(client);
    token = client.token;
  }
  void WriteJson(json::Object& object) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    json::Array processes;
    for (const Client& client : m_clients) {
      if (client.uris.empty()) continue;
      json::Object entry;
      entry["pid"] = client.pid;
      entry["process_name"] = client.name;
      json::Array uris;
      for (const std::string& uri : client.uris) uris.Insert(uri);
      entry["uris"] = uris;
      processes.Insert(entry);
    }
    object["active_processes"] = processes;
  }

  static bool Same(const ClientToken& a, const ClientToken& b) {
    return std::equal(std::begin(a.bytes), std::end(a.bytes), std::begin(b.bytes));
  }

  int prunes = 0;
  std::vector<ClientToken> signedOff;

 private:
  std::mutex m_mutex;
  std::vector<Client> m_clients;  // guarded by m_mutex
};

class RootTest : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    ResetRecords();
    m_services.settings = &m_settings;
    m_hooks.makeProcessRegistry = [] { return std::make_unique<FakeRegistry>(); };
  }
  void TearDown() override {
    Database::ResetForTesting();
    // The threads of tasks that ended (or were cancelled just now) may still be saving and
    // logging after their work: they end before the log they write to goes.
    EXPECT_TRUE(WaitForTaskThreadsForTesting(std::chrono::seconds(30)));
    ResetRecords();
    ResourceTest::TearDown();
  }
  // The database with the hooks of the /agent and task resources added to m_hooks.
  void Open(bool load = false, StoredTaskMaker maker = {}) {
    DatabaseHooks hooks = m_hooks;
    AddAgentRootHooks(hooks, m_services, std::move(maker));
    Database::SetHooks(hooks);
    OpenDatabase(true, true, load);
  }
  FakeRegistry& Registry() { return dynamic_cast<FakeRegistry&>(Db()->GetProcessRegistry()); }
  // "/" with an /agent made as the tree builder makes it.
  AgentRootResource* InstallAgent(const std::string& patchUrl = "http://enUS.patch/patch") {
    RootResource* root = InstallRoot();
    auto* agent = new AgentRootResource(Uri("agent", true), patchUrl, m_services);
    root->AddChild(agent);
    return agent;
  }
  static std::string OwnName() {
    char name[1024] = {};
    Quillmar::Process::GetName(getpid(), name, sizeof name);
    return name;
  }

  DatabaseHooks m_hooks;
  AgentRootServices m_services;
  Settings m_settings;

 private:
  static void ResetRecords() {
    GetAgentState()->ResetForTesting();
    GetEventManager()->ResetForTesting();
    *GetOptions() = Options();
    *GetAgentVersion() = "";
    *GetAgentChannel() = "";
  }
};

}  // namespace Vedev::Testing
