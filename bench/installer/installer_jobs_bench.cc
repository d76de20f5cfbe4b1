// The installer's job pipeline and its Ogg Vorbis conversion, each beside the plain work it
// does: files repacked from an archive into an install folder through the conflict manager and
// the pools, against reading and writing them one after the other on one thread; the WAV
// conversion against the decoder's own loop.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/installer/conflicts/ConflictManager.h"
#include "agent/installer/jobs/FileTargets.h"
#include "agent/installer/jobs/OggConverter.h"
#include "agent/installer/jobs/WorkOrders.h"
#include "shared/Ogg/OggEncoding.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"

namespace {

// Times four loops that share fixtures built once and outside the timed part. The two copying
// benchmarks read the same open archive and write the same number of bytes into an install folder
// that each iteration creates and deletes, so their rates compare directly. The two Ogg benchmarks
// decode one sound held in memory and count the decoded bytes rather than the compressed ones.
constexpr int kFiles = 32;
constexpr uint32_t kFileSize = 512 * 1024;

struct Scene {
  Scene() {
    // The process id keeps two runs at once from sharing a folder, which matters because the
    // destructor deletes it whole.
    root = std::filesystem::temp_directory_path() /
           ("quillmar-jobs-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    archivePath = (root / "data.kvx").string();
    uint64_t archive = 0;
    KFileCreateArchiveParams params;
    KFileInitCreateArchiveParams(&params);
    KFileCreateArchive(archivePath.c_str(), &archive, &params);
    std::string bytes(kFileSize, '\0');
    // A fixed pattern, the same on every run: the first bytes are 0, 247 (7919 >> 5) and 238
    // (15838 >> 5 = 494, cut to 8 bits).
    for (uint32_t i = 0; i < kFileSize; ++i) bytes[i] = static_cast<char>((i * 7919) >> 5);
    for (int i = 0; i < kFiles; ++i) {
      KFileHandle file = nullptr;
      // Even-numbered files get the flag 0x200 and odd ones none, so the 32 files split into 16 of
      // each kind.
      KFileCreateFile(archive, Name(i).c_str(), kFileSize, i % 2 == 0 ? 0x200 : 0, &file);
      KFileWriteFile(file, bytes.data(), kFileSize);
      KFileCloseFile(file);
    }
    // The writing handle is closed before the archive is opened again for reading.
    KFileCloseArchive(archive);
    KFileOpenArchive(archivePath.c_str(), 0, 0, &handle);
  }
  ~Scene() {
    KFileCloseArchive(handle);
    std::filesystem::remove_all(root);
  }
  static std::string Name(int i) { return "Data\\file" + std::to_string(i) + ".bin"; }
  std::string Install() const { return (root / "install").string(); }

  std::filesystem::path root;
  std::string archivePath;
  uint64_t handle = 0;
};

// The first call builds the archive, so callers fetch the scene ahead of their timed loop. It is
// destroyed at normal exit.
Scene& GetScene() {
  static Scene scene;
  return scene;
}

void BM_RepackThroughPipeline(benchmark::State& state) {
  Scene& scene = GetScene();
  Installer::InstallerJobController& controller = Installer::GetInstallerJobController();
  controller.SetupPools();
  Installer::ConflictManager& cm = Installer::ConflictManager::Instance();
  Installer::InstallerState& installer = Installer::GetInstallerState();
  for (auto _ : state) {
    std::filesystem::create_directories(scene.Install());
    installer.targetPath = scene.Install() + "/";
    installer.pass = 1;
    // Each iteration checks the same 32 names again, so the shared manager starts each one afresh.
    cm.Reset();
    // Declared before the target that takes its address, so it is destroyed after it.
    Installer::UninstallInfo uninstall;
    Installer::FileTarget target(Installer::ReplaceResolution(), &uninstall);
    installer.SetRepackTarget(&target);
    // These names must match the destinations given to the work orders below.
    for (int i = 0; i < kFiles; ++i) target.ConflictCheckFile("file" + std::to_string(i));
    Installer::StatusVector statuses;
    cm.CreateAll(statuses);
    for (int i = 0; i < kFiles; ++i) {
      Installer::RepackInputs inputs;
      inputs.paths[0] = Scene::Name(i);
      Installer::RepackOutput output;
      output.target = &target;
      output.destination = "file" + std::to_string(i);
      Installer::BuildPassthroughWorkOrder(scene.handle, 0, controller, inputs, output, {});
    }
    // The orders point at the local target and write into the folder, so they must finish before
    // conflicts are resolved and both go away.
    controller.WaitForJobs();
    cm.ResolveConflicts(statuses);
    // The installer state outlives this iteration, so it must not keep the address of a local
    // target.
    installer.SetRepackTarget(nullptr);
    std::filesystem::remove_all(scene.Install());
  }
  // 32 files of 512 KiB make 16 MiB per iteration, counted unpacked.
  state.SetBytesProcessed(state.iterations() * kFiles * static_cast<int64_t>(kFileSize));
}
// Wall time, because CPU time counts only the benchmark's own thread by default and would miss the
// work done in the pools.
BENCHMARK(BM_RepackThroughPipeline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceSequentialCopy(benchmark::State& state) {
  Scene& scene = GetScene();
  std::vector<char> buffer(kFileSize);
  for (auto _ : state) {
    std::filesystem::create_directories(scene.Install());
    for (int i = 0; i < kFiles; ++i) {
      KFileHandle file = nullptr;
      KFileOpenFile(scene.handle, Scene::Name(i).c_str(), 0, &file);
      uint32_t read = 0;
      KFileReadFile(file, buffer.data(), kFileSize, &read);
      KFileCloseFile(file);
      // The temporary stream closes at the end of the statement, so each file is flushed before
      // the next is read.
      std::ofstream(scene.Install() + "/file" + std::to_string(i), std::ios::binary)
          .write(buffer.data(), read);
    }
    std::filesystem::remove_all(scene.Install());
  }
  state.SetBytesProcessed(state.iterations() * kFiles * static_cast<int64_t>(kFileSize));
}
BENCHMARK(BM_ReferenceSequentialCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::string& Sound() {
  static const std::string ogg = Shared::Ogg::EncodeOgg(2, 44100, 2 * 44100);
  return ogg;
}

void BM_OggToWav(benchmark::State& state) {
  const std::string& ogg = Sound();
  Installer::JobBytes wav;
  for (auto _ : state) {
    Installer::OggConverter::Convert(reinterpret_cast<const uint8_t*>(ogg.data()),
                                     static_cast<uint32_t>(ogg.size()), &wav);
    benchmark::DoNotOptimize(wav.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(wav.size()));
}
BENCHMARK(BM_OggToWav)->Unit(benchmark::kMillisecond);

// The decoder's own loop into one growing buffer: what any WAV conversion must at least do.
void BM_ReferenceDecoderLoop(benchmark::State& state) {
  const std::string& ogg = Sound();
  const std::string path = "/tmp/quillmar-jobs-bench-" + std::to_string(getpid()) + ".ogg";
  // Closed at the end of the statement, so the whole sound is on disk before ov_fopen reads it.
  std::ofstream(path, std::ios::binary) << ogg;
  std::vector<char> pcm;
  char chunk[8192];
  for (auto _ : state) {
    OggVorbis_File decoder;
    ov_fopen(path.c_str(), &decoder);
    // Keeps the capacity, so later iterations no longer pay for growing the buffer.
    pcm.clear();
    int section = 0;
    long n = 0;
    // Little-endian signed 16-bit samples. A call may return fewer bytes than the chunk holds,
    // hence n; 0 is the end and a negative value an error, and both stop the loop.
    while ((n = ov_read(&decoder, chunk, sizeof(chunk), 0, 2, 1, &section)) > 0) {
      pcm.insert(pcm.end(), chunk, chunk + n);
    }
    // Also closes the file that ov_fopen opened.
    ov_clear(&decoder);
    benchmark::DoNotOptimize(pcm.data());
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pcm.size()));
}
BENCHMARK(BM_ReferenceDecoderLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
