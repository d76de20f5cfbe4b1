// Locating every component of the main game (its 41 blueprints, through the component registry)
// in an install tree of 20000 files, beside one `find` over the same tree: the locators read
// only the few places the table names, where a walk must visit every file.
//
// The tree, made once per run in a fresh temporary folder: the game bundle with its component
// file and Info.plist, the online service's bundle inside it, the twelve locale archives and the
// tools archive (written with the archive library), and plain files below Data/ up to 20000.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "shared/Components/ComponentRegistry.h"
#include "shared/Components/ComponentTables.h"
#include "shared/Registry/KRegCompat.h"

namespace {

constexpr int kTreeFiles = 20000;

std::string Xml(const std::string& program, const std::string& component) {
  return "<component><product>" + program + "</product><name>" + component +
         "</name><version>4.3.0.12340</version></component>";
}

void Write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void WriteArchive(const std::filesystem::path& path, const std::string& xml) {
  std::filesystem::create_directories(path.parent_path());
  uint64_t archive = 0;
  KFileHandle file = nullptr;
  if (!KFileCreateArchiveEx(path.c_str(), 0, 0, &archive, nullptr) ||
      !KFileCreateFile(archive, "QuillmarComponent.xml", static_cast<uint32_t>(xml.size()), 0,
                       &file) ||
      !KFileWriteFile(file, xml.data(), static_cast<uint32_t>(xml.size())))
    abort();
  KFileCloseFile(file);
  if (!KFileCloseArchive(archive)) abort();
}

// The temporary folder with the install tree and the settings that name it; removed at exit.
struct Tree {
  Tree() {
    char pattern[] = "/tmp/quillmar-components-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    root = pattern;
    game = root + "/Tales of Emberfal";
    const std::filesystem::path g = game;
    int files = 0;
    Write(g / "Tales of Emberfal.app/Contents/Resources/QuillmarComponent.xml", Xml("Qor", "Game"));
    Write(g / "Tales of Emberfal.app/Contents/Info.plist",
          "<plist><dict><key>QuillmarFileVersion</key><string>4.3.0.12340</string></dict></plist>");
    Write(g / "Tales of Emberfal.app/Contents/Frameworks/Sorvendale.bundle/Contents/Resources/"
              "QuillmarComponent.xml",
          Xml("Orvo", "Mac"));
    WriteArchive(g / "Data/tools.KVX", Xml("Tool", "Mac"));
    files += 4;
    for (const Version::ProgramCode& locale : Version::GetLocales()) {
      const std::string code = locale.ToString();
      WriteArchive(g / "Data" / code / ("locale-" + code + ".KVX"), Xml("Qor", code));
      ++files;
    }
    for (int i = 0; files < kTreeFiles; ++i, ++files)
      Write(g / "Data/Cache" / std::to_string(i % 100) / ("file" + std::to_string(i)), "x");
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    KRegResetForTesting();
    if (!KRegSaveAlias("Tales of Emberfal", "InstallPath", 0, game.c_str()) || !KRegFlush())
      abort();
    KRegResetForTesting();
  }
  ~Tree() { std::filesystem::remove_all(root); }

  std::string root;
  std::string game;
};

const Tree& TheTree() {
  static const Tree tree;
  return tree;
}

void BM_LocateEveryComponent(benchmark::State& state) {
  TheTree();
  Version::ComponentRegistry& registry =
      Version::ComponentRegistry::Instance(Version::kProductMainGame);
  std::vector<Version::VersionRecord> records;
  for (auto _ : state) {
    registry.FindAll(records);
    if (records.size() != 15) state.SkipWithError("not every component was found");
  }
  state.counters["components"] = static_cast<double>(records.size());
  state.counters["blueprints"] = static_cast<double>(registry.Blueprints().size());
}
BENCHMARK(BM_LocateEveryComponent)->Unit(benchmark::kMillisecond);

void BM_FindOverTheTree(benchmark::State& state) {
  const std::string command = "find '" + TheTree().game + "'";
  size_t lines = 0;
  for (auto _ : state) {
    FILE* find = popen(command.c_str(), "r");
    if (find == nullptr) {
      state.SkipWithError("find did not start");
      break;
    }
    lines = 0;
    char line[4096];
    while (fgets(line, sizeof line, find) != nullptr) ++lines;
    if (pclose(find) != 0 || lines < kTreeFiles) state.SkipWithError("find failed");
  }
  state.counters["entries"] = static_cast<double>(lines);
}
BENCHMARK(BM_FindOverTheTree)->Unit(benchmark::kMillisecond);

}  // namespace
