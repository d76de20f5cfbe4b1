// The simple updater: the update task of targets patched as one piece by a single installer run
// (the Vedev itself, the Launcher — update method "client update" — and "simple update"
// products).
//
// One pass asks the target's SimpleRemoteVersioner for the newest build. When the local build is
// older it downloads a patch published as a torrent — the incremental patch when the service
// offers one from exactly the local build, else (and after a failed incremental attempt) the
// full patch — into a fresh temporary folder, and runs the installer engine with the product
// type "simple_patch" on it. The torrent file is checked against the MD5 in its URL and the
// patch data piece by piece by the downloader; the installer runs only on a patch whose every
// byte arrived, so a cut or damaged download never replaces anything. The Vedev's own update
// also refuses a patch whose torrent URL names no MD5 (or an all-zero one), before downloading
// it. Every attempt removes its downloaded files.
//
// A product update is one pass, run as a serialised task behind /update/<uid>. The Vedev's own
// update (CreateAgentSelfUpdater) runs a pass at once and then every hour under the concurrency
// guard; once a pass applied a patch it sets the relaunch (the bundle, "--switcher<channel>")
// and the exit flag, and ends.
//
// States: 1000 created, 1007 asking the service, 1001 downloading, 1003 applying, 1004 up to
// date (also between the Vedev's passes), 1006 the Vedev applied its update and ends, 1100 the
// download is held up (800-809), 1200 failed (with "error"), 1202 cancelled.
//
// Threads: the pass runs on the task's thread; Cancel and GetStatus come from request threads.
// A mutex guards the current downloader; the states and flags are atomic.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "agent/download/DownloaderObjects.h"
#include "agent/service/base/Scoped.h"
#include "agent/service/tasks/AsyncHandler.h"
#include "shared/Version/Version.h"

namespace Vedev {

class Product;
class SimpleRemoteVersioner;

// The update states of the simple updater (and the repair).
inline constexpr int32_t kUpdateIdle = 1000;
inline constexpr int32_t kUpdateDownloading = 1001;
inline constexpr int32_t kUpdateApplying = 1003;
inline constexpr int32_t kUpdateComplete = 1004;
inline constexpr int32_t kUpdateRelaunching = 1006;
inline constexpr int32_t kUpdateChecking = 1007;
inline constexpr int32_t kUpdateHeldUp = 1100;
inline constexpr int32_t kUpdateFailed = 1200;
inline constexpr int32_t kUpdateCancelled = 1202;

// Waits of the updater, shortened by tests.
struct SimpleUpdaterTiming {
  uint32_t pollMs = 200;           // between looks at a running download
  uint32_t passPauseMs = 3600000;  // between the Vedev's passes
};
void SetSimpleUpdaterTimingForTesting(SimpleUpdaterTiming timing);
SimpleUpdaterTiming GetSimpleUpdaterTiming();
// The environment variable that shortens the pause between the Vedev's passes (milliseconds, 1
// to passPauseMs; anything else is ignored). Tests of the running program use it to see a
// second pass; it can only shorten the wait, never lengthen it.
inline constexpr const char* kPassPauseVariable = "VEDEV_UPDATE_PASS_PAUSE_MS";

// The updater of one target. The concrete kinds say where the local version lies, where the
// patch goes and how the remote version is asked for.
class UpdaterImpl {
 public:
  UpdaterImpl();
  virtual ~UpdaterImpl();

  virtual bool IsSerialized() const { return true; }
  // Cancels the pass: signals the wait, stops the current download.
  void Cancel();
  // One pass (the Vedev's kind: its hourly loop).
  virtual void Run();
  void WriteStatus(json::Object& result);

  int32_t GetState() const { return m_state.load(); }
  int32_t GetError() const { return m_error.load(); }
  bool IsUpdateApplied() const { return m_updateApplied.load(); }

