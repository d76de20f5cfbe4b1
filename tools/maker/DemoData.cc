#include "tools/maker/DemoData.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "tools/maker/DemoTorrent.h"

namespace Maker {
namespace {

namespace fs = std::filesystem;

// Where the install tables and the script lie in the tome. The installer looks a table up under
// "InstallCD\ALL" first, then under "InstallCD\<product code>", each time in the locale's folder,
// then "Global", then the top folder itself; every "Unpack" folder is also unpacked into the
// installer's temporary folder, where the script is read from.
constexpr const char* kTomeDefs = "InstallCD\\ALL\\Global\\Unpack\\ProductDefs.xml";
constexpr const char* kTomeTables = "InstallCD\\QOR\\Global\\Unpack\\";
// The game's files lie in the tome under this folder, by their path in the game folder.
constexpr const char* kTomeGame = "Game\\";

constexpr uint64_t kChunk = 1u << 20;
// Of the data, the base archive gets this many parts in 16 and the locale archive the rest.
constexpr uint64_t kBaseShare = 15;

std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string Table(const char* element, const std::string& lines) {
  return std::string("<") + element + ">\n" + lines + "</" + element + ">\n";
}

bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

bool WriteFile(const std::string& path, const std::string& bytes, bool executable = false) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return false;
  return !executable || chmod(path.c_str(), 0755) == 0;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An archive of `files` parts of about `bytes` together, named "<prefix><n>.bin".
bool WriteDataArchive(const std::string& path, const std::string& prefix, uint64_t bytes,
                      int version, std::string* error) {
  fs::create_directories(fs::path(path).parent_path());
  uint64_t handle = 0;
  KFileCreateArchiveParams params;
  KFileInitCreateArchiveParams(&params);
  if (!KFileCreateArchive(path.c_str(), &handle, &params)) {
    return Fail(error, "cannot create " + path);
  }
  bool ok = true;
  uint64_t left = std::max<uint64_t>(bytes, 1);
  for (int part = 0; ok && left > 0; ++part) {
    const uint64_t size = std::min(left, kChunk);
    left -= size;
    const std::string name = prefix + std::to_string(part) + ".bin";
    const std::string data = DemoBytes(name, version, size);
    KFileHandle file = nullptr;
    ok = KFileCreateFile(handle, name.c_str(), static_cast<uint32_t>(size), 0, &file) &&
         KFileWriteFile(file, data.data(), static_cast<uint32_t>(data.size()));
    if (file != nullptr) KFileCloseFile(file);
  }
  ok = KFileCloseArchive(handle) && ok;
  return ok || Fail(error, "cannot write " + path);
}

// Adds the disk file at `path` to the archive under `name`, stored as it is.
bool AddFile(uint64_t archive, const std::string& name, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const uint64_t size = fs::file_size(path);
  KFileHandle file = nullptr;
  if (!KFileCreateFile(archive, name.c_str(), static_cast<uint32_t>(size), 0, &file)) return false;
  bool ok = true;
  std::string buffer(kChunk, '\0');
  for (uint64_t done = 0; ok && done < size;) {
    const uint64_t count = std::min<uint64_t>(kChunk, size - done);
    in.read(buffer.data(), static_cast<std::streamsize>(count));
    ok = in.good() && KFileWriteFile(file, buffer.data(), static_cast<uint32_t>(count));
    done += count;
  }
  KFileCloseFile(file);
  return ok;
}

}  // namespace

std::string DemoInstallScript(const std::vector<GameFile>& files, const std::string& first) {
  std::string script =
      "<?xml version='1.0'?>\n<install>\n<target location='user'>\n" + first +
      "<archive path='" + std::string(kTomeName) + "' origin='installer'>\n"
      "<repack_into type='file' conflict='replace'>\n";
  for (const GameFile& file : files) {
    script += "<repack from='" + std::string(kTomeGame) + Backslashed(file.path) + "' to='" +
              file.path + "' size='" + std::to_string(file.size) + "'/>\n";
  }
  script += "</repack_into>\n</archive>\n</target>\n</install>\n";
  return script;
}

namespace {

// The installer's job size limit of the main game (20 MiB for its 256 MiB of data), scaled down
// with the demo's data so that a demo of a few MiB has files installed in parts too; at least
// 1 MiB.
std::string JobSizeLimitLine(const DemoDataSet& made) {
  uint64_t bytes = 0;
  for (const GameFile& file : made.files) bytes += file.size;
  const uint64_t limit = std::max<uint64_t>(kChunk, (20u << 20) * (bytes >> 20) / 256);
  return "SizeLimitForJob " + std::to_string(limit) + "\n";
}

// The tables and the script, by their name in the tome; `productData` lines are added to the
// product data table.
std::vector<std::pair<std::string, std::string>> TomeTables(const DemoDataSet& made,
                                                            const std::string& script,
                                                            const std::string& productData) {
  const std::string tables = kTomeTables;
  return {
      {kTomeDefs,
       Table("product_defs", "ProductCode QOR\nLocCodeList enUS\nUseInstalledLocale 1\n")},
      {tables + "Localization.xml",
       Table("localization",
             "InstallSuccessful The demo was installed.\n"
             "%sExpectedVersion%d.%d.%d.%dOrOlderButYouHave%d.%d.%d.%d "
             "%s needs %d.%d.%d.%d or older, not %d.%d.%d.%d.\n")},
      {tables + "ProductData.xml",
       Table("product_data",
             "DisplayProductName Tales of Emberfal Demo\nProductName Tales of Emberfal Demo\n"
             "LogFileName Install Log\nProductLocaleCode enUS\nLanguageCode enUS\n"
             "MacOS_SupportedOS 1,0\nMacOS_BaseInstallLocation /Applications/\n" +
                 JobSizeLimitLine(made) + productData)},
      {tables + "InstallerFileList.xml", script},
  };
}

}  // namespace

bool WriteDemoTome(const DemoDataSet& made, const std::string& path, const std::string& script,
                   const std::string& productData, std::string* error) {
  uint64_t handle = 0;
  KFileCreateArchiveParams params;
  KFileInitCreateArchiveParams(&params);
  if (!KFileCreateArchive(path.c_str(), &handle, &params)) return Fail(error, "cannot create " + path);
  bool ok = true;
  for (const auto& [name, text] : TomeTables(made, script, productData)) {
    KFileHandle file = nullptr;
    ok = ok && KFileCreateFile(handle, name.c_str(), static_cast<uint32_t>(text.size()), 0, &file) &&
         KFileWriteFile(file, text.data(), static_cast<uint32_t>(text.size()));
    if (file != nullptr) KFileCloseFile(file);
  }
  for (const GameFile& file : made.files) {
    ok = ok && AddFile(handle, kTomeGame + Backslashed(file.path),
                       made.GameFolder() + "/" + file.path);
  }
  ok = KFileCloseArchive(handle) && ok;
  return ok || Fail(error, "cannot write " + path);
}

namespace {

// The tome's files as plain files in a folder named as the tome.
bool WriteTomeFolder(const DemoDataSet& made, std::string* error) {
  const std::string folder = made.TomeFolderParent() + "/" + kTomeName;
  fs::remove_all(folder);
  for (const auto& [name, text] : TomeTables(made, DemoInstallScript(made.files), {})) {
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    if (!WriteFile(folder + "/" + relative, text)) return Fail(error, "cannot write " + relative);
  }
  for (const GameFile& file : made.files) {
    const fs::path to = folder + "/Game/" + file.path;
    fs::create_directories(to.parent_path());
    std::error_code failed;
    fs::copy_file(made.GameFolder() + "/" + file.path, to, fs::copy_options::overwrite_existing,
                  failed);
    if (failed) return Fail(error, "cannot copy " + file.path + ": " + failed.message());
  }
  return true;
}

std::string InfoPlist(const DemoLayout& layout, int version) {
  const std::string executable = fs::path(layout.program).filename().string();
  return "<?xml version='1.0' encoding='UTF-8'?>\n<plist version='1.0'><dict>\n"
         "<key>CFBundleExecutable</key><string>" + executable + "</string>\n"
         "<key>QuillmarFileVersion</key><string>1.0.0." +
         std::to_string(version) + "</string>\n</dict></plist>\n";
}

// A program that stands in for the game when the tool was given none: it records how it was
// started (its working folder, then one argument a line) in "played.txt" beside itself.
constexpr const char* kStandInGame =
    "#!/bin/sh\n"
    "{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > \"$(dirname \"$0\")/played.txt\"\n";

// The credits, a loose file beside the data archives: the same in every version.
std::string CreditsText() {
  std::string text;
  for (int line = 1; line <= 64; ++line) {
    text += "Tales of Emberfal demo, credits line " + std::to_string(line) + ".\n";
  }
  return text;
}

bool WriteGameFolder(DemoDataSet* made, const DemoSettings& settings, std::string* error) {
  const std::string game = made->GameFolder();
  const DemoLayout layout = made->Layout();
  fs::remove_all(game);
  const uint64_t base = settings.dataBytes / 16 * kBaseShare;
  if (!WriteDataArchive(game + "/" + layout.baseArchive, "Data\\base-", base, made->version,
                        error) ||
      !WriteDataArchive(game + "/" + layout.localeArchive, "Data\\enUS\\locale-",
                        settings.dataBytes - base, made->version, error)) {
    return false;
  }
  const std::string program =
      settings.gameProgram.empty() ? std::string(kStandInGame) : ReadWhole(settings.gameProgram);
  const std::string plist = layout.bundle + "/Contents/Info.plist";
  if (!WriteFile(game + "/" + layout.program, program, true) ||
      !WriteFile(game + "/" + plist, InfoPlist(layout, made->version)) ||
      !WriteFile(game + "/Readme.txt",
                 "Tales of Emberfal, demo version " + std::to_string(made->version) + ".\n") ||
      !WriteFile(game + "/" + layout.credits, CreditsText())) {
    return Fail(error, "cannot write the game folder " + game);
  }
  for (const std::string& path : {std::string("Readme.txt"), plist, layout.program,
                                   layout.baseArchive, layout.localeArchive, layout.credits}) {
    made->files.push_back({path, fs::file_size(game + "/" + path), path == layout.program});
  }
  return true;
}

}  // namespace

DemoLayout LayoutFor(const std::string& product, int version) {
  if (product == "gm3") {
    return {product,          "Grimor III",    "Grimor III.app",
            "Grimor III.app/Contents/MacOS/Grimor III", "Data/base.KVX",
            "Data/enUS/locale-enUS.KVX", kCreditsFile};
  }
  if (product == "kv2") {
    // The game bundle in the version folder of its build (ThirdGame.h), the data in the core mod.
    const std::string bundle = "Versions/Base" + std::to_string(version) + "/Kv2.app";
    return {product, "Ironspire II", bundle, bundle + "/Contents/MacOS/Kv2",
            "Mods/Core.Kv2Mod/Base.Kv2Data", "Mods/Core.Kv2Mod/enUS.Kv2Data",
            "Mods/Core.Kv2Mod/enUS/Credits.txt"};
  }
  return {kDemoProduct, "Tales of Emberfal", kGameBundle, kGameProgram, "Data/base.KVX",
          "Data/enUS/locale-enUS.KVX", kCreditsFile};
}

// The main game's data set at the top, the others' in a folder of their product.
std::string DemoDataSet::VersionPath() const {
  return "/demo/" + (product == kDemoProduct ? std::string() : product + "/") +
         std::to_string(version) + "/";
}
std::string DemoDataSet::VersionFolder() const {
  std::string path = WwwFolder() + VersionPath();
  path.pop_back();
  return path;
}
std::string DemoDataSet::GameFolder() const {
  return root + "/game/" + (product == kDemoProduct ? std::string() : product + "/") +
         std::to_string(version);
}

std::string DemoBytes(const std::string& name, int version, uint64_t size) {
  // xorshift64 seeded by the name and version: reproducible and not compressible.
  uint64_t state = 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(version);
  for (const char c : name) state = (state ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
  std::string bytes(size, '\0');
  for (uint64_t at = 0; at < size; at += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    for (uint64_t i = 0; i < 8 && at + i < size; ++i) {
      bytes[at + i] = static_cast<char>(state >> (8 * i));
    }
  }
  return bytes;
}

bool MakeDemoDataSet(const std::string& root, const DemoSettings& settings, DemoDataSet* made,
                     std::string* error) {
  made->root = root;
  made->version = settings.version;
  made->product = settings.product;
  made->files.clear();
  fs::create_directories(made->VersionFolder());
  if (!WriteGameFolder(made, settings, error) ||
      !WriteDemoTome(*made, made->TomePath(), DemoInstallScript(made->files), {}, error) ||
      !WriteTomeFolder(*made, error)) {
    return false;
  }
  TorrentKeys keys;
  keys.label = "Tales of Emberfal Demo";
  keys.launchTarget = made->Layout().program;
  keys.macLaunchTarget = made->Layout().program;
  keys.tracker = settings.tracker;
  if (!settings.webSeed.empty()) keys.directDownload = {settings.webSeed + made->VersionPath()};
  // One torrent of the tome by every road (the extra keys lie outside its info section, so all
  // three have the same info hash): both, the direct server alone, the tracker's peers alone.
  TorrentKeys webOnly = keys;
  webOnly.tracker.clear();
  TorrentKeys peersOnly = keys;
  peersOnly.directDownload.clear();
  if (!MakeTorrent(made->TomePath(), made->VersionFolder() + "/tome.torrent", keys, error) ||
      !MakeTorrent(made->TomePath(), made->VersionFolder() + "/tome-web.torrent", webOnly,
                   error) ||
      !MakeTorrent(made->TomePath(), made->VersionFolder() + "/tome-peer.torrent", peersOnly,
                   error)) {
    return false;
  }
  if (!settings.webSeed.empty()) {
    keys.directDownload = {settings.webSeed + made->VersionPath() + "folder/"};
  }
  return MakeTorrent(made->TomeFolderParent() + "/" + kTomeName,
                     made->VersionFolder() + "/folder.torrent", keys, error);
}

}  // namespace Maker
