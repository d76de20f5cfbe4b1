// What the on-demand updater needs of the modules around it: the product it installs or updates,
// the install question/answer form, the components it drives (the installer, the rebase, the old
// updater and the download come from other modules; the patchers are this module's), and a few
// Vedev services.
//
// The products module keeps the real product record (`Vedev::Product`); an adapter over it
// implements IUpdateProduct. Tests implement it directly. Every member of OnDemandServices may be
// left empty; its comment says what the updater does then.
//
// Threads: the product is called from the task thread, the components' threads (the listener
// callbacks) and HTTP workers (GET, POST, DELETE); an implementation locks for itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "agent/download/UpdateComponent.h"
#include "agent/patcher/PatchProduct.h"
#include "agent/patcher/UpdateProgress.h"
#include "agent/products/ProductConfig.h"
#include "agent/products/update/InstallChoices.h"
#include "core/System/Lock/RefCounted.h"
#include "shared/Json/Elements.h"

namespace Downloader {
class Configuration;
}

namespace Vedev {

class DownloadEngine;

// Chooses the pair of bucket bounds for the measured speed from the product configuration's
// threshold records, ordered by falling speed, as the configuration does
// (ProductConfig::GetThresholdPair; its {red, yellow} are the pair, read as unsigned). Answers
// false, leaving `thresholds` alone, when it already starts with that pair; else makes it exactly
// the pair and answers true.
bool ChooseThresholds(std::vector<ProductConfig::Threshold> records, int64_t speed,
                      bool ignoreSpeedTest, std::vector<uint32_t>& thresholds);

// The product record as the updater reads and writes it.
class IUpdateProduct : public Quillmar::Lock::RefCounted, public IProgressProduct {
 public:
  struct State {
    int32_t currentVersion = 0;
    double updateProgress = 0.0;
    double updatePlayableProgress = 0.0;
    bool playable = false;
    bool downloadComplete = false;
    bool patchApplicationComplete = false;
    bool supportsOffline = false;
    bool useOldUpdater = false;
  };

