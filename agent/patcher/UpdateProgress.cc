#include "agent/patcher/UpdateProgress.h"

#include <cmath>
#include <limits>

#include "agent/service/base/Log.h"
#include "core/System/Time/Time.h"

namespace Vedev {

namespace {

constexpr int32_t kDownloadSource = 3;
constexpr int32_t kPatcherSource = 4;

// A fraction kept between 0 and 1; not a number becomes 0.
double Clamp01(double value) {
  if (std::isnan(value) || value < 0.0) return 0.0;
  return value > 1.0 ? 1.0 : value;
}

// Seconds left as the JSON's signed 32-bit figure; a value beyond the range saturates, not a
// number becomes 0. Work done beyond the announced size (data larger than the handshake said)
// leaves nothing to do, never a negative time.
int32_t ToSeconds(double value) {
  if (std::isnan(value) || value <= 0.0) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(value);
}

template <class T>
json::Array ToArray(const std::vector<T>& values) {
  json::Array array;
  for (const T value : values) array.Insert(json::UnknownElement(static_cast<double>(value)));
  return array;
}

}  // namespace

void StatusSnapshot::Reset() {
  std::string kept = std::move(baseline);
  *this = StatusSnapshot();
  baseline = std::move(kept);
}

void UpdateProgress::SetPhase(int32_t phase) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_phase = phase;
}

int32_t UpdateProgress::GetPhase() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_phase;
}

// ---- Announcing and reporting ----

void UpdateProgress::OnInitialized(int32_t source, const std::vector<int64_t>& totals,
                                   double speed) {
  if (!ValidSource(source)) return;
  bool notPlayable = false;
  int64_t logged[kSections] = {};
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int32_t s = 0; s < kSections; ++s) {
      const size_t at = Index(s, source);
      m_current[at] = 0;
      const bool has = static_cast<size_t>(s) < totals.size();
      m_totals[at] = has ? totals[static_cast<size_t>(s)] : 0;
      if (m_totals[at] == 0) m_sectionBits.set(at);
      if (has && m_totals[at] != 0 && s == 0) notPlayable = true;
      logged[s] = m_totals[at];
      if (m_phase > 1 && source == kDownloadSource) {
        if (m_snapshot.downloadTotal.empty()) {
          m_snapshot.downloadTotal.assign(kSections, 0);
          m_snapshot.downloadCurrent.assign(kSections, 0);
        }
        m_snapshot.downloadTotal[static_cast<size_t>(s)] = m_totals[at];
        m_snapshot.downloadCurrent[static_cast<size_t>(s)] = 0;
      }
      if (m_phase > 1 && source == kPatcherSource) {
        if (m_snapshot.updateTotal.empty()) {
          m_snapshot.updateTotal.assign(kSections, 0);
          m_snapshot.updateCurrent.assign(kSections, 0);
        }
        m_snapshot.updateTotal[static_cast<size_t>(s)] = static_cast<int32_t>(m_totals[at]);
        m_snapshot.updateCurrent[static_cast<size_t>(s)] = 0;
      }
    }
    if (speed != 0.0) m_weights[source] = 1.0 / speed;
    m_initialized.set(static_cast<size_t>(source));
  }
  LogAndPrint(kLogPatching,
              "OnInitialized:\n\tsource = %d\n\tspeed = %f\n\tthresholds=[%lld, %lld, %lld]\n",
              source, speed, static_cast<long long>(logged[0]), static_cast<long long>(logged[1]),
              static_cast<long long>(logged[2]));
  if (notPlayable) m_product.SetPlayable(false);
}

void UpdateProgress::OnProgress(int32_t source, int32_t section, int64_t value) {
  LogAndPrint(kLogPatching, "OnProgress:\n\tsource = %d\n\tsection = %d\n\tprogress=%lld\n",
              source, section, static_cast<long long>(value));
  if (!ValidSource(source) || !ValidSection(section)) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_current[Index(section, source)] = value;
  }
  if (!ThrottledRecompute()) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  const size_t s = static_cast<size_t>(section);
  if (source == kDownloadSource && !m_snapshot.downloadCurrent.empty()) {
    m_snapshot.downloadCurrent[s] = value;
  }
  if (source == kPatcherSource && !m_snapshot.updateCurrent.empty()) {
    m_snapshot.updateCurrent[s] = static_cast<int32_t>(value);
  }
}

bool UpdateProgress::MarkSectionComplete(int32_t source, int32_t section) {
  if (!ValidSource(source) || !ValidSection(section)) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sectionBits.set(Index(section, source));
  return section == 0 && IsSectionCompleteLocked(0);
}

