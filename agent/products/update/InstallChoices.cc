/*
 * Gathers the handshake's install settings and form into one flat record of copied strings and
 * lists, which stays valid after the handshake is gone.
 */
#include "agent/products/update/InstallChoices.h"

#include "agent/products/InstallerHandshaking.h"

namespace Vedev {

InstallChoices ReadInstallChoices(const InstallerHandshaking& handshake) {
  const InstallerHandshaking::InstallSettings& settings = handshake.GetInstallSettings();
  const InstallerHandshaking::InstallForm& form = handshake.GetInstallForm();
  InstallChoices choices;
  choices.tomeTorrent = form.tome.tomeTorrent;
  choices.tomePath = form.tome.tomePath;
  choices.tomeDir = form.tome.tomeDir;
  choices.gameDir = form.gameDir.gameDir;
  choices.patchUrl = settings.patchUrl;
  choices.product = settings.product;
  choices.shortcut = form.shortcut;
  // Installer::Install passes this on as the shortcut's name.
  choices.dirname = form.gameDir.dirname;
  choices.languages = form.language.language;
  // The Installer constructor takes the first number as its progress total.
  choices.installProgressInfo = settings.installProgressInfo;
  return choices;
}

}  // namespace Vedev
