/*
 * Works out from a record's three stages what a progress display needs: sums over them, the stage
 * the overall fraction lies in, and whether a newer record's sizes differ from the shown one's.
 * The named sums hand a stage accessor to one shared loop. Each query reads the stored stages
 * afresh, so no cached result can go stale.
 */
#include "launcher/flow/UpdateProgressData.h"

#include "core/System/Log/Log.h"
#include "launcher/agent/AgentClient.h"
#include "launcher/product/LauncherLog.h"

namespace Corvane {

UpdateProgressData::UpdateProgressData() : m_stages(kStageCount) {}

void UpdateProgressData::SetStage(int32_t i, int64_t downloadTotal, int64_t downloadCurrent,
                                  int64_t updateTotal, int64_t updateCurrent, double threshold) {
  if (i < 0 || i >= static_cast<int32_t>(m_stages.size())) return;
  m_stages[i] = UpdateProgressStage{downloadTotal, downloadCurrent, updateTotal, updateCurrent,
                                    threshold};
}

int64_t UpdateProgressData::Sum(int64_t (UpdateProgressData::*field)(int32_t) const) const {
  int64_t sum = 0;
  for (int32_t i = 0; i < m_stageCount; ++i) sum += (this->*field)(i);
  return sum;
}

int64_t UpdateProgressData::TotalRemaining() const { return Sum(&UpdateProgressData::StageRemaining); }

int64_t UpdateProgressData::SumOfTotals() const { return Sum(&UpdateProgressData::StageTotal); }

int64_t UpdateProgressData::SumOfThird() const { return Sum(&UpdateProgressData::StageThird); }

int64_t UpdateProgressData::SumOfFourth() const { return Sum(&UpdateProgressData::StageFourth); }

bool UpdateProgressData::HasRealData() const {
  // An untouched record also passes as real, because its stage 0 holds 0 and not 1000; HasData is
  // the call that tells it apart.
  return !(StageTotal(0) == kPlaceholderTotal && StageTotal(1) == 0 && StageTotal(2) == 0);
}

int32_t UpdateProgressData::CurrentStage() const {
  if (m_progress == 1.0) return m_stageCount;
  if (m_stageCount < 1) return 0;
  // Runs from the last stage down, so the highest stage already begun wins. With thresholds 0.0,
  // 0.4 and 0.8, progress 0.5 gives stage 1, while exactly 0.4 still gives stage 0.
  for (int32_t i = m_stageCount - 1; i >= 0; --i) {
    if (StageThreshold(i) < m_progress) return i;
  }
  return 0;
}

bool UpdateProgressData::NeedsRecalibration(const UpdateProgressData& other) const {
  if (!HasData()) return false;
  if (other.TotalRemaining() <= 0) return false;
  for (int32_t i = 0; i < m_stageCount; ++i) {
    if (other.StageRequired(i) != StageRequired(i)) {
      Quillmar::Log::Printf(kAgentClientLogChannel, AgentClient::GetLogPath(),
                            "Need Recalibration: other.required=%lld, data.required=%lld\n",
                            static_cast<long long>(other.StageRequired(i)),
                            static_cast<long long>(StageRequired(i)));
      return true;
    }
  }
  return false;
}

void RegisterUpdateProgressDataType() {
  // Qt looks up a queued argument's type by name, so the spellings with and without the namespace
  // are both registered.
  qRegisterMetaType<UpdateProgressData>("UpdateProgressData");
  qRegisterMetaType<UpdateProgressData>("Corvane::UpdateProgressData");
}

}  // namespace Corvane
