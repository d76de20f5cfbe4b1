// The update components that apply data with the installer engine, steps of an update chain
// (agent/download/UpdateComponent.h) that the on-demand updater creates, listens to and starts:
//
// - Updater ("ZirazUderuro"): applies the one update archive of the product's "Updates" folder
//   that comes next (UpdateArchiveFinder) once its starter wakes it, then checks that the
//   product reached the build it had when the component was made.
// - Installer ("ZedorUruzuvuva"): installs a product from its install data set (a folder or a
//   file), first downloading it by torrent into a temporary folder when the install choices name
//   a torrent; reports download and install as one growing amount.
// - Rebase ("ZirazUderuro"): downloads the baseline archive the configuration names into the
//   "Updates" folder and applies it; then the product's download and patch flags are cleared.
//
// Every notification carries the component's source (SetSource). A component ends with
// OnComplete or OnError, or without a word when it was cancelled. A cancel or the destructor
// stops the installer engine only while this component's own run is under way, so that it never
// stops another component's installation.
//
// Threads: the work on the component's thread; Wake, Cancel and the destructor from the
// starter's threads; the installer engine calls the progress and impediment handlers on its own
// threads (the listener registry serialises the notifications).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "agent/download/DownloaderObjects.h"
#include "agent/download/UpdateComponent.h"
#include "agent/products/update/InstallChoices.h"
#include "agent/service/base/Scoped.h"

namespace Vedev {

class Product;

// A component that reports to UpdateListeners and runs the installer engine.
class InstallingComponent : public IUpdateComponent, public ListenerRegistry<UpdateListener> {
 public:
  explicit InstallingComponent(const char* name) : IUpdateComponent(name) {}

  void AddListener(UpdateListener* listener) override { Add(listener); }
  void RemoveListener(UpdateListener* listener) override { Remove(listener); }
  void OnCancel() override;

 protected:
  void NotifyInitialized(const std::vector<int64_t>& sizes, double speed);
  void NotifyProgress(int64_t amount);
  void NotifyImpediment(int32_t code);
  void NotifyError(int32_t code);
  // The error with why, in words for the status ("error_message").
  void NotifyError(int32_t code, const std::string& text);
  void NotifyComplete();
  // Prepares and runs the installer engine; progress fractions go to `progress`, impediments to
  // the listeners. The answer of the run (0 done, 1 failed, 2 stopped).
  int32_t RunInstaller(const std::string& productType, const std::vector<std::string>& extras,
                       const std::vector<std::pair<int, std::string>>& slots,
                       std::function<void(double)> progress);
  // An archive run of the updater and the rebase: progress as `total` times the fraction; a
  // failed run is error 2600 (stage 4 to the status tracker, `failedLine` to the error log). True
  // when the run was done; a stopped run answers false without a word.
  bool ApplyArchive(const std::string& productType,
                    const std::vector<std::pair<int, std::string>>& slots,
                    const std::atomic<int64_t>& total, const char* failedLine);
  // Stops this component's run, if one is under way.
  void StopOwnRun();
  bool IsStopping() const { return m_stop.load(); }
  // Set by a cancel: the stop flag of the component's downloads.
  const std::atomic<bool>* StopFlag() const { return &m_stop; }

 private:
  std::atomic<bool> m_stop{false};
  std::mutex m_runMutex;
  bool m_running = false;  // this component's installer run is under way; guarded by m_runMutex
};

class Updater final : public InstallingComponent {
 public:
  explicit Updater(Scoped<Product> product);
  ~Updater() override;

  uint32_t Work() override;
  void OnCancel() override;
  // Lets the waiting apply step go on.
  void Wake();
  int32_t GetTargetBuild() const { return m_targetBuild; }

 private:
  bool Apply();
  bool WaitForWake();

  Scoped<Product> m_product;
  const int32_t m_targetBuild;
  std::atomic<int64_t> m_total{0};
  std::mutex m_wakeMutex;
  std::condition_variable m_wakeChanged;
  bool m_woken = false;  // guarded by m_wakeMutex
};

class Installer final : public InstallingComponent {
 public:
  Installer(Scoped<Product> product, InstallChoices choices);
  ~Installer() override;

  // Set by the starter before Start; called during a data download.
  void SetDownloadRateObserver(std::function<void(int32_t)> observer) {
    m_rateObserver = std::move(observer);
  }
  // The download's own figures: bytes arrived and bytes it holds in all (0 until known).
  void SetAmountsObserver(std::function<void(int64_t done, int64_t total)> observer) {
    m_amountsObserver = std::move(observer);
  }
  uint32_t Work() override;
  void OnCancel() override;
  // The amount the installation counts to: the announced install size, and once a data download
  // knows its size, the torrent file and the data before it.
  int64_t GetTotal() const { return m_total.load(); }
  // The installer engine's count of bytes written by the running installation.
  static int64_t GetTotalBytesWritten();

 private:
  int32_t DownloadData();
  int32_t Install();
  void OnInstallProgress(double fraction);
  // Notifies the amount, never below one notified before.
  void ReportAmount(int64_t amount);

  Scoped<Product> m_product;
  const InstallChoices m_choices;
  std::function<void(int32_t)> m_rateObserver;
  std::function<void(int64_t, int64_t)> m_amountsObserver;
  std::atomic<int64_t> m_total{1000000};
  int64_t m_installWork = 1000000;  // the announced install size (the default without one)
  std::atomic<int64_t> m_base{0};
  std::atomic<int64_t> m_reported{0};  // the highest amount notified
  std::string m_downloadedFolder;  // the temporary folder of the data download
  std::string m_errorText;         // why the work failed, in words, when it says (its thread)
  bool m_downloadedData = false;   // the data download finished into it
  std::recursive_mutex m_mutex;
  Scoped<DownloaderObj> m_downloader;  // guarded by m_mutex
};

// The placeholder archive of the product: its data folder joined with "placeholderArchive.temp".
std::string GetPlaceholderArchivePath(const Product& product);

class Rebase final : public InstallingComponent {
 public:
  explicit Rebase(Scoped<Product> product);
  ~Rebase() override;

  uint32_t Work() override;
  void OnCancel() override;

 private:
  bool Step();

  Scoped<Product> m_product;
  std::atomic<int64_t> m_total{0};
  std::atomic<bool> m_stopFlag{false};  // also the stop flag of the archive download
};

}  // namespace Vedev