  virtual std::string GetUid() const = 0;
  virtual std::string GetProductCode() const = 0;
  virtual bool IsPatchOnDemand() const = 0;
  virtual bool IsSimpleUpdate() const = 0;
  virtual State GetState() const = 0;
  // "download_complete", "patch_application_complete", "background_download_available".
  virtual void SetStateFlag(const std::string& key, bool value) = 0;
  // "update_progress", "update_playable_progress".
  virtual void SetProgressKey(const std::string& key, double value) = 0;
  // Loads the record from the install answers.
  virtual void Load(const json::Object& answers) = 0;
  // The product's refresh with those steps; 0 or an error code (2220: no remote version).
  virtual int32_t Refresh(int32_t flags) = 0;
  virtual bool InitializeStreaming() = 0;
  virtual bool NeedsRebase() const = 0;
  virtual void RemovePlaceholderArchive() = 0;
  // The streaming storage's clean-up after the components: the placeholder hook when asked,
  // then the shutdown, both only while streaming is initialized.
  virtual void EndStreaming(bool withPlaceholderHook) = 0;
  // A setting of the product configuration ("rebase_work"); false when it has none.
  virtual bool GetConfigSetting(const std::string& name, std::string& value) const = 0;
  virtual std::vector<ProductConfig::Threshold> GetThresholdRecords() const = 0;
  // The lock a game start of the product waits on.
  virtual std::mutex& GetUpdateLock() = 0;
  // Removes one running install operation of the product.
  virtual void EndInstallOperation() = 0;
  // After an install: the uninstall path from the installer, the `/game/<uid>` resource with
  // this product, and `<install_dir>/.agent.db`; false when any of them failed.
  virtual bool RegisterInstalledGame(const std::string& uid) = 0;
  // Sets `baseline` from the configuration's setting for the platform and answers it.
  virtual std::string RefreshBaseline() = 0;
  virtual void RequestFlush() = 0;
  // The product as the patchers see it.
  virtual Scoped<IPatchProduct> GetPatchProduct() = 0;
  // For the download: tags, the priority file, the torrent file (and whether it exists), the
  // install folder and bit 0 of the flag word.
  virtual std::vector<std::string> GetTags() const = 0;
  virtual std::string GetPriorityFilePath() const = 0;
  virtual std::string GetTorrentFilePath() const = 0;
  virtual std::string GetInstallDir() const = 0;
  virtual uint8_t GetAddTorrentOption() const = 0;
};

// The install question/answer form.
class IInstallForm {
 public:
  struct InstallSettings {
    double installSpeed = 0.0;               // "install_progress_speed"
    std::vector<int64_t> installTotals;      // "install_progress_info"
    std::vector<int64_t> downloadTotals;     // "download_progress_info"
  };
  virtual ~IInstallForm() = default;
  // Stores the uid, reads and checks the posted form; true when accepted.
  virtual bool ReadForm(const json::Object& request, const std::string& uid) = 0;
  virtual json::Object WriteForm(const json::Object& request, const json::Object& answers) = 0;
  virtual void WriteResponse(json::Object& reply, const std::string& uid) = 0;
  virtual bool IsFinalized() const = 0;
  virtual InstallSettings GetInstallSettings() const = 0;
  // The answers the installer works from: the data source, the folder, the product's codes.
  virtual InstallChoices GetInstallChoices() const = 0;
};

// The installer component with what the updater reads of it.
struct InstallerLink {
  Scoped<IUpdateComponent> component;
  std::function<int64_t()> bytesWritten;  // may be empty
};

// The old updater with its wake-up.
struct OldUpdaterLink {
  Scoped<IUpdateComponent> component;
  std::function<void()> wake;  // may be empty
};

// The download component with its status handler's piece listeners, flag and status.
struct DownloadLink {
  Scoped<IUpdateComponent> component;
  std::function<void(PieceListener*)> addPieceListener;
  std::function<void(PieceListener*)> removePieceListener;
  std::function<bool()> statusFlag;                  // empty: false
  std::function<void(json::Object&)> writeStatus;    // empty: nothing written
};

struct OnDemandServices {
  // The download engine, null when there is none. Empty: DownloadEngine::Get().
  std::function<Scoped<DownloadEngine>()> getEngine;
  // A new install form. Empty: installs are refused (400).
  std::function<std::unique_ptr<IInstallForm>()> makeForm;
  // A new product record for the uid of an install. Empty: installs are refused (400).
  std::function<Scoped<IUpdateProduct>(const std::string& uid)> makeProduct;
  // The installer for the product and form, reporting its data download's rate and its bytes
  // arrived and in all through the two callbacks. Empty or a null component: the install fails.
  std::function<InstallerLink(const Scoped<IUpdateProduct>& product, IInstallForm& form,
                              std::function<void(int32_t)> onRate,
                              std::function<void(int64_t done, int64_t total)> onAmounts)>
      makeInstaller;
  std::function<Scoped<IUpdateComponent>(const Scoped<IUpdateProduct>& product)> makeRebase;
  std::function<OldUpdaterLink(const Scoped<IUpdateProduct>& product)> makeOldUpdater;
  // The download of the product's torrent into its install folder on the configuration (null
  // without an engine). Empty: the download cannot be made (2151).
  std::function<DownloadLink(const Scoped<IUpdateProduct>& product,
                             const Scoped<::Downloader::Configuration>& configuration,
                             int64_t speedEstimate)>
      makeDownloader;
  // The streaming transport's rate and bytes received. Empty: both 0.
  std::function<std::pair<int64_t, int64_t>()> streamingCounters;
  // The Vedev's volume has less than 100,000,000 bytes free. Empty: the Vedev's own check.
  std::function<bool()> isDiskSpaceLow;
};

}  // namespace Vedev
