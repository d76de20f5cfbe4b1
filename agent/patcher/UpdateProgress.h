// The progress of an install or update task run by the on-demand updater: what its components
// announce (OnInitialized) and report (OnProgress, OnSectionComplete), weighted by their speeds,
// turned into overall progress, progress towards a playable game and the estimated seconds to
// both, and the status JSON of a GET on `/install/<uid>` or `/update/<uid>`.
//
// Work is kept per section (0 the data needed to play, then 1 and 2) and per source (1 the
// installer or rebase, 2 the old updater or the loose-file patcher, 3 the download, 4 the
// patcher). A source's weight is 1 / its announced speed (seconds per unit), 0 for speed 0: such
// a source moves no progress. A section is finished for playing when sources 2, 3 and 4 have all
// finished it.
//
//   UpdateProgress progress(product);        // product: played flag and the stored progress
//   progress.SetPhase(3);
//   progress.OnInitialized(3, {100, 50}, 10.0);
//   progress.ComputeThresholds();            // once every component announced its work
//   progress.OnProgress(3, 0, 40);
//   progress.WriteStatusJson(reply);
//
// Threads: the components call the listener operations from their threads, the task thread the
// rest, HTTP workers WriteStatusJson. One mutex (the status lock) guards the snapshot, the tables,
// the bits and the weights; the product is called outside it.
#pragma once

#include <bitset>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "shared/Json/Elements.h"

namespace Vedev {

// What the progress needs of the product being updated.
class IProgressProduct {
 public:
  virtual ~IProgressProduct() = default;
  virtual bool IsPlayable() const = 0;
  // False also clears download_complete and patch_application_complete; true sets ever_playable.
  virtual void SetPlayable(bool playable) = 0;
  // update_progress and update_playable_progress.
  virtual void StoreProgress(double progress, double playableProgress) = 0;
};

// The task states of the status JSON.
inline constexpr int32_t kTaskStateStarted = 1000;
inline constexpr int32_t kTaskStateFirstComponent = 1002;
inline constexpr int32_t kTaskStateComponents = 1003;
inline constexpr int32_t kTaskStateComplete = 1004;
inline constexpr int32_t kTaskStateRefreshing = 1007;
inline constexpr int32_t kTaskStateImpeded = 1100;
inline constexpr int32_t kTaskStateError = 1200;
inline constexpr int32_t kTaskStateEnded = 1202;

struct StatusSnapshot {
  bool playable = false;
  double progress = 0.0;
  double playableProgress = 0.0;
  int32_t timePlayable = 0;
  int32_t timeComplete = 0;
  std::vector<double> progressThresholds;
  int64_t downloadRate = 0;
  int64_t downloadRemaining = 0;
  int64_t streamedBytes = 0;
  int64_t writtenBytes = 0;
  std::vector<int64_t> downloadTotal, downloadCurrent;
  std::vector<int32_t> updateTotal, updateCurrent;
  int32_t error = 0;
  std::string errorMessage;
  int32_t state = kTaskStateStarted;
  bool impeded = false;
  bool patchApplicationComplete = false;
  bool downloadComplete = false;
  bool backgroundDownloadAvailable = false;
  bool needsRebase = false;
  std::string baseline;

  // Everything to zero or empty except the baseline; state 1000.
  void Reset();
};

class UpdateProgress {
 public:
  static constexpr int32_t kSources = 5;
  static constexpr int32_t kSections = 3;
  // Recomputation from reports runs at most this often.
  static constexpr int64_t kRecomputeIntervalNs = 200000000;

  // The product is not owned and must outlive this object.
  explicit UpdateProgress(IProgressProduct& product) : m_product(product) {}

  // The updater's phase: no recomputation in phases 0, 2 and 3; the playable shortcut only above
  // 3; progress exactly 1 in phase 5.
  void SetPhase(int32_t phase);
  int32_t GetPhase() const;

  // ---- What the components announce and report ----
  void OnInitialized(int32_t source, const std::vector<int64_t>& totals, double speed);
  void OnProgress(int32_t source, int32_t section, int64_t value);
  // Sets the section bit; answers whether sources 2, 3 and 4 have now all finished section 0
  // (the game became playable). The caller then calls FinishSection outside phase 3.
  bool MarkSectionComplete(int32_t source, int32_t section);
  // The progress part of a finished section (current = totals, the tables, the throttled
  // recompute).
  void FinishSection(int32_t source, int32_t section);

  // ---- Called once all components are initialized ----
  void ComputeThresholds();
  void FillCompletedSections();
  void RecomputeProgress();

  // ---- Bits ----
  bool IsSectionComplete(int32_t section) const;  // sources 2, 3 and 4
  bool HasSectionBit(int32_t source, int32_t section) const;
  bool IsInitialized(int32_t source) const;
  void SetInitialized(int32_t source, bool initialized);
  // Clears the initialized bit and the three section bits (a recalibration).
  void ForgetSource(int32_t source);

  // ---- The snapshot ----
  // Runs `change` on the snapshot under the status lock.
  template <class F>
  auto Update(F&& change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return change(m_snapshot);
  }
  StatusSnapshot Snapshot() const;
  // The tables, bits and weights to zero (a new run), the snapshot reset; with `zeroBaselines`
  // also the baselines and the snapshot's two progress values.
  void Reset(bool zeroBaselines);
  // The baselines the current run counts from (an update continues a stored progress).
  void SetBaselines(double progress, double playable);
  void SetLastRecomputeForTesting(int64_t nanoseconds);

  // Writes the status JSON (the keys in their order; flags only when set).
  void WriteStatusJson(json::Object& reply) const;

 private:
  static size_t Index(int32_t section, int32_t source) {
    return static_cast<size_t>(section * kSources + source);
  }
  static bool ValidSource(int32_t source) { return source >= 0 && source < kSources; }
  static bool ValidSection(int32_t section) { return section >= 0 && section < kSections; }
  // Sums of totals respectively current times the weights; under m_mutex.
  double WeightedTotal(int32_t section) const;
  double WeightedCurrent(int32_t section) const;
  bool IsSectionCompleteLocked(int32_t section) const;
  // Runs RecomputeProgress when the phase allows and the interval has passed; answers whether it
  // did.
  bool ThrottledRecompute();

  IProgressProduct& m_product;
  mutable std::mutex m_mutex;  // the status lock
  StatusSnapshot m_snapshot;
  int64_t m_current[kSections * kSources] = {};
  int64_t m_totals[kSections * kSources] = {};
  double m_weights[kSources] = {};
  std::bitset<kSections * kSources> m_sectionBits;
  std::bitset<kSources> m_initialized;
  double m_baselineProgress = 0.0;
  double m_baselinePlayable = 0.0;
  int64_t m_lastRecompute = 0;
  int32_t m_phase = -1;
};

}  // namespace Vedev
