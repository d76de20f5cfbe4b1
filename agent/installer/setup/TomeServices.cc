/*
 * Fills a table of replaceable functions with defaults, so that the code loading and cleaning up a
 * data set need not name the subsystems behind them. Callers share one process-wide table by
 * reference, and a function assigned to it serves the calls that follow. The streaming and
 * manifest defaults put installer paths in slash form before passing them on.
 */
#include "agent/installer/setup/TomeServices.h"

#include <sys/types.h>

#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "archive/Packages/Streaming/StreamingStartup.h"
#include "archive/Packages/Streaming/StreamingState.h"
#include "core/System/File/Replace.h"
#include "core/System/Process/Process.h"
#include "core/System/Thread/Sleep.h"

namespace Installer {
namespace {

// findUpdateArchive stays unset here. Calling an empty std::function throws
// std::bad_function_call, so callers have to test it first.
TomeServices Defaults() {
  TomeServices services;
  services.startStreaming = [](const std::string& manifest, const std::string& folder) {
    return Quillmar::Streaming::InitializeStreaming(ToSlashPath(manifest).c_str(),
                                                    ToSlashPath(folder).c_str(), nullptr, nullptr);
  };
  services.stopStreaming = [] { Quillmar::Streaming::ShutdownStreaming(); };
  services.streamingInitialized = [] { return Quillmar::Streaming::IsInitialized(); };
  // Leaves the output text untouched, so a caller must go by the status.
  services.buildManifest = [](std::string*) {
    return InstallerStatus::Error(LocalizeFormat(
        "{UnableToInitializeStreaming} {ContactTechSupport} (CreateStreamingManifest)"));
  };
  services.writeManifest = [](const std::string& path, const std::string& text) {
    if (Quillmar::File::ReplaceData(ToSlashPath(path).c_str(), text)) return InstallerStatus();
    // The detail code lets a caller tell a failed write from other errors without reading the
    // message.
    return InstallerStatus::ErrorWithDetail(
        LocalizeFormat("{CouldntCreateFile%s} (CreateStreamingManifest::WriteManifest)",
                       ToSlashPath(path)),
        {kDetailWriteFailure, {}});
  };
  // Empty functions, not unset members, so these two can be called without a test.
  services.clearManifestCache = [] {};
  services.resetConflicts = [] {};
  services.isRunning = [](const std::string& bundle) {
    // The lookup delivers a process id, which is dropped; the caller learns only yes or no.
    pid_t pid = 0;
    return Quillmar::Process::FindByBundlePath(bundle.c_str(), &pid, false);
  };
  services.launch = [](const std::string& program, const std::string& arguments) {
    pid_t pid = 0;
    return Quillmar::Process::LaunchWithArgumentText(program.c_str(), arguments.c_str(), nullptr,
                                                     0, false, &pid, false);
  };
  services.sleep = [](uint32_t ms) { Quillmar::Thread::Sleep(ms); };
  return services;
}

}  // namespace

TomeServices& GetTomeServices() {
  static TomeServices* const services = new TomeServices(Defaults());
  return *services;
}

// Assigns into the existing table, so references handed out earlier stay valid and see the
// defaults.
void ResetTomeServicesForTesting() { GetTomeServices() = Defaults(); }

}  // namespace Installer
