// agent.db as outside input: any text loads without harm, and what a load restores saves to a
// text that loads back to the same text.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "agent/service/resources/Database.h"
#include "core/System/Log/Log.h"

namespace {

std::string g_path;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Loads `text` as agent.db and answers what a save then writes.
std::string LoadAndSave(const std::string& text) {
  std::ofstream(g_path, std::ios::binary | std::ios::trunc) << text;
  Vedev::Database::Open(g_path.c_str(), true, true, true);
  Vedev::Database::Instance()->Save();
  Vedev::Database::ResetForTesting();
  unlink((g_path + ".bad").c_str());
  return ReadAll(g_path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The database logs every registration; the fuzzer needs none of it.
  Quillmar::Log::SetChannelOption(0, Quillmar::Log::kOptionDisabled, 1);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  char pattern[] = "/tmp/quillmar-agentdb-fuzz-XXXXXX";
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
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string once = LoadAndSave(text);
  const std::string twice = LoadAndSave(once);
  if (once != twice) {
    std::fprintf(stderr, "saved text changed on the second load:\n%s\n---\n%s\n", once.c_str(),
                 twice.c_str());
    std::abort();
  }
  return 0;
}
