// What the install handshake collected, as the installer component reads it: the install data
// source, the target folder and the product's codes. A plain record, so that the install task's
// form can hand it over without its reader knowing the handshake.
//
//   Scoped<Installer> installer(new Installer(product, ReadInstallChoices(handshake)));
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vedev {

class InstallerHandshaking;

struct InstallChoices {
  std::string tomeTorrent;  // "tome_torrent": URL of the install data's torrent, or ""
  std::string tomePath;     // "tome_path"
  std::string tomeDir;      // "tome_dir"
  std::string gameDir;      // "game_dir": the chosen install folder
  std::string patchUrl;     // "patch_url"
  std::string product;      // "product": the product type code
  std::string shortcut;     // "shortcut"
  std::string dirname;      // "dirname"
  std::vector<std::string> languages;        // "language"
  std::vector<int64_t> installProgressInfo;  // "install_progress_info"
};

// The choices as the handshake holds them now (read it once it is finalized).
InstallChoices ReadInstallChoices(const InstallerHandshaking& handshake);

}  // namespace Vedev
