// The services of other subsystems that loading and cleaning up an install data set calls: the
// streaming layer, the builder of a streaming manifest from the version service, the update
// archive finder, the conflict manager's reset, and the launch of a program at the end of a run.
// Each is a function with a working default where the system has one; tests and the modules that
// provide the others set them before a run.
//
// Set before runs start; read by the thread that loads and cleans up a run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

struct TomeServices {
  // Starts streaming from the manifest for the data folder; true when it runs (default: the
  // archive layer's streaming start-up).
  std::function<bool(const std::string& manifest, const std::string& folder)> startStreaming;
  std::function<void()> stopStreaming;        // default: the streaming shutdown
  std::function<bool()> streamingInitialized;  // default: the streaming layer's state
  // The text of a streaming manifest built from the version service's answers (the
  // CreateStreamingManifest command's); default: an error, no builder.
  std::function<InstallerStatus(std::string* text)> buildManifest;
  // Writes a manifest text to a new file (default: written beside and renamed over).
  std::function<InstallerStatus(const std::string& path, const std::string& text)> writeManifest;
  std::function<void()> clearManifestCache;  // default nothing
  std::function<void()> resetConflicts;      // the conflict manager's reset; default nothing
  // The best update archive in a folder, "" when none. Empty (the default): none is ever found;
  // the Vedev sets the products' update archive finder.
  std::function<std::string(const std::string& folder)> findUpdateArchive;
  // A program runs from the bundle (default: the process table).
  std::function<bool(const std::string& bundle)> isRunning;
  // Starts a program with an argument text; true when started (default: the process launcher).
  std::function<bool(const std::string& program, const std::string& arguments)> launch;
  std::function<void(uint32_t milliseconds)> sleep;  // default: the thread sleep
};

TomeServices& GetTomeServices();
// Puts the defaults back.
void ResetTomeServicesForTesting();

}  // namespace Installer
