// The vocabulary of the Vedev's long-running jobs: update components, the two listener
// interfaces through which they report, the listener registries, and the counted holder of a
// torrent's piece priority table.
//
// An update component (a step of an update chain: the downloader component, the updater, the
// installer, the rebase, the patchers) is a task (agent/service/tasks) that a starter configures
// and starts:
//
//   component->AddListener(&listener);
//   component->SetSource(Vedev::kSourceDownloader);
//   component->SetThresholds({first, second});   // when the starter has thresholds
//   component->Start();
//   ...
//   component->Cancel(); component->Join();       // when it must stop early
//   component->RemoveListener(&listener);         // before the listener goes
//
// From then on the component calls the listener from its own thread (for downloads, from the
// torrent downloader's worker thread) until it completes or fails. Every UpdateListener call
// carries the component's source id, so one listener can serve a whole chain.
//
// ListenerRegistry<T>: the list of listeners of one kind, in registration order, not owned.
// Notify holds the registry's recursive mutex for all its calls: notifications from two threads
// never interleave, and Add or Remove waits for a running notification. A listener must not Add
// or Remove on the registry that is notifying it. A sender takes its own mutex first and the
// registry's second.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/download/Torrent.h"
#include "agent/download/storage/PriorityInfo.h"
#include "agent/service/base/Scoped.h"
#include "agent/service/tasks/AsyncTask.h"
#include "core/System/Lock/RefCounted.h"

namespace Vedev {

// The source ids of the reporters.
inline constexpr int32_t kSourceInstaller = 1;   // the installer and rebase components
inline constexpr int32_t kSourceUpdater = 2;     // the updater; repair's loose-file patcher
inline constexpr int32_t kSourceDownloader = 3;  // the downloader component
inline constexpr int32_t kSourcePatcher = 4;

class UpdateListener {
 public:
  virtual ~UpdateListener() = default;
  // The reporter failed (downloads: 2210, 2212, 2213).
  virtual void OnError(int32_t source, int32_t code) = 0;
  // The same, with the reporter's own words for why (install data that stopped arriving); a
  // listener that has no use for the text takes the code alone.
  virtual void OnErrorText(int32_t source, int32_t code, const std::string& text) {
    static_cast<void>(text);
    OnError(source, code);
  }
  // Held up by a condition that may clear (downloads: 801 disk full, 803 no network); 0 reports
  // that it has cleared.
  virtual void OnImpediment(int32_t source, int32_t code) = 0;
  // Progress within a section (for downloads: a priority bucket, 0 the most urgent; bytes done).
  virtual void OnProgress(int32_t source, int32_t section, int64_t amount) = 0;
  // The sizes of all sections, sent whenever they are (re)computed, and the expected speed in
  // units per second (0: none).
  virtual void OnInitialized(int32_t source, const std::vector<int64_t>& thresholds,
                             double speed) = 0;
  virtual void OnSectionComplete(int32_t source, int32_t section) = 0;
  virtual void OnComplete(int32_t source) = 0;
};

// A torrent's piece priority table, counted, handed to piece listeners.
class PriorityInfo : public Quillmar::Lock::RefCounted {
 public:
  explicit PriorityInfo(std::unique_ptr<Shared::BitTorrent::PieceLevelInfo> table)
      : m_table(std::move(table)) {}
  // Null when the engine gave none.
  const Shared::BitTorrent::PieceLevelInfo* Table() const { return m_table.get(); }

 private:
  std::unique_ptr<Shared::BitTorrent::PieceLevelInfo> m_table;
};

class PieceListener {
 public:
  virtual ~PieceListener() = default;
  // A piece downloaded and verified (piece, false); once the torrent finished (0, true).
  virtual void OnPieceFinished(int32_t piece, bool all) = 0;
  // The torrent's file list, and the torrent's piece length (-1 without metadata).
  virtual void OnFilesReady(const std::vector<Shared::BitTorrent::FileInfo>& files,
                            int32_t pieceLength) = 0;
  virtual void OnPriorityInfo(Scoped<PriorityInfo> info) = 0;
  // After every status update: the current download rate in bytes per second.
  virtual void OnDownloadRate(int32_t bytesPerSecond) = 0;
  virtual void OnCheckingStarted() = 0;
  virtual void OnDownloadFinished() = 0;
};

template <class T>
class ListenerRegistry {
 public:
  virtual ~ListenerRegistry() = default;

  // Appends the listener (twice added, twice called), then OnListenerAdded with it.
  void Add(T* listener) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_listeners.push_back(listener);
    OnListenerAdded(listener);
  }
  // Takes every entry of the listener out; the others keep their order.
  void Remove(T* listener) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::erase(m_listeners, listener);
  }
  // Calls `call` (its arguments bound by the sender) on every listener in registration order.
  virtual void Notify(const std::function<void(T*)>& call) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::function<void(T*)> copy = call;
    for (T* listener : m_listeners) copy(listener);
  }

 protected:
  // Brings a new listener up to date; runs under the registry's mutex. Nothing by default.
  virtual void OnListenerAdded(T* listener) {}

 private:
  std::recursive_mutex m_mutex;
  std::vector<T*> m_listeners;  // guarded by m_mutex
};

class IUpdateComponent : public IAsyncTask {
 public:
  explicit IUpdateComponent(const char* name) : IAsyncTask(name) {}

  virtual void AddListener(UpdateListener* listener) = 0;
  virtual void RemoveListener(UpdateListener* listener) = 0;
  // Keeps a copy of the thresholds the starter hands down.
  virtual void SetThresholds(const std::vector<int32_t>& thresholds);
  virtual void SetSource(int32_t source);

  int32_t GetSource() const;
  bool HasThresholds() const;
  std::vector<int32_t> GetThresholds() const;

 private:
  mutable std::mutex m_mutex;
  int32_t m_source = 0;              // guarded by m_mutex
  bool m_hasThresholds = false;      // guarded by m_mutex
  std::vector<int32_t> m_thresholds;  // guarded by m_mutex
};

}  // namespace Vedev
