// The progress record: stages, sums, the current stage, placeholders and recalibration.
#include "launcher/flow/UpdateProgressData.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Corvane {
namespace {

// Stages are numbered from 0 in the order of the thresholds, each half done with 50 of 100. A
// stage without a threshold in the list keeps its default.
UpdateProgressData Staged(double progress, std::initializer_list<double> thresholds) {
  UpdateProgressData data;
  int32_t i = 0;
  for (double threshold : thresholds) data.SetStage(i++, 100, 50, 0, 0, threshold);
  data.SetProgress(progress);
  return data;
}

TEST(UpdateProgressData, ANewRecord) {
  UpdateProgressData data;
  EXPECT_EQ(data.StageCount(), 3);
  EXPECT_EQ(data.CurrentStage(), 0);
  EXPECT_FALSE(data.HasData());
  // A new record has no data and still answers true here; this answer turns false only for a
  // placeholder such as the one tested below, so callers cannot use it in place of HasData.
  EXPECT_TRUE(data.HasRealData());
  EXPECT_EQ(data.TotalRemaining(), 0);
  EXPECT_EQ(data.SumOfTotals(), 0);
  EXPECT_EQ(data.SumOfThird(), 0);
  EXPECT_EQ(data.SumOfFourth(), 0);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(data.StageThreshold(i), 1.0);
}

TEST(UpdateProgressData, CurrentStageByThresholds) {
  // A threshold has to be exceeded, not just reached: 0.3 is still stage 0, 0.30001 is stage 1 and
  // 0.6 is still stage 1. Full progress gives 3, one past the last stage index, so the result must
  // be checked before it is used as an index. NaN compares false with everything and ends at stage
  // 0.
  const struct {
    double progress;
    int32_t stage;
  } cases[] = {{1.0, 3}, {0.999, 2}, {0.3, 0}, {0.30001, 1}, {0.0, 0}, {0.6, 1}, {NAN, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Staged(c.progress, {0.0, 0.3, 0.6}).CurrentStage(), c.stage) << c.progress;
  }
  EXPECT_EQ(Staged(1.0, {0.9, 0.95, 0.99}).CurrentStage(), 3);
}

TEST(UpdateProgressData, PlaceholderAndData) {
  UpdateProgressData placeholder;
  // 0.4567 * 1000 is about 456.7, and the cast cuts it to 456. Such a record counts as data but
  // not as real data.
  placeholder.SetStage(0, 1000, static_cast<int64_t>(0.4567 * 1000), 0, 0, 1.0);
  EXPECT_EQ(placeholder.Stage(0).Current(), 456);
  EXPECT_FALSE(placeholder.HasRealData());
  EXPECT_TRUE(placeholder.HasData());

  UpdateProgressData updateOnly;
  // Both download numbers are zero here; the third and fourth values alone are enough to count as
  // data.
  updateOnly.SetStage(2, 0, 0, 10, 3, 0.5);
  EXPECT_TRUE(updateOnly.HasData());
  EXPECT_EQ(updateOnly.SumOfThird(), 10);
  EXPECT_EQ(updateOnly.SumOfFourth(), 3);

  UpdateProgressData staged;
  staged.SetStage(0, 100, 40, 0, 0, 0.0);
  staged.SetStage(1, 50, 50, 0, 0, 0.3);
  staged.SetStage(7, 1, 1, 1, 1, 1);  // outside the three stages: ignored
  // Remaining is summed per stage: 100 - 40 = 60 and 50 - 50 = 0, while the totals give 100 + 50 =
  // 150.
  EXPECT_EQ(staged.TotalRemaining(), 60);
  EXPECT_EQ(staged.SumOfTotals(), 150);
  EXPECT_EQ(staged.SumOfRequired(), 150);
  EXPECT_EQ(staged.StageRemaining(0), 60);
}

TEST(UpdateProgressData, CopiesAreIndependent) {
  UpdateProgressData first;
  first.SetStage(0, 10, 5, 0, 0, 0.0);
  first.SetRate(7);
  UpdateProgressData copy(first);
  copy.SetStage(0, 99, 0, 0, 0, 0.0);
  copy.SetPlainProgress(true);
  EXPECT_EQ(first.StageTotal(0), 10);
  EXPECT_FALSE(first.IsPlainProgress());
  UpdateProgressData assigned;
  assigned.Assign(first);
  EXPECT_EQ(assigned.StageTotal(0), 10);
  EXPECT_EQ(assigned.Rate(), 7);
  // Assigning a record to itself must leave its stages intact.
  assigned.Assign(assigned);
  EXPECT_EQ(assigned.StageTotal(0), 10);
}

TEST(UpdateProgressData, Recalibration) {
  UpdateProgressData shown;
  shown.SetStage(0, 100, 10, 0, 0, 0.0);
  shown.SetStage(1, 200, 0, 0, 0, 0.3);
  // Only the total of stage 1 grows, from 200 to 300, with everything still to download; that is
  // enough to ask for recalibration.
  UpdateProgressData grown = shown;
  grown.SetStage(1, 300, 0, 0, 0, 0.3);
  EXPECT_TRUE(shown.NeedsRecalibration(grown));
  EXPECT_FALSE(shown.NeedsRecalibration(shown));
  UpdateProgressData done;
  done.SetStage(0, 100, 100, 0, 0, 0.0);
  // The total is 300 against the 200 shown, as in the grown record, so only the missing remainder
  // can make the answer false.
  done.SetStage(1, 300, 300, 0, 0, 0.3);
  EXPECT_FALSE(shown.NeedsRecalibration(done));  // nothing left to download
  EXPECT_FALSE(UpdateProgressData().NeedsRecalibration(grown));  // nothing shown yet
}

}  // namespace
}  // namespace Corvane
