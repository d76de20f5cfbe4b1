// The commands around the install source and the run's figures: `disc` points the source folder
// at the install disc, `pad_install_size` adds to the space the install needs, and `progress`
// sets the text the user sees while the install runs.
//
//   <disc name="Disc 1" with_title="GAME 1" with_file="Installer Tome.KVX">
//     <repack ...>                 reads below the disc (or the installer data folder)
//   </disc>
//   <pad_install_size megabytes="200"/>
//   <progress message="{CopyingMovies}"/>
//
// Where the disc's data are looked for, in order: a mounted volume named `with_title` that holds
// `with_file` (platform/MountedVolumes.h); the installer data folder, when `with_file` is there
// (a copied disc: no disc is recorded); else the run waits for the disc to be inserted, polling
// until it is mounted or the run is cancelled. A web install ("Web_Install" among the script's
// symbols) does not wait: it asks the run to cancel and fails with
// "{InstallNetworkDownloadFailed}". A cancel during the wait answers "{InstallCanceled}" (code 4).
//
// Attribute values are expanded with the script's symbols. The installer's worker thread, one
// command at a time.
#pragma once

#include <cstdint>
#include <string>

#include "agent/installer/script/FileOperation.h"
#include "agent/installer/state/AttributeTable.h"

namespace Installer {

class RequestCD final : public FileOperation {
 public:
  RequestCD() : FileOperation("RequestCD") {}
  static const AttributeParser<RequestCD>& Attributes();

  // A name is required, and a title or a check file.
  InstallerStatus Validate() override;
  // Finds the disc (see above) and makes its root the source folder.
  InstallerStatus Execute() override;

 private:
  InstallerStatus SetCheckFile(const char* value);
  InstallerStatus SetTitle(const char* value);
  InstallerStatus SetName(const char* value);

  std::string m_checkFile;
  std::string m_title;
  std::string m_name;
};

class PadInstallSize final : public FileOperation {
 public:
  static constexpr uint32_t kNotGiven = 4294967295u;
  static constexpr uint32_t kMaxMegabytes = 4000;

  PadInstallSize() : FileOperation("PadInstallSize") {}
  static const AttributeParser<PadInstallSize>& Attributes();

  // Refuses a pad that was not given or is above kMaxMegabytes.
  InstallerStatus Validate() override;
  // Required space := megabytes x 1 MiB; weight 0.
  InstallerStatus CalculateDiskSpace() override;
  InstallerStatus Execute() override { return {}; }

 private:
  InstallerStatus SetMegabytes(const char* value);
  uint32_t m_megabytes = kNotGiven;
};

class ProgressMessage final : public FileOperation {
 public:
  ProgressMessage() : FileOperation("ProgressMessage") {}
  static const AttributeParser<ProgressMessage>& Attributes();

  InstallerStatus Validate() override { return {}; }
  // The run's progress text := the expanded message (not localized again).
  InstallerStatus Execute() override;

 private:
  InstallerStatus SetMessage(const char* value);
  std::string m_message;
};

// The leading decimal number of a text as an unsigned 32-bit value: blanks skipped, digits read
// until the first other character (none: 0), saturating at 4294967295.
uint32_t LeadingNumber(const std::string& text);

void RegisterDiscCommands();

}  // namespace Installer
