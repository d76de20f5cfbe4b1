// A patch applied through the installer beside Debian's bspatch: a game whose data archive holds
// 512 MiB (64 files of 8 MiB, stored), and a signed patch of the main game's rules that changes
// 8 of the files (64 MiB). Each changed file's difference has the shape bsdiff gives a reworked
// file (blocks of the old file moved and lightly changed, new bytes between them); it is written
// once in the program's own file format (bzip2 blocks) for bspatch and turned into our layout
// for the patch archive, whose entries are compressed.
//
// Ours: the installer's entry in a process of its own, as the Vedev runs it: the patch check
// writes the script, the engine runs it (commands, jobs, the archive writer into the game's patch
// archive, the commit). Theirs: bspatch on the same 8 old files kept as loose files, one after
// the other in a process of its own. Each side's time and peak memory (the counter
// "peak_rss_mib", the largest resident size of the process and what it waited for) are measured
// alike; the new files of both are checked. The goal: ours within bspatch's time, its memory
// below the old and new bytes of the changed files (128 MiB) in every run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/conflicts/ConflictManager.h"
#include "agent/installer/engine/EngineServices.h"
#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/rules/ProductFactory.h"
#include "agent/installer/rules/patch/PatchScript.h"
#include "agent/installer/rules/patch/SecondGameRules.h"
#include "agent/installer/run/InstallerEngine.h"
#include "agent/installer/setup/RunWiring.h"
#include "agent/installer/state/InstallerParameters.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Util/Patch/DeltaChain.h"
#include "archive/Packages/Util/Patch/testing/BsdiffPeer.h"
#include "archive/Packages/Util/Patch/testing/PatchBytes.h"
#include "bench/ScopedFolder.h"
#include "platform/KnownFolders.h"
#include "shared/Registry/KRegCompat.h"
#include "archive/Packages/Kavex/testing/RsaTestKey.h"

namespace {

namespace fs = std::filesystem;
namespace T = Quillmar::Patch::Testing;
using T::ByteVector;

constexpr uint32_t kFileSize = 8u << 20;
constexpr int kFiles = 64;
constexpr int kChanged = 8;
constexpr uint32_t kCompressed = 0x200;
constexpr const char* kPurpose = "QMPATCH";

std::string FileName(int n) {
  return "Data\\file-" + std::to_string(n) + ".bin";
}
// The changed files are every eighth.
bool Changed(int n) {
  return n % (kFiles / kChanged) == 0;
}

ByteVector OldFile(int n) {
  std::mt19937 random(2026 + n);
  ByteVector old(kFileSize);
  for (uint8_t& b : old) b = static_cast<uint8_t>("game data sectors "[random() % 18]);
  return old;
}

bool WriteArchive(const std::string& path,
                  const std::vector<std::pair<std::string, ByteVector>>& entries, uint32_t flags) {
  fs::create_directories(fs::path(path).parent_path());
  uint64_t archive = 0;
  KFileCreateArchiveParams params;
  KFileInitCreateArchiveParams(&params);
  if (!KFileCreateArchive(path.c_str(), &archive, &params)) return false;
  bool ok = true;
  for (const auto& [name, bytes] : entries) {
    KFileHandle file = nullptr;
    ok = ok &&
         KFileCreateFile(archive, name.c_str(), static_cast<uint32_t>(bytes.size()),
                         name.rfind("data\\", 0) == 0 ? flags : 0, &file) &&
         (bytes.empty() || KFileWriteFile(file, bytes.data(), static_cast<uint32_t>(bytes.size())));
    if (file != nullptr) KFileCloseFile(file);
  }
  return KFileCloseArchive(archive) && ok;
}

ByteVector Text(const std::string& text) {
  return ByteVector(text.begin(), text.end());
}

const Quillmar::Kavex::Testing::RsaTestKey& Key() {
  static const Quillmar::Kavex::Testing::RsaTestKey key = Quillmar::Kavex::Testing::RsaTestKey::Make(2048);
  return key;
}

std::string KeyText() {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const std::vector<uint8_t>* part : {&Key().modulus, &Key().exponent}) {
    if (!text.empty()) text += '/';
    for (uint8_t byte : *part) {
      text += kDigits[byte >> 4];
      text += kDigits[byte & 0xF];
    }
  }
  return text + "/" + kPurpose;
}

struct Inputs {
  std::string folder;                // the bench's folder
  std::vector<ByteVector> freshMd5;  // the MD5s of the changed files' new bytes, in order
};

std::string Game(const std::string& folder) {
  return folder + "/Game";
}

