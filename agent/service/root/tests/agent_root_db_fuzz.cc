// agent.db as outside input, with the /agent and task resources wired in: any text loads, the
// stored tasks are kept or dropped, and the tree saves, without harm.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "agent/service/resources/Database.h"
#include "agent/service/root/AgentStartup.h"
#include "agent/service/settings/Settings.h"
#include "core/System/Log/Log.h"

namespace {

std::string g_path;

// A task that waits for input: restored ones never start a thread here.
class WaitingTask : public Vedev::IAsyncHandler {
 public:
  WaitingTask() : IAsyncHandler("Fuzzed Task", false) {}
  uint32_t Work() override { return 0; }
  void OnCancel() override {}
  bool ReadyToStart(json::Object&) override { return false; }
  int32_t HandlePost(const json::Object&, json::Object&) override { return 200; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Quillmar::Log::SetChannelOption(0, Quillmar::Log::kOptionDisabled, 1);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  char pattern[] = "/tmp/quillmar-agentroot-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  g_path = std::string(pattern) + "/agent.db";
  // The fuzzer ends by exit(): the folder goes with it.
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(g_path).parent_path(), ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Vedev::Settings settings;
  settings.ResetForTesting();
  Vedev::AgentRootServices services;
  services.settings = &settings;
  services.baseFolder = "/nonexistent/";
  Vedev::DatabaseHooks hooks;
  Vedev::AddAgentRootHooks(hooks, services,
                           [](const std::string&, const std::string&, const json::Object*) {
                             return Vedev::Scoped<Vedev::IAsyncHandler>(new WaitingTask());
                           });
  hooks.requestFlush = {};
  Vedev::Database::SetHooks(hooks);
  if (FILE* file = std::fopen(g_path.c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  Vedev::Database::Open(g_path.c_str(), true, true, true);
  Vedev::Scoped<Vedev::Database> database = Vedev::Database::Instance();
  database->DropStaleResources();
  database->Save();
  database.Reset();
  Vedev::Database::ResetForTesting();
  unlink((g_path + ".bad").c_str());
  return 0;
}