 protected:
  virtual void MarkPlayable() {}
  virtual void MarkPatched() {}
  // Loads the downloader's settings from `url` below the mirrors; true on success.
  virtual bool LoadDownloadConfig(const std::string& url, const std::string& mirrors) {
    return true;
  }
  virtual std::string GetVersionPath() = 0;
  virtual std::string GetTargetFolder() = 0;
  virtual std::string GetUninstallPath() { return std::string(); }
  // Whether a patch needs an MD5 in its torrent URL: without one nothing vouches for the torrent,
  // and so for the code the installer would run, and the patch is refused before its download.
  virtual bool RequiresPatchDigest() const { return false; }
  virtual SimpleRemoteVersioner* GetVersioner() = 0;
  // Asks for the remote version (state 1007); false with the error set when it failed.
  virtual bool FetchRemoteVersion() = 0;
  // Where the free space is looked at for the low-disk code 2101.
  virtual bool IsDiskLow();

  // One pass: remote version, then the update when the local build is older.
  void CheckAndUpdate();
  void RunOnce();
  bool IsUpToDate();
  bool IsCritical();
  bool ReadLocalVersion();
  bool UpdateFromServer();
  bool ApplyPatch(bool incremental);
  bool DownloadPatch(const std::string& torrentUrl, const std::string& torrentPath,
                     const std::string& folder, const std::string& patchPath);
  bool ApplySimplePatch(const std::string& patchPath, bool incremental);
  void SetErrorWithStage(int32_t code);
  // Waits up to `ms` for the cancel; true when cancelled.
  bool WaitForCancel(uint32_t ms);
  void DropDownloader();

  std::atomic<int32_t> m_state{kUpdateIdle};
  std::atomic<int32_t> m_error{0};
  std::atomic<bool> m_updateApplied{false};
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_cancelled{false};
  std::atomic<bool> m_critical{false};  // IsCritical after the last look at the versions
  Version::Quad m_localVersion;
  const Scoped<StatusInfo> m_status;  // made with the object; every download reports into it

 private:
  std::mutex m_mutex;
  std::condition_variable m_cancelSignal;
  bool m_cancelSignalled = false;     // guarded by m_mutex
  Scoped<DownloaderObj> m_downloader;  // guarded by m_mutex
};

// The names of a patch downloaded through `torrentPath`: with an MD5 in the path, the path cut
// after its last ".kvx"; else the path without its last ".torrent". "" when neither is there.
std::string MakePatchFileName(const std::string& torrentPath);

class SimpleUpdater : public IAsyncHandler {
 public:
  SimpleUpdater(std::unique_ptr<UpdaterImpl> impl, const std::string& name);
  ~SimpleUpdater() override;

  uint32_t Work() override;
  void OnCancel() override;
  int32_t GetStatus(json::Object& result) override;
  const char* GetType() override { return "simple_update"; }

  UpdaterImpl& Impl() { return *m_impl; }

 private:
  std::unique_ptr<UpdaterImpl> m_impl;
};

// A simple updater for a "simple update" product, the Launcher's for a "client update" one, null
// for other methods. Named "Update <product code>".
Scoped<IAsyncHandler> CreateSimpleUpdater(const Scoped<Product>& product);

// Where the Vedev's own update reads its version and writes its patch (defaults: the running
// bundle's folder followed by "Vedev.app", the base folder).
struct SelfUpdatePaths {
  std::string versionPath;
  std::string targetFolder;
};
// The Vedev's own update, not started: versions from `patchUrl` for the channel's program code,
// relaunch of `bundlePath` with "--switcher<channel>" ("retail" for none).
Scoped<IAsyncHandler> CreateAgentSelfUpdater(const std::string& patchUrl,
                                             const std::string& bundlePath,
                                             const std::string& channel,
                                             SelfUpdatePaths paths = {});
// "retail" Daza, "beta" VarU, "ptr" VidA, anything else RuzA (ignoring case).
const char* GetAgentProgramCode(const std::string& channel);

}  // namespace Vedev
