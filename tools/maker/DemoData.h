// The demo game's data as its maker serves it, made from scratch for one version:
//
//   <root>/www/demo/<version>/Installer Tome.kvx    the install data set: one archive holding the
//                                                   install tables, the install script and the
//                                                   game's files (its data archives among them)
//   <root>/www/demo/<version>/tome.torrent          a single-file torrent of that archive, with
//                                                   the direct server and the tracker; the same
//                                                   torrent with only the server is
//                                                   tome-web.torrent, with only the tracker
//                                                   tome-peer.torrent
//   <root>/www/demo/<version>/folder/Installer Tome.kvx/...
//                                                   the same files as a folder archive
//   <root>/www/demo/<version>/folder.torrent        a multi-file torrent of that folder
//   <root>/game/<version>/...                       the game folder as an install must leave it
//                                                   (its data archives and kCreditsFile in Data)
//
// That is the main game's data set. The other products' are made in their own layout
// (DemoLayout: the second game's bundle, the third game's numbered version folder and its
// "Mods" data) under <root>/www/demo/<product>/<version>/ and <root>/game/<product>/<version>/.
//
// `www` is what the web server serves; `game` is what tests compare an installed folder with.
// The game's data archives and the tome are written with the archive library's own writer; the
// torrents carry the direct download servers, the label and the launch targets that the Vedev
// reads from a torrent. Where the install tables and the script lie in the tome is DemoData.cc's
// kTome* table.
//
// Making is single-threaded and touches only `root`; the data is the same for the same settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Maker {

inline constexpr const char* kTomeName = "Installer Tome.kvx";
inline constexpr const char* kGameBundle = "Tales of Emberfal.app";
inline constexpr const char* kGameProgram = "Tales of Emberfal.app/Contents/MacOS/Tales of Emberfal";
// A loose file of the game's data folder (not inside an archive).
inline constexpr const char* kCreditsFile = "Data/enUS/Credits.txt";
// The product code the install data set is made for: the main game's rules install it.
inline constexpr const char* kDemoProduct = "qor";

// Where a product's game keeps its files, as its component tables look for them.
struct DemoLayout {
  std::string product;        // the Launcher's product code: "qor", "gm3", "kv2"
  std::string folderName;     // the install folder's name the instructions propose
  std::string bundle;         // the game bundle, relative to the install folder
  std::string program;        // its program
  std::string baseArchive;    // the data archives
  std::string localeArchive;
  std::string credits;        // a loose file beside them
};
// The layout of `product` ("qor", "gm3", "kv2"; anything else: the main game's) in `version`.
DemoLayout LayoutFor(const std::string& product, int version);

struct DemoSettings {
  int version = 1;
  std::string product = kDemoProduct;  // whose layout the game folder has
  uint64_t dataBytes = 4u << 20;  // the game's data archives together, roughly
  std::string webSeed;            // "http://127.0.0.1:<port>": where `www` is served
  std::string tracker;            // the announce URL put into the torrents; empty: none
  std::string gameProgram;        // the demo game program installed as the game's program
};

// One file of the game folder, by its path relative to the folder ("Data/base.KVX").
struct GameFile {
  std::string path;
  uint64_t size = 0;
  bool executable = false;
};

struct DemoDataSet {
  std::string root;
  int version = 0;
  std::string product = kDemoProduct;
  std::vector<GameFile> files;  // the game folder's files, in the order the script installs them

  std::string WwwFolder() const { return root + "/www"; }
  // The folder of the version under `www`, and its path as a URL path ("/demo/1/").
  std::string VersionFolder() const;
  std::string VersionPath() const;
  std::string GameFolder() const;  // <root>/game/<version>
  DemoLayout Layout() const { return LayoutFor(product, version); }
  std::string TomePath() const { return VersionFolder() + "/" + kTomeName; }
  std::string TomeFolderParent() const { return VersionFolder() + "/folder"; }
};

// Writes the data set of `settings.version` under `root`; false with `error` set when a step
// failed (what was written stays).
bool MakeDemoDataSet(const std::string& root, const DemoSettings& settings, DemoDataSet* made,
                     std::string* error);

// The install script that repacks `files` from the tome into the chosen folder, with the
// elements `first` before the repack.
std::string DemoInstallScript(const std::vector<GameFile>& files, const std::string& first = {});
// Writes the tome archive at `path`: the install tables (`productData` lines added to the product
// data table), `script` as the install script and the game files of `made`.
bool WriteDemoTome(const DemoDataSet& made, const std::string& path, const std::string& script,
                   const std::string& productData, std::string* error);

// The bytes of the data the maker generates for a game file: the same for the same name and
// version, little compressible.
std::string DemoBytes(const std::string& name, int version, uint64_t size);

}  // namespace Maker
