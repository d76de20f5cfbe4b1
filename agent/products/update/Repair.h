// The repair of an installed game (the task behind /repair/<uid>): the download engine checks
// every file of the product's torrent in full while the patcher works out what it still has to
// apply; from the section sizes both report the product is marked as missing downloads or
// patches, or as not playable, and both are cancelled once they have reported. A product still
// playable afterwards, on the current updater, then has its loose files patched.
//
// States: 1000 created, 1007 starting (refresh, streaming), 1001 checking, 1003 patching loose
// files, 1004 done, 1200 failed (1100 shown for the codes 800 to 809). Errors: 2231 the
// streaming storage does not open, 2151 a component did not start, or a component's own code
// (an impediment too: the repair ends at once).
//
// The patchers come from the patcher module through RepairParts; the check is a downloader
// component unless the parts make another.
//
// Threads: the work on the task's thread "VaravAvuviz" (serialised with the other serialised
// tasks); the listener calls on the components' threads; status and cancel from request threads.
// A recursive mutex guards the two component references.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>

#include "agent/download/DownloaderObjects.h"
#include "agent/download/StatusHandler.h"
#include "agent/download/UpdateComponent.h"
#include "agent/service/base/Scoped.h"
#include "agent/service/tasks/AsyncHandler.h"

namespace Vedev {

class Product;

// The status handler of the check download: the handler's news (its sections are the bytes the
// check found missing), and the checking progress (0 to 1) to the callback while the torrent
// checks its files.
class ValidationStatusInfo : public DownloaderComponent::StatusHandler {
 public:
  void SetProgressCallback(std::function<void(float)> callback) {
    m_progressCallback = std::move(callback);
  }
  void OnStatusUpdate(const Shared::BitTorrent::TorrentStatus& status) override;

 private:
  std::function<void(float)> m_progressCallback;
};

// What the repair needs of other modules. Each may be left empty; its comment says what happens.
struct RepairParts {
  // The patcher of the product's archives (a PieceListener too, so that it hears of verified
  // pieces). Empty: the repair cannot start (2151).
  std::function<Scoped<IUpdateComponent>(const Scoped<Product>& product)> makePatcher;
  // The loose-file patcher; `unplayable` is its callback. Empty: the loose-file step fails (2151).
  std::function<Scoped<IUpdateComponent>(const Scoped<Product>& product,
                                         std::function<void()> unplayable)>
      makeLooseFilePatcher;
  // The full check of the product's files. Empty: a downloader component for the product's
  // torrent with a ValidationStatusInfo.
  std::function<Scoped<IUpdateComponent>(const Scoped<Product>& product,
                                         Scoped<ValidationStatusInfo> status)>
      makeCheck;
  // Opens and closes the streaming storage. Empty: the product's InitializeStreaming and the
  // streaming layer's shutdown.
  std::function<bool(Product& product)> startStreaming;
  std::function<void()> stopStreaming;
};
void SetRepairParts(RepairParts parts);

class HDFileRepairOnDemand : public IAsyncHandler, public UpdateListener {
 public:
  explicit HDFileRepairOnDemand(Scoped<Product> product);
  ~HDFileRepairOnDemand() override;

  uint32_t Work() override;
  void OnCancel() override;
  int32_t GetStatus(json::Object& result) override;
  const char* GetType() override { return "hdfile_repairondemand"; }

  // The checking progress p (0 to 1), mapped by the state.
  void SetCheckProgress(float p);

  void OnError(int32_t source, int32_t code) override;
  void OnImpediment(int32_t source, int32_t code) override;
  void OnProgress(int32_t source, int32_t section, int64_t amount) override;
  void OnInitialized(int32_t source, const std::vector<int64_t>& sizes, double speed) override;
  void OnSectionComplete(int32_t, int32_t) override {}
  void OnComplete(int32_t source) override;

 private:
  enum Flags : uint32_t { kLooseDone = 4, kDownloadChecked = 8, kPatchChecked = 16 };
  bool RunRepair();
  double Mapped(double p) const;
  void SetFlag(uint32_t flag);
  // A component awaited by WaitFor and the flag that its report sets.
  struct Awaited {
    IUpdateComponent* component;
    uint32_t flag;
  };
  // Waits in steps of 200 ms until cancelled or every bit of `flags` is set. False (error 2151)
  // when a component of `awaited` ended without its report: nothing would ever set its flag.
  bool WaitFor(uint32_t flags, std::initializer_list<Awaited> awaited);
  void Drop();

  const Scoped<Product> m_product;
  std::atomic<int32_t> m_state{1000};
  std::atomic<int32_t> m_error{0};
  std::atomic<double> m_progress{0.0};
  std::atomic<int64_t> m_patchTotal{0};
  std::mutex m_wakeMutex;
  std::condition_variable m_wake;
  uint32_t m_flags = 0;  // guarded by m_wakeMutex
  std::recursive_mutex m_mutex;
  Scoped<IUpdateComponent> m_downloader;  // guarded by m_mutex
  Scoped<IUpdateComponent> m_patcher;     // guarded by m_mutex
};

// The repair task of a product (ProductServices::makeRepairHandler).
Scoped<IAsyncHandler> MakeRepairHandler(const Scoped<Product>& product);

}  // namespace Vedev