void UpdateProgress::FinishSection(int32_t source, int32_t section) {
  if (!ValidSource(source) || !ValidSection(section)) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t s = static_cast<size_t>(section);
    if (source == kDownloadSource && !m_snapshot.downloadCurrent.empty()) {
      m_snapshot.downloadCurrent[s] = m_snapshot.downloadTotal[s];
    }
    if (source == kPatcherSource && !m_snapshot.updateCurrent.empty()) {
      m_snapshot.updateCurrent[s] = m_snapshot.updateTotal[s];
    }
    m_current[Index(section, source)] = m_totals[Index(section, source)];
  }
  ThrottledRecompute();
}

bool UpdateProgress::ThrottledRecompute() {
  const int64_t now = Quillmar::Time::GetNanoseconds();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_phase == 0 || m_phase == 2 || m_phase == 3) return false;
    if (now - m_lastRecompute <= kRecomputeIntervalNs) return false;
    m_lastRecompute = now;
  }
  RecomputeProgress();
  return true;
}

// ---- The model ----

double UpdateProgress::WeightedTotal(int32_t section) const {
  double sum = 0.0;
  for (int32_t source = 0; source < kSources; ++source) {
    sum += static_cast<double>(m_totals[Index(section, source)]) * m_weights[source];
  }
  return sum;
}

double UpdateProgress::WeightedCurrent(int32_t section) const {
  double sum = 0.0;
  for (int32_t source = 0; source < kSources; ++source) {
    sum += static_cast<double>(m_current[Index(section, source)]) * m_weights[source];
  }
  return sum;
}

bool UpdateProgress::IsSectionCompleteLocked(int32_t section) const {
  for (int32_t source = 2; source <= 4; ++source) {
    if (!m_sectionBits.test(Index(section, source))) return false;
  }
  return true;
}

void UpdateProgress::ComputeThresholds() {
  std::lock_guard<std::mutex> lock(m_mutex);
  const double w0 = WeightedTotal(0);
  const double w1 = WeightedTotal(1);
  const double total = w0 + w1 + WeightedTotal(2);
  std::vector<double>& th = m_snapshot.progressThresholds;
  th.resize(kSections, 0.0);
  const double p = m_snapshot.progress;
  if (total > 0.0) {
    th[0] = p + (1.0 - p) * w0 / total;
    th[1] = th[0] + (1.0 - p) * w1 / total;
  }
  th[2] = 1.0;
  m_baselineProgress = m_snapshot.progress;
  m_baselinePlayable = m_snapshot.playableProgress;
}

void UpdateProgress::FillCompletedSections() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (int32_t s = 0; s < kSections; ++s) {
    const size_t at = static_cast<size_t>(s);
    if (m_sectionBits.test(Index(s, kDownloadSource)) && at < m_snapshot.downloadTotal.size()) {
      m_snapshot.downloadCurrent[at] = m_snapshot.downloadTotal[at];
    }
    if (m_sectionBits.test(Index(s, kPatcherSource)) && at < m_snapshot.updateTotal.size()) {
      m_snapshot.updateCurrent[at] = m_snapshot.updateTotal[at];
    }
  }
}

void UpdateProgress::RecomputeProgress() {
  LogAndPrint(kLogPatching, "Recomputing Progress\n");
  const bool playable = m_product.IsPlayable();
  double progress = 0.0;
  double playableProgress = 0.0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    double w[kSections], c[kSections];
    double total = 0.0, done = 0.0;
    for (int32_t s = 0; s < kSections; ++s) {
      w[s] = WeightedTotal(s);
      c[s] = WeightedCurrent(s);
      total += w[s];
      done += c[s];
    }
    StatusSnapshot& snap = m_snapshot;
    const std::vector<double>& th = snap.progressThresholds;
    if (m_phase > 3 && IsSectionCompleteLocked(0) && th.size() >= 3) {
      snap.playableProgress = 1.0;
      snap.timePlayable = 0;
      snap.progress = !IsSectionCompleteLocked(1) ? th[0] + (th[1] - th[0]) * c[1] / w[1]
                                                  : th[1] + (th[2] - th[1]) * c[2] / w[2];
    } else {
      snap.playableProgress =
          Clamp01(m_baselinePlayable + (1.0 - m_baselinePlayable) * c[0] / w[0]);
      snap.timePlayable = ToSeconds(w[0] - c[0]);
      snap.progress = th.empty() ? c[0] / total
                                 : m_baselineProgress + (th[0] - m_baselineProgress) * c[0] / w[0];
    }
    snap.timeComplete = ToSeconds(total - done);
    snap.progress = m_phase == 5 ? 1.0 : Clamp01(snap.progress);
    snap.playable = playable;
    progress = snap.progress;
    playableProgress = snap.playableProgress;
  }
  m_product.StoreProgress(progress, playableProgress);
}