// Writes the game at version 1, the loose copies and bspatch's files, our patch with its key
// ("key.txt"), and the MD5s of the new files ("fresh.md5"), into `folder`.
bool MakeInputs(const std::string& folder) {
  std::vector<std::pair<std::string, ByteVector>> patch;
  std::string list;
  ByteVector digests;
  int data = 0;
  {
    std::vector<std::pair<std::string, ByteVector>> base;
    for (int n = 0; n < kFiles; ++n) {
      ByteVector old = OldFile(n);
      if (Changed(n)) {
        ByteVector fresh, peer;
        T::ReworkLikePeer(old, 7 + n, &fresh, &peer);
        const auto ours = T::ConvertPeerDifference(peer);
        if (!ours) return false;
        const std::string dataName = "data\\" + std::to_string(++data) + ".patch";
        patch.emplace_back(dataName, T::Chunked(kFileSize, kFileSize, T::MD5Of(old),
                                                T::MD5Of(fresh), "BSDP", *ours));
        list += FileName(n) + ";" + dataName + ";base\\Data\\base.KVX;" + FileName(n) + "\n";
        const std::string loose = folder + "/peer/" + std::to_string(n);
        fs::create_directories(loose);
        if (!T::WritePeerFile(loose + "/old", old) || !T::WritePeerFile(loose + "/diff", peer)) {
          return false;
        }
        const ByteVector digest = T::MD5Of(fresh);
        digests.insert(digests.end(), digest.begin(), digest.end());
      }
      base.emplace_back(FileName(n), std::move(old));
    }
    if (!WriteArchive(Game(folder) + "/Data/base.KVX", base, 0)) return false;
  }
  fs::create_directories(Game(folder) + "/Data/enUS");
  std::ofstream(Game(folder) + "/Data/enUS/readme.txt") << "enUS";
  const std::string tables = "InstallCD\\ALL\\Global\\Unpack\\";
  patch.emplace_back(tables + "Localization.xml",
                     Text("<localization>\nInstallSuccessful Patched.\n"
                          "Installing%sInto%s Installing %s into %s\n"
                          "Installing%s Installing %s\nUnknownExtension game data\n"
                          "</localization>\n"));
  patch.emplace_back(tables + "ProductData.xml",
                     Text("<product_data>\nProductName Game\nDisplayProductName Game\n"
                          "</product_data>\n"));
  patch.emplace_back("patch.cmd", Text("PatchVersion 2.0\nSourceVersion 1.0\nTargetVersion 2.0\n"));
  patch.emplace_back("patch.lst", Text(list));
  for (const char* empty : {"hdfiles.lst", "delete.lst", "revert.lst"}) {
    patch.emplace_back(empty, ByteVector());
  }
  const std::string patchPath = folder + "/patch.kvx";
  if (!WriteArchive(patchPath, patch, kCompressed)) return false;
  ByteVector bytes = T::ReadPeerFile(patchPath);
  bytes.insert(bytes.end(), kPurpose, kPurpose + std::strlen(kPurpose));
  const std::vector<uint8_t> block = Key().SignBlock(bytes.data(), bytes.size());
  std::ofstream(patchPath, std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(block.data()),
             static_cast<std::streamsize>(block.size()));
  std::ofstream(folder + "/key.txt") << KeyText();
  return T::WritePeerFile(folder + "/fresh.md5", digests);
}

// The inputs, made once by a child process, so that the processes measured later do not start
// with the memory that making them took.
const Inputs& GetInputs() {
  static const Inputs* inputs = [] {
    auto* in = new Inputs;
    if (std::getenv("PATCH_INSTALL_BENCH_KEEP") != nullptr) {
      char pattern[] = "/tmp/patch-install-bench-kept-XXXXXX";
      if (mkdtemp(pattern) == nullptr) std::abort();
      in->folder = pattern;
    } else {
      static const Bench::ScopedFolder folder("patch-install-bench");
      in->folder = folder.Path();
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) _exit(MakeInputs(in->folder) ? 0 : 1);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      std::abort();
    }
    const ByteVector digests = T::ReadPeerFile(in->folder + "/fresh.md5");
    for (size_t at = 0; at + 16 <= digests.size(); at += 16) {
      in->freshMd5.emplace_back(digests.begin() + static_cast<long>(at),
                                digests.begin() + static_cast<long>(at + 16));
    }
    return in;
  }();
  return *inputs;
}

// What a side's process used.
struct Usage {
  double peakMiB = -1;  // -1: the side failed
  double cpuSeconds = 0;
};

