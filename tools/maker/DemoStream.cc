#include "tools/maker/DemoStream.h"

#include <strings.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/System/Hash/MD5.h"
#include "tools/maker/DemoTorrent.h"

namespace Maker {
namespace {

namespace fs = std::filesystem;

bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

std::string Md5Hex(const std::string& bytes) {
  return Quillmar::Util::DigestToHex(Quillmar::Util::MD5OfText(bytes));
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out.flush());
}

// The manifest flags of an entry: 0x10 a loose file (patched as a file, not searched as an
// archive), 0x1 an archive of the locale's data.
int ManifestFlags(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  const bool archive = name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".kvx") == 0;
  if (!archive) return 0x10;
  return path.find("/enUS/") != std::string::npos ? 0x1 : 0;
}

// One server path per folder and one file entry per file of the data folder, by the file's path
// in the game folder (the manifest resolves it against the install folder).
std::string PartialManifest(const DemoDataSet& made) {
  std::string folders;
  std::string files;
  const std::string prefix = std::string(kStreamedFolder) + "/";
  for (const GameFile& file : made.files) {
    if (file.path.rfind(prefix, 0) != 0) continue;
    const fs::path path(file.path);
    const std::string folder = path.parent_path().string() + "/";
    const std::string serverPath = "sp-" + path.stem().string();
    folders += "serverpath=" + serverPath + "\r\n\tpath=" + folder + "\r\n";
    files += "file=" + file.path + "\r\n\tname=" + path.filename().string() + "\r\n\tsize=" +
             std::to_string(file.size) + "\r\n\tfileversion=" + std::to_string(made.version) +
             "\r\n\tflags=" + std::to_string(ManifestFlags(file.path)) + "\r\n\tpath=" + serverPath + "\r\n";
  }
  return folders + files;
}

}  // namespace

bool PublishStreamedDemo(const DemoDataSet& made, const std::string& webSeed,
                         const std::string& versionUrl, StreamedDemo* published,
                         std::string* error) {
  StreamedDemo out;
  out.folder = made.VersionFolder() + "/stream";
  out.urlPath = made.VersionPath() + "stream/";
  const std::string build = std::to_string(made.version);
  std::error_code failed;
  fs::remove_all(out.folder, failed);
  fs::create_directories(out.folder);

  // The data as the web seed serves it: the game folder's files under the torrent's root.
  const fs::path data = fs::path(made.GameFolder()) / kStreamedFolder;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(data)) {
    const fs::path to = out.folder / fs::relative(entry.path(), made.GameFolder());
    if (entry.is_directory()) {
      fs::create_directories(to);
    } else {
      fs::create_directories(to.parent_path());
      fs::create_hard_link(entry.path(), to, failed);
      if (failed) return Fail(error, "cannot link " + to.string() + ": " + failed.message());
    }
  }
  TorrentKeys keys;
  keys.label = "Tales of Emberfal Demo";
  keys.directDownload = {webSeed + out.urlPath};
  // The installed files are the streaming layer's partial data files of the version.
  keys.fileType = "streaming";
  keys.streamVersion = made.version;
  const std::string built = out.folder + "/data.torrent";
  if (!MakeTorrent((fs::path(out.folder) / kStreamedFolder).string(), built, keys, error)) {
    return false;
  }
  std::ifstream in(built, std::ios::binary);
  const std::string torrent((std::istreambuf_iterator<char>(in)), {});
  in.close();
  out.torrentPath = out.folder + "/qor-" + build + "-" + Md5Hex(torrent) + ".torrent";
  fs::rename(built, out.torrentPath, failed);
  if (failed) return Fail(error, "cannot name the torrent: " + failed.message());

  out.manifestText = PartialManifest(made);
  const std::string manifestMd5 = Md5Hex(out.manifestText);
  const std::string config = "<config>\n<version product=\"qor\">\n<server id=\"demo\" url=\"" +
                             webSeed + out.urlPath + "\"/>\n</version>\n</config>\n";
  const std::string configName = "qor-config-" + Md5Hex(config) + ".xml";
  if (!WriteText(out.folder + "/qor-" + build + "-" + manifestMd5 + ".mfil", out.manifestText) ||
      !WriteText(out.folder + "/" + configName, config)) {
    return Fail(error, "cannot write the manifest or configuration in " + out.folder);
  }
  out.productAnswer = webSeed + out.urlPath + configName + ";" + Md5Hex(torrent) + ";" +
                      manifestMd5 + ";" + build;

  // The variant's install data set: the demo's, whose script writes the streaming manifest from
  // the version service's answers before it installs the files.
  out.tomePath = out.folder + "/" + kTomeName;
  const std::string manifestElement = "<create_streaming_manifest path='" +
                                      std::string(kStreamManifest) + "' conflict='replace'/>\n";
  const std::string script = DemoInstallScript(made.files, manifestElement);
  const std::string productData =
      "LdapPatchUrl " + versionUrl + "\nLdapProductCode qor\nLdapProductVariant 1\n";
  if (!WriteDemoTome(made, out.tomePath, script, productData, error)) return false;
  std::vector<GameFile> outside;
  for (const GameFile& file : made.files) {
    if (file.path.rfind(std::string(kStreamedFolder) + "/", 0) != 0) outside.push_back(file);
  }
  out.partialTomePath = out.folder + "/partial/" + kTomeName;
  fs::create_directories(out.folder + "/partial");
  if (!WriteDemoTome(made, out.partialTomePath,
                     DemoInstallScript(outside, manifestElement),
                     productData, error)) {
    return false;
  }
  *published = std::move(out);
  return true;
}

}  // namespace Maker
