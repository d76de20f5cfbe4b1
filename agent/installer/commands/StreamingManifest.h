// `create_streaming_manifest` writes the streaming manifest of a game installed for streaming:
// the small text that tells the archive library's streaming layer (archive/Packages/Streaming)
// which servers hold the game's data and which partial manifest below them lists its files.
//
//   <create_streaming_manifest path="Game.mfil" conflict="replace"/>
//
// The text comes from the product's configuration: the version service at "{LdapPatchUrl}" is
// asked for the answers of the streaming client, the data servers and the product (program
// "{LdapProductCode}", component "{ProductLocaleCode}" of the product data, version
// "{LdapProductVariant}"), and the product's configuration XML that the answer names gives the
// servers and the partial manifest's name:
//
//   version=2
//   server=eu
//   	location=http://eu.example/data/
//   manifest_partial=qor-17-<md5 of the partial manifest>.mfil
//
// The text is built once per run and kept until the run's clean-up
// (ClearStreamingManifestCache); the installer writes its own "Installer.mfil" from the same
// text (TomeServices::buildManifest, set by RegisterInstallerCommands). The file is declared to
// the conflict manager like any installed file and written under its working name.
//
// Without "LdapPatchUrl" a script with this element does not load: "{UnableToInitializeStreaming}
// {ContactTechSupport} (CreateStreamingManifest::Validate)". The installer's threads, one run at
// a time; the cache has no lock.
#pragma once

#include <string>

#include "agent/installer/commands/CommandConflicts.h"
#include "agent/installer/product/ProductConfig.h"
#include "agent/installer/script/FileOperation.h"
#include "agent/installer/state/AttributeTable.h"

namespace Installer {

class CreateStreamingManifest final : public FileOperation {
 public:
  CreateStreamingManifest() : FileOperation("CreateStreamingManifest") {}
  static const AttributeParser<CreateStreamingManifest>& Attributes();

  // A path that stays in its folder, and the streaming symbols.
  InstallerStatus Validate() override;
  // Weight 32768, 2048 bytes.
  InstallerStatus CalculateDiskSpace() override;
  // Declares target folder + path as a file of the pass; with `optional` a warning or error of
  // the declaration becomes ok.
  InstallerStatus ConflictCheck() override;
  // Writes the text under the file's working name; counts its size, rounded up to 4096 bytes,
  // as installed.
  InstallerStatus Execute() override;

  // The run's manifest text into `*text` (built on the first success of a run). Missing
  // symbols, rules without a configuration source, or a version service or configuration that
  // gives no answer: "{UnableToInitializeStreaming} {ContactTechSupport}
  // (CreateStreamingManifest::GetStreamingManifestContents)".
  static InstallerStatus GetStreamingManifestContents(std::string* text);
  // Writes `text` as the whole file at `path`, creating it first when `create` is set (else it
  // must exist); the file ends where the text does. The statuses of InstallerFile.
  static InstallerStatus WriteManifest(const std::string& path, const std::string& text,
                                       bool create);

 private:
  InstallerStatus SetPath(const char* value);
  InstallerStatus SetOptional(const char* value);
  InstallerStatus SetConflict(const char* value);

  std::string m_path;
  bool m_optional = false;
  UninstallInfo m_uninstall;
  ConflictResolution m_conflict;
};

// Empties the run's manifest text (the run's clean-up).
void ClearStreamingManifestCache();

// The transports and waits of the product configuration the manifest is built from (the
// defaults: the version service and the configuration download with their own time-outs and
// pauses). For tests.
void SetStreamingManifestOptionsForTesting(const ProductConfig::Options& options);

void RegisterStreamingManifestCommand();

}  // namespace Installer
