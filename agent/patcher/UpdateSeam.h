// What the patcher needs of the update-component vocabulary of the download engine: the update
// listener it reports to, the piece listener through which the download feeds it, the counted
// piece priority table, the listener registry and the update-component base.
//
// The download engine defines these types for every update component of a chain. Until that
// module is in the tree, the patcher declares the same shapes here, in a namespace of its own;
// once it is, this header shrinks to using-declarations of the engine's types and nothing else in
// agent/patcher changes. Keep each declaration the same as the engine's.
//
// Threads and ownership as there: a component calls its update listeners from its own thread, the
// download calls its piece listeners from the engine's threads; registries do not own their
// listeners; Notify holds the registry's recursive mutex for all its calls, so notifications from
// two threads never interleave.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/download/PriorityInfo.h"
#include "agent/download/Torrent.h"
#include "agent/service/base/Scoped.h"
#include "agent/service/tasks/AsyncTask.h"
#include "core/System/Lock/RefCounted.h"

namespace Vedev::PatcherSeam {

// The source numbers of the reporters of an update chain.
inline constexpr int32_t kSourceInstaller = 1;
inline constexpr int32_t kSourceUpdater = 2;  // also the loose-file patcher
inline constexpr int32_t kSourceDownloader = 3;
inline constexpr int32_t kSourcePatcher = 4;

class UpdateListener {
 public:
  virtual ~UpdateListener() = default;
  virtual void OnError(int32_t source, int32_t code) = 0;
  // 0 clears the impediment.
  virtual void OnImpediment(int32_t source, int32_t code) = 0;
  virtual void OnProgress(int32_t source, int32_t section, int64_t amount) = 0;
  // The totals of all sections, and the expected speed in units per second.
  virtual void OnInitialized(int32_t source, const std::vector<int64_t>& totals,
                             double speed) = 0;
  virtual void OnSectionComplete(int32_t source, int32_t section) = 0;
  virtual void OnComplete(int32_t source) = 0;
};

// A torrent's piece priority table: one entry per piece, (level << 1) | present.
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
  // The torrent's file list and its piece length.
  virtual void OnFilesReady(const std::vector<Shared::BitTorrent::FileInfo>& files,
                            int32_t pieceLength) = 0;
  virtual void OnPriorityInfo(Scoped<PriorityInfo> info) = 0;
  virtual void OnDownloadRate(int32_t bytesPerSecond) = 0;
  virtual void OnCheckingStarted() = 0;
  virtual void OnDownloadFinished() = 0;
};

template <class T>
class ListenerRegistry {
 public:
  virtual ~ListenerRegistry() = default;

  void Add(T* listener) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_listeners.push_back(listener);
    OnListenerAdded(listener);
  }
  void Remove(T* listener) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::erase(m_listeners, listener);
  }
  virtual void Notify(const std::function<void(T*)>& call) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::function<void(T*)> copy = call;
    for (T* listener : m_listeners) copy(listener);
  }

 protected:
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
  virtual void SetThresholds(const std::vector<int32_t>& thresholds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_thresholds = thresholds;
    m_hasThresholds = true;
  }
  virtual void SetSource(int32_t source) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_source = source;
  }

  int32_t GetSource() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_source;
  }
  bool HasThresholds() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hasThresholds;
  }
  std::vector<int32_t> GetThresholds() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_thresholds;
  }

 private:
  mutable std::mutex m_mutex;
  int32_t m_source = 0;               // guarded by m_mutex
  bool m_hasThresholds = false;       // guarded by m_mutex
  std::vector<int32_t> m_thresholds;  // guarded by m_mutex
};

}  // namespace Vedev::PatcherSeam
