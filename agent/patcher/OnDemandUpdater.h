// The task handler of an install (`/install/<uid>`) and of the update of a "patch on demand"
// product (`/update/<uid>`): it drives up to four update components, one per source (1 the
// installer or rebase, 2 the old updater or the loose-file patcher, 3 the download, 4 the
// patcher), decides when the game is playable and when the task is complete, follows a newly
// released version and a changed download speed, and reports the task's progress (GET).
//
//   Scoped<OnDemandUpdater> install = MakeScoped<OnDemandUpdater>(uid, services);
//   install->HandlePost(form, reply);     // until the form is finalized (200; 201 before)
//   install->Start();                     // by the task resource, once ReadyToStart
//
//   Scoped<OnDemandUpdater> update = MakeScoped<OnDemandUpdater>(product, services);
//   update->Start();
//
// The work runs in phases: 0 prepare (the installer or rebase announced and started), 1 wait for
// it, 2 create the other components, 3 wait until each announced its work, 4 run until all
// complete (a new version starts again at 0, a changed speed recalibrates), 5 complete, 7 failed
// or stopped; 6 means the product was already complete.
//
// Threads: Work and its phases on the task's thread; the listener operations on the components'
// threads; GetStatus, HandlePost (only before the start), WriteDownloadStatus and DELETE on HTTP
// workers. The status lock (in UpdateProgress) guards the snapshot, the component lock the
// component map, the operation lock the end of the install operation; none is held while
// another is taken, and components are stopped, waited for and released outside the component
// lock (their threads may be waiting for it in OnError).
//
// Failures: every component error ends the run in phase 7 with the code kept for GET (2101 when
// the Vedev's volume is nearly full); a component that cannot be made or started gives 2151;
// streaming that cannot start 2231; a failed registration of an installed game 2420. The
// components are always released when the run ends.
#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/download/UpdateComponent.h"
#include "agent/patcher/OnDemandServices.h"
#include "agent/patcher/Patcher.h"
#include "agent/patcher/UpdateProgress.h"
#include "agent/service/tasks/AsyncHandler.h"

namespace Vedev {

// The kinds of task.
enum class UpdateMode : uint32_t {
  kUnknown = 0,       // an install before its first POST, or an update of another method
  kInstall = 1,       // installer only
  kSimpleUpdate = 2,  // update of a "simple update" product
  kStreamedInstall = 3,
  kStreamedUpdate = 4,
};

class OnDemandUpdater : public IAsyncHandler {
 public:
  // An install task for the uid; its product is made by the first POST.
  OnDemandUpdater(const std::string& uid, OnDemandServices services);
  // An update task of the product.
  OnDemandUpdater(Scoped<IUpdateProduct> product, OnDemandServices services);
  // Cancels, waits for the thread, then releases the components and the product.
  ~OnDemandUpdater() override;

  uint32_t Work() override;
  void OnCancel() override;

  int32_t GetStatus(json::Object& reply) override;
  int32_t HandlePost(const json::Object& request, json::Object& reply) override;
  bool ReadyToStart(json::Object& reply) override;
  void WriteConfig(const char* name, json::Object& object) override;
  const char* GetType() override;
  // The download component's status for `/download`; nothing without one.
  void WriteDownloadStatus(json::Object& object);

  // The install folder of the task's product; "" before an install's first POST made it.
  std::string GetInstallDir() const;
  // The folder of the install data set the install's form names (its "tome_dir", else the folder
  // that holds its "tome_path"); "" when it names none, or only a torrent.
  std::string GetInstallMedia() const;

  UpdateMode GetMode() const;
  int32_t GetPhase() const;
  StatusSnapshot GetSnapshot() const;

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace Vedev