// Runs `body` in a child process; answers its peak resident memory and its processor time.
template <typename Body>
Usage InChild(Body body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) _exit(body() ? 0 : 1);
  int status = 0;
  rusage usage = {};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return {};
  }
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return {static_cast<double>(usage.ru_maxrss) / 1024.0,
          seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// The installer run as the Vedev makes it, in this (child) process.
bool RunPatch(const std::string& folder) {
  setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  fs::create_directories(folder + "/config");
  fs::create_directories(folder + "/items");
  Quillmar::Platform::SetKnownFolderForTesting(Quillmar::Platform::KnownFolder::kTemporaryItems,
                                               folder + "/items");
  Installer::RegisterInstallerCommands();
  Quillmar::Patch::InstallDeltaHooks();
  Installer::InstallSetupRunServices();
  Installer::InstallProductRulesFactory();
  Installer::InstallPatchProductRules();
  Installer::InstallEngineServices();
  Installer::ConflictManager::Instance().SetJournalPath(folder + "/InstallerCommit.journal");
  std::ifstream key(folder + "/key.txt");
  Installer::SetPatchPublicKey(std::string(std::istreambuf_iterator<char>(key), {}));
  std::unique_ptr<Installer::IProductRules> rules = Installer::MakeProductRules("qor_patch");
  if (rules == nullptr) return false;
  rules->FindInstallPath(Game(folder));
  KRegFlush();
  Installer::SetInstallerParameter(Game(folder), Installer::kParamInstalledProductFolder);
  Installer::SetInstallerParameter(folder + "/patch.kvx", Installer::kParamInstallDataFile);
  const int32_t result = Installer::RunInstaller("qor_patch", nullptr);
  if (result != 0) {
    std::fprintf(
        stderr, "the installer answered %d: %s\n", result,
        Installer::InstallerProgress::Get(Installer::InstallerProgress::kErrorMessage).c_str());
  }
  return result == 0;
}


// The changed files as the game reads them afterwards, through its archives' search.
bool GameReadsTheNewFiles(const Inputs& in) {
  uint64_t base = 0, patch = 0;
  const std::string game = Game(in.folder);
  const bool open = KFileOpenArchive((game + "/Data/base.KVX").c_str(), 100, 0, &base) &&
                    KFileOpenArchive((game + "/Data/patch.KVX").c_str(), 101, 0, &patch);
  bool same = open;
  for (int n = 0, changed = 0; same && n < kFiles; ++n) {
    if (!Changed(n)) continue;
    KFileHandle file = nullptr;
    ByteVector read(kFileSize);
    uint32_t done = 0;
    same = KFileOpenFile(0, FileName(n).c_str(), 0, &file) &&
           KFileReadFile(file, read.data(), kFileSize, &done) &&
           T::MD5Of(read) == in.freshMd5[changed++];
    if (file != nullptr) KFileCloseFile(file);
  }
  if (base != 0) KFileCloseArchive(base);
  if (patch != 0) KFileCloseArchive(patch);
  return same;
}

// The last run's figures: its peak memory and its processor time (all threads, what the machine
// gave it: on a busy machine the real time of a side with many threads says less).
void Report(benchmark::State& state, const Usage& usage) {
  state.counters["peak_rss_mib"] = usage.peakMiB;
  state.counters["cpu_s"] = usage.cpuSeconds;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChanged * kFileSize);
}

void BM_InstallerPatch(benchmark::State& state) {
  const Inputs& in = GetInputs();
  Usage usage;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(Game(in.folder) + "/Data/patch.KVX");
    fs::remove_all(in.folder + "/config");
    fs::remove_all(in.folder + "/items");
    state.ResumeTiming();
    usage = InChild([&in] { return RunPatch(in.folder); });
    if (usage.peakMiB < 0) {
      state.SkipWithError("the patch was not applied");
      break;
    }
  }
  if (!GameReadsTheNewFiles(in)) state.SkipWithError("the game does not read the new files");
  Report(state, usage);
}

void BM_BspatchLooseFiles(benchmark::State& state) {
  const Inputs& in = GetInputs();
  Usage usage;
  for (auto _ : state) {
    usage = InChild([&in] {
      const std::string loop = "for f in '" + in.folder +
                               "'/peer/*; do bspatch \"$f/old\" \"$f/new\" \"$f/diff\" || exit 1; "
                               "done";
      execl("/bin/sh", "sh", "-c", loop.c_str(), static_cast<char*>(nullptr));
      return false;
    });
    if (usage.peakMiB < 0) {
      state.SkipWithError("bspatch failed");
      break;
    }
  }
  for (int n = 0, changed = 0; n < kFiles; ++n) {
    if (!Changed(n)) continue;
    if (T::MD5Of(T::ReadPeerFile(in.folder + "/peer/" + std::to_string(n) + "/new")) !=
        in.freshMd5[changed++]) {
      state.SkipWithError("bspatch made other bytes");
    }
  }
  Report(state, usage);
}

BENCHMARK(BM_InstallerPatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BspatchLooseFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

// PATCH_INSTALL_BENCH_RUN=<folder>: the program only runs the patch of a kept folder (see
// PATCH_INSTALL_BENCH_KEEP), as a process to profile. Checked in main, once every static object
// of the program (the command and rules registries among them) is made: run from a static
// constructor the patch met registries not yet made and the run crashed.
int main(int argc, char** argv) {
  if (const char* folder = std::getenv("PATCH_INSTALL_BENCH_RUN")) {
    fs::remove(Game(folder) + "/Data/patch.KVX");
    fs::remove_all(std::string(folder) + "/config");
    const bool applied = RunPatch(folder);
    std::fflush(nullptr);
    _exit(applied ? 0 : 1);  // as the measured child ends
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