// ---- Bits ----

bool UpdateProgress::IsSectionComplete(int32_t section) const {
  if (!ValidSection(section)) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  return IsSectionCompleteLocked(section);
}

bool UpdateProgress::HasSectionBit(int32_t source, int32_t section) const {
  if (!ValidSource(source) || !ValidSection(section)) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sectionBits.test(Index(section, source));
}

bool UpdateProgress::IsInitialized(int32_t source) const {
  if (!ValidSource(source)) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_initialized.test(static_cast<size_t>(source));
}

void UpdateProgress::SetInitialized(int32_t source, bool initialized) {
  if (!ValidSource(source)) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_initialized.set(static_cast<size_t>(source), initialized);
}

void UpdateProgress::ForgetSource(int32_t source) {
  if (!ValidSource(source)) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_initialized.reset(static_cast<size_t>(source));
  for (int32_t s = 0; s < kSections; ++s) m_sectionBits.reset(Index(s, source));
}

// ---- The snapshot ----

StatusSnapshot UpdateProgress::Snapshot() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_snapshot;
}

void UpdateProgress::Reset(bool zeroBaselines) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const double progress = m_snapshot.progress;
  const double playableProgress = m_snapshot.playableProgress;
  m_snapshot.Reset();
  m_snapshot.progress = progress;
  m_snapshot.playableProgress = playableProgress;
  m_sectionBits.reset();
  m_initialized.reset();
  for (int64_t& value : m_current) value = 0;
  for (int64_t& value : m_totals) value = 0;
  for (double& weight : m_weights) weight = 0.0;
  if (zeroBaselines) {
    m_baselineProgress = m_baselinePlayable = 0.0;
    m_snapshot.progress = m_snapshot.playableProgress = 0.0;
  }
}

void UpdateProgress::SetBaselines(double progress, double playable) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_baselineProgress = progress;
  m_baselinePlayable = playable;
  m_snapshot.progress = progress;
  m_snapshot.playableProgress = playable;
}

void UpdateProgress::SetLastRecomputeForTesting(int64_t nanoseconds) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lastRecompute = nanoseconds;
}

void UpdateProgress::WriteStatusJson(json::Object& reply) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const StatusSnapshot& s = m_snapshot;
  reply["playable"] = s.playable;
  reply["progress"] = s.progress;
  reply["playable_progress"] = s.playableProgress;
  if (!s.progressThresholds.empty()) {
    reply["thresholds"] = ToArray(std::vector<double>(s.progressThresholds.begin(),
                                                      s.progressThresholds.end() - 1));
  }
  reply["download_rate"] = static_cast<double>(s.downloadRate);
  reply["download_remaining"] = static_cast<double>(s.downloadRemaining);
  reply["streamed_bytes"] = static_cast<double>(s.streamedBytes);
  reply["written_bytes"] = static_cast<double>(s.writtenBytes);
  if (!s.downloadTotal.empty()) reply["download_total"] = ToArray(s.downloadTotal);
  if (!s.downloadCurrent.empty()) reply["download_current"] = ToArray(s.downloadCurrent);
  if (!s.updateTotal.empty()) reply["update_total"] = ToArray(s.updateTotal);
  if (!s.updateCurrent.empty()) reply["update_current"] = ToArray(s.updateCurrent);
  if (s.timePlayable != 0) reply["time_playable"] = static_cast<double>(s.timePlayable);
  if (s.timeComplete != 0) reply["time_complete"] = static_cast<double>(s.timeComplete);
  if (s.error != 0) reply["error"] = static_cast<double>(s.error);
  if (!s.errorMessage.empty()) reply["error_message"] = s.errorMessage;
  reply["state"] = static_cast<double>(s.impeded       ? kTaskStateImpeded
                                       : s.error != 0 ? kTaskStateError
                                                      : s.state);
  if (s.patchApplicationComplete) reply["patch_application_complete"] = true;
  if (s.downloadComplete) reply["download_complete"] = true;
  if (s.backgroundDownloadAvailable) reply["background_download_available"] = true;
  if (!s.baseline.empty()) reply["baseline"] = s.baseline;
  if (s.needsRebase) reply["needs_rebase"] = true;
}

}  // namespace Vedev
