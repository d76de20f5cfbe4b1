/*
 * Composes the install blob for a demo data set, hashes it and the fixed game blob, and writes
 * both under names that carry those hashes. WriteDemoInstructions drives the rest and hands the
 * same texts and digests back in `published`. The sizes come from `made.files` and the tome on
 * disk, so the data set must be made first.
 */
#include "tools/maker/DemoInstructions.h"

#include <cctype>
#include <filesystem>
#include <fstream>

#include "core/System/Hash/MD5.h"

namespace Maker {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGameBlob = "{\"config\": {}}";

uint64_t GameBytes(const DemoDataSet& made) {
  uint64_t bytes = 0;
  for (const GameFile& file : made.files) bytes += file.size;
  return bytes;
}

// The stream is closed before its state is read, so a write that fails only when the buffer is
// flushed still counts as a failure.
bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return out.good();
}

}  // namespace

int64_t DemoInstallTotal(const DemoDataSet& made, uint64_t torrentBytes) {
  std::error_code missing;
  // A tome that cannot be sized counts as 0, because file_size then returns the largest integer. A
  // torrent of 1000 bytes, a tome of 5000 and game files of 4000 give 10000, or 5000 without the
  // tome.
  const uintmax_t tome = fs::file_size(made.TomePath(), missing);
  return static_cast<int64_t>(torrentBytes + (missing ? 0 : tome) + GameBytes(made));
}

// The texts are joined into the JSON without escaping, so `torrentUrl` must hold no quote or
// backslash.
std::string DemoInstallBlob(const DemoDataSet& made, const std::string& torrentUrl,
                            uint64_t torrentBytes) {
  const DemoLayout layout = made.Layout();
  // The install data's tables are the demo installer's (made for the main game's code), whatever
  // the product; where the game lands is the product's.
  return std::string("{\"config\": {\"update_method\": \"manual update\", \"product\": \"") +
         kDemoProduct + "\", \"binary_launch_path\": \"" + layout.bundle +
         "\", \"binary_version_path\": \"" + layout.bundle + "\", \"install_progress_info\": [" +
         std::to_string(DemoInstallTotal(made, torrentBytes)) + "], \"tome_torrent\": \"" +
         torrentUrl + "\", \"form\": {\"game_dir\": {\"required_space\": " +
         std::to_string(GameBytes(made)) + ", \"dirname\": \"" + layout.folderName +
         "\"}, \"language\": {\"list\": [\"enUS\", \"deDE\"], \"default\": [\"enUS\"]}}}}";
}

bool WriteDemoInstructions(const DemoDataSet& made, const std::string& key,
                           const std::string& torrentUrl, uint64_t torrentBytes,
                           PublishedInstructions* published, std::string* error) {
  published->key = key;
  published->installBlob = DemoInstallBlob(made, torrentUrl, torrentBytes);
  published->progressTotal = DemoInstallTotal(made, torrentBytes);
  published->installMd5 = Quillmar::Util::DigestToHex(Quillmar::Util::MD5OfText(published->installBlob));
  published->gameMd5 = Quillmar::Util::DigestToHex(Quillmar::Util::MD5OfText(kGameBlob));
  // The folder depends on the version alone; the key in the file names keeps the products apart.
  const std::string folder = made.WwwFolder() + "/instructions/" + std::to_string(made.version);
  std::error_code failed;
  fs::create_directories(folder, failed);
  std::string lower = key;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string install = folder + "/" + lower + "_install_" + published->installMd5 + ".blob";
  const std::string game = folder + "/" + lower + "_game_" + published->gameMd5 + ".blob";
  if (failed || !WriteText(install, published->installBlob) || !WriteText(game, kGameBlob)) {
    *error = "cannot write the instructions of " + key + " in " + folder;
    return false;
  }
  return true;
}

}  // namespace Maker
