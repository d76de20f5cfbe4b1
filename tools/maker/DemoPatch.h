// The demo's patches as its maker publishes them: a patch archive that brings one side (a game
// folder at one version) to another, signed with the demo's key, beside its torrent in `www`:
//
//   <root>/www/demo/patches/<name>.kvx                 the patch archive
//   <root>/www/demo/patches/<name>.kvx.<MD5>.torrent   its single-file torrent with the direct
//                                                      server as web seed, named by its own MD5
//                                                      (the Vedev refuses a torrent of its own
//                                                      update that no MD5 vouches for)
//
// An order may ask for a publishing fault (damaged data, a torrent named by another MD5): what a
// maker gets wrong and the Vedev must refuse.
//
// The patch archive holds what the installer's patch rules read:
//   patch.cmd     the control lines (PatchVersion, SourceVersion, TargetVersion, and the caller's)
//   patch.lst     "<name>;<data>;base\<archive>;<name>" for a file changed inside an archive of
//                 the game, "<name>;<data>;base;<name>" for one new inside an archive or a loose
//                 file of the game (backslashed paths), "D:<name>;base" for one removed
//   hdfiles.lst   the loose files the patch writes ("<path>;base"); delete.lst the loose files it
//                 removes; revert.lst empty
//   data\<n>.patch  the patch data: a difference where the old file has the new one's length,
//                 else the new file whole
//   InstallCD\ALL\Global\Unpack\Localization.xml, ProductData.xml   the installer's tables
// then the signature block over the archive and the purpose "QMPATCH", the purpose of the
// installer's patch key.
//
// The demo's key pair is made for the demo and its private half is in this program: nothing but
// a demo may trust it. A Vedev that is to apply the demo's patches holds its public half as the
// key file of its bundle (agent/app/Startup.h, kBundleArchiveKeyFile); DemoPublicKeyText is that
// file's text.
//
// Single-threaded; touches only `root`.
#pragma once

#include <map>
#include <string>

namespace Maker {

// One side of a patch: the files of a game folder by their paths in it ('/'-separated). A file
// whose name ends in ".kvx" (any case) is an archive, listed by the names inside it.
struct GameSide {
  std::map<std::string, std::string> loose;
  std::map<std::string, std::map<std::string, std::string>> archives;
};

// Reads the game folder as a side; false with `error` set when a file cannot be read.
bool ReadGameSide(const std::string& folder, GameSide* side, std::string* error);

struct PatchOrder {
  std::string name;     // the patch archive's name without ".kvx"
  std::string control;  // patch.cmd
  std::string webSeed;  // "http://127.0.0.1:<port>": where `www` is served
  bool damagedSignature = false;  // the signature's value changed: the patch fails its check
  // A maker's mistakes in publishing, which a Vedev must refuse before any installer runs:
  bool damagedData = false;      // the archive served differs from the bytes the torrent's
                                 // pieces were hashed over: every piece fails its check
  bool misnamedTorrent = false;  // the torrent is named by an MD5 that is not its own
};

struct PublishedDemoPatch {
  std::string archivePath;  // on the disk
  std::string fileName;     // "<name>.kvx"
  std::string torrentUrl;   // the torrent's URL below the web seed
};

// Writes and publishes the patch that brings `from` to `to` under `root` (see the file comment).
bool PublishDemoPatch(const std::string& root, const GameSide& from, const GameSide& to,
                      const PatchOrder& order, PublishedDemoPatch* made, std::string* error);

// A build's configuration and streaming manifest, published beside the patches, named by their
// MD5 as the Vedev asks for them:
//   <root>/www/demo/patches/<code>-<MD5 of the configuration>.xml
//   <root>/www/demo/patches/<code>-<build>-<MD5 of the manifest>.mfil
struct PublishedBuild {
  std::string configUrl;    // below `webSeed`
  std::string manifestMd5;  // upper-case hex, as the version service names it
};
bool PublishBuildFiles(const std::string& root, const std::string& webSeed, const std::string& code,
                       int build, const std::string& configuration, const std::string& manifest,
                       PublishedBuild* made, std::string* error);

// The text of the demo key's public half as a key file ("modulus <hex>", "exponent <hex>").
std::string DemoPublicKeyText();

}  // namespace Maker
