// The permission walks over a game folder of 50000 files (100 folders of 500), beside
// `find -exec chmod {} +` on the same tree:
//   - the repair of the elevated instance (fix_folder_permissions) giving the parent back the
//     owner's write bit that every file lost, beside find adding the same bit;
//   - the Vedev's check walk over a tree that needs nothing, beside find touching every file.
// The tree belongs to nobody, for whom the instance (this process, root) acts.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "agent/service/admin/AdminGate.h"
#include "agent/service/admin/AllowedRoots.h"
#include "agent/service/admin/Commands.h"
#include "agent/service/admin/PermissionWalk.h"
#include "core/System/Log/Log.h"
#include "platform/ProcessInfo.h"

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 500;
constexpr uid_t kNobody = 65534;

void Shell(const std::string& command) {
  if (system(command.c_str()) != 0) abort();
}

// The folder of the run, removed when the run ends.
std::string& RunFolder() {
  static std::string* folder = new std::string();
  return *folder;
}

// The tree, made once for the whole run; the Vedev's logs go beside it.
const std::string& Tree() {
  static const std::string* tree = [] {
    char pattern[] = "/tmp/quillmar-admin-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    const std::string root = pattern;
    RunFolder() = root;
    std::atexit([] { Shell("rm -rf '" + RunFolder() + "'"); });
    Quillmar::Platform::SetExecutablePathForTesting(root +
                                                    "/base/Vedev.7/Vedev.app/Contents/MacOS/Vedev");
    Quillmar::Log::SetChannelOption(0, Quillmar::Log::kOptionDisabled, 1);
    const std::string game = root + "/games/Game";
    for (int folder = 0; folder < kFolders; ++folder) {
      const std::string path = game + "/Data" + std::to_string(folder);
      Shell("mkdir -p '" + path + "'");
      for (int file = 0; file < kFilesPerFolder; ++file) {
        std::ofstream(path + "/f" + std::to_string(file)) << 'x';
      }
    }
    Shell("chown -R 65534:65534 '" + root + "/games' && chmod -R u=rwX,g=rX,o= '" + game + "'");
    Vedev::Admin::SetProductFoldersSource([games = root + "/games"] {
      return std::vector<std::string>{games};
    });
    Vedev::Admin::SetParentUser(kNobody);
    return new std::string(game);
  }();
  return *tree;
}

// Takes the owner's write bit from every file (not timed).
void LoseWriteBits(benchmark::State& state) {
  state.PauseTiming();
  Shell("find '" + Tree() + "' -type f -exec chmod u-w {} +");
  state.ResumeTiming();
}

void FixFolderPermissions(benchmark::State& state) {
  if (geteuid() != 0) {
    state.SkipWithError("the elevated instance runs as root");
    return;
  }
  for (auto _ : state) {
    LoseWriteBits(state);
    Vedev::Admin::FixFolderPermissionsCommand command(Tree());
    // False only for a fault: every file is the parent's.
    if (!command.Execute()) state.SkipWithError("repair failed");
  }
  state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}

void FindExecChmod(benchmark::State& state) {
  for (auto _ : state) {
    LoseWriteBits(state);
    Shell("find '" + Tree() + "' -type f -exec chmod u+w {} +");
  }
  state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}

void CheckWalk(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(Vedev::Util::CheckPermissions(Tree().c_str(), true, nullptr));
  }
  state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}

void FindExecChmodUnchanged(benchmark::State& state) {
  for (auto _ : state) Shell("find '" + Tree() + "' -type f -exec chmod u+w {} +");
  state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}

BENCHMARK(FixFolderPermissions)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FindExecChmod)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(CheckWalk)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FindExecChmodUnchanged)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
