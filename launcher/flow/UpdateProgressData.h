// The progress of a running Vedev operation as the flow hands it to the progress display.
//
// The game's data is shown in three stages; for each, the bytes to download and downloaded, the
// update work to do and done, and where the stage begins on the overall bar (its threshold);
// beside them the overall progress fraction, the download rate and a flag for plain (unstaged)
// progress: repair, the tools' and the Launcher's own update.
//
// How the flow fills it: from a progress answer with "thresholds", "download_current" and
// "download_total", stage i is {download_total[i], download_current[i], update_total[i],
// update_current[i], 0.0 for i = 0 else thresholds[i - 1]} (the Vedev's thresholds end the
// stages, the record stores where they begin); with the two download lists but no thresholds (a
// plain install's own download) the same with 1.0 for every stage after the first; with neither
// stage 0 is the placeholder {1000, progress x 1000, 0, 0, 1.0}.
//
// A plain value: copies are deep and independent; the record crosses threads only as a copy
// inside a queued signal (registered as "UpdateProgressData" and "Corvane::UpdateProgressData").
#pragma once

#include <QMetaType>

#include <cstdint>
#include <vector>

namespace Corvane {

struct UpdateProgressStage {
  int64_t downloadTotal = 0;
  int64_t downloadCurrent = 0;
  int64_t updateTotal = 0;
  int64_t updateCurrent = 0;
  double threshold = 1.0;

  int64_t Total() const { return downloadTotal; }
  int64_t Current() const { return downloadCurrent; }
  int64_t Remaining() const { return downloadTotal - downloadCurrent; }
  double Threshold() const { return threshold; }
};

class UpdateProgressData {
 public:
  static constexpr int32_t kStageCount = 3;
  // The placeholder stage's total: it carries only the overall fraction, in thousandths.
  static constexpr int64_t kPlaceholderTotal = 1000;

  UpdateProgressData();
  UpdateProgressData(const UpdateProgressData& other) = default;
  UpdateProgressData& operator=(const UpdateProgressData& other) = default;
  void Assign(const UpdateProgressData& other) { *this = other; }

  // Replaces stage i (0 to 2); other indexes are ignored.
  void SetStage(int32_t i, int64_t downloadTotal, int64_t downloadCurrent, int64_t updateTotal,
                int64_t updateCurrent, double threshold);
  void SetProgress(double progress) { m_progress = progress; }
  void SetRate(int64_t rate) { m_rate = rate; }
  void SetPlainProgress(bool plain) { m_plain = plain; }

  double Progress() const { return m_progress; }
  int64_t Rate() const { return m_rate; }
  bool IsPlainProgress() const { return m_plain; }
  int32_t StageCount() const { return m_stageCount; }
  // Index 0 to StageCount() - 1.
  const UpdateProgressStage& Stage(int32_t i) const { return m_stages.at(i); }

  int64_t StageTotal(int32_t i) const { return Stage(i).downloadTotal; }
  int64_t StageRequired(int32_t i) const { return Stage(i).downloadTotal; }
  int64_t StageRemaining(int32_t i) const { return Stage(i).Remaining(); }
  int64_t StageThird(int32_t i) const { return Stage(i).updateTotal; }
  int64_t StageFourth(int32_t i) const { return Stage(i).updateCurrent; }
  double StageThreshold(int32_t i) const { return Stage(i).threshold; }

  int64_t TotalRemaining() const;
  int64_t SumOfTotals() const;
  int64_t SumOfRequired() const { return SumOfTotals(); }
  int64_t SumOfThird() const;
  int64_t SumOfFourth() const;

  // Something to show: a download or update amount that is not 0.
  bool HasData() const { return SumOfTotals() != 0 || SumOfFourth() != 0; }
  // False exactly for the placeholder (stage 0 of 1000, stages 1 and 2 empty).
  bool HasRealData() const;
  // The stage the overall progress is in: StageCount() at exactly 1.0, else the last stage whose
  // threshold is below the progress, else 0 (also for a progress that is not a number).
  int32_t CurrentStage() const;
  // Called on the record shown last with the new one: true when this one has data, the new one
  // still has something to download and some stage's total differs (the first difference is
  // logged into the Vedev client's log).
  bool NeedsRecalibration(const UpdateProgressData& other) const;

 private:
  // The field over stages 0 to StageCount() - 1 (0 when there are none).
  int64_t Sum(int64_t (UpdateProgressData::*field)(int32_t) const) const;

  std::vector<UpdateProgressStage> m_stages;
  int32_t m_stageCount = kStageCount;
  double m_progress = 0.0;
  int64_t m_rate = 0;
  bool m_plain = false;
};

// Registers the record's meta-type names, once.
void RegisterUpdateProgressDataType();

}  // namespace Corvane

Q_DECLARE_METATYPE(Corvane::UpdateProgressData)
