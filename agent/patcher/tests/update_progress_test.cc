// The progress of an on-demand task: announced work, weighting by speed, thresholds between the
// sections, the playable shortcut, the throttle, the limits and the status JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/patcher/UpdateProgress.h"
#include "agent/patcher/tests/StatusJson.h"
#include "core/System/Time/Time.h"

namespace Vedev {
namespace {

using Testing::Number;

class FakeProduct final : public IProgressProduct {
 public:
  bool IsPlayable() const override { return playable; }
  void SetPlayable(bool value) override {
    playable = value;
    ++playableCalls;
  }
  void StoreProgress(double p, double pp) override {
    progress = p;
    playableProgress = pp;
  }
  bool playable = true;
  int playableCalls = 0;
  double progress = -1.0;
  double playableProgress = -1.0;
};

std::string Json(const UpdateProgress& progress) {
  json::Object reply;
  progress.WriteStatusJson(reply);
  std::string names;
  for (const json::Object::Member& member : reply) names += member.name + " ";
  return names;
}

class UpdateProgressTest : public ::testing::Test {
 protected:
  // A report that the throttle lets through.
  void Report(int32_t source, int32_t section, int64_t value) {
    m_progress.SetLastRecomputeForTesting(0);
    m_progress.OnProgress(source, section, value);
  }
  // Sources 2, 3 and 4 with the same totals and speed: W(s) = 3 * total / speed.
  void AnnounceAll(const std::vector<int64_t>& totals, double speed) {
    for (int32_t source = 2; source <= 4; ++source) m_progress.OnInitialized(source, totals, speed);
  }

  FakeProduct m_product;
  UpdateProgress m_progress{m_product};
};

TEST_F(UpdateProgressTest, AnnouncedWorkFinishesEmptySectionsAndANonEmptyFirstOneIsNotPlayable) {
  struct Case {
    std::vector<int64_t> totals;
    std::vector<bool> finished;
    bool madeUnplayable;
  };
  const Case cases[] = {
      {{100, 50}, {false, false, true}, true},
      {{0, 50, 0}, {true, false, true}, false},
      {{}, {true, true, true}, false},
  };
  for (const Case& c : cases) {
    FakeProduct product;
    UpdateProgress progress(product);
    progress.SetPhase(3);
    progress.OnInitialized(3, c.totals, 10.0);
    for (int32_t s = 0; s < 3; ++s) {
      EXPECT_EQ(progress.HasSectionBit(3, s), c.finished[static_cast<size_t>(s)]) << s;
    }
    EXPECT_TRUE(progress.IsInitialized(3));
    EXPECT_EQ(product.playableCalls, c.madeUnplayable ? 1 : 0);
    EXPECT_EQ(product.playable, !c.madeUnplayable);
  }
}

TEST_F(UpdateProgressTest, BeforeTheThresholdsProgressCountsSectionZeroAgainstAllWork) {
  m_progress.SetPhase(4);
  // The download: 100 units in each of two sections at 10 units/s: W = 10, 10, 0.
  m_progress.OnInitialized(3, {100, 100}, 10.0);
  // A source of speed 0 counts for nothing, however much it announces or does.
  m_progress.OnInitialized(4, {1000, 1000}, 0.0);
  Report(4, 0, 1000);
  Report(3, 0, 50);
  const StatusSnapshot s = m_progress.Snapshot();
  EXPECT_DOUBLE_EQ(s.progress, 0.25);  // C(0) / T = 5 / 20
  EXPECT_DOUBLE_EQ(s.playableProgress, 0.5);
  EXPECT_EQ(s.timePlayable, 5);
  EXPECT_EQ(s.timeComplete, 15);
  EXPECT_DOUBLE_EQ(m_product.progress, 0.25);
  EXPECT_DOUBLE_EQ(m_product.playableProgress, 0.5);
}

TEST_F(UpdateProgressTest, ThresholdsSplitTheBarByEstimatedSecondsAndPlayableShortcutsSectionZero) {
  m_progress.SetPhase(3);
  AnnounceAll({30, 90, 0}, 3.0);  // W = 30, 90, 0 over three sources
  m_progress.ComputeThresholds();
  EXPECT_EQ(m_progress.Snapshot().progressThresholds, (std::vector<double>{0.25, 1.0, 1.0}));
  m_progress.SetPhase(4);

  Report(3, 0, 15);  // C(0) = 5 of 30
  StatusSnapshot s = m_progress.Snapshot();
  EXPECT_NEAR(s.progress, 0.25 * 5 / 30, 1e-12);
  EXPECT_NEAR(s.playableProgress, 5.0 / 30, 1e-12);

  for (int32_t source = 2; source <= 4; ++source) {
    const bool playable = m_progress.MarkSectionComplete(source, 0);
    EXPECT_EQ(playable, source == 4);
    m_progress.FinishSection(source, 0);
  }
  Report(2, 1, 45);  // C(1) = 15 of 90
  s = m_progress.Snapshot();
  EXPECT_DOUBLE_EQ(s.playableProgress, 1.0);
  EXPECT_EQ(s.timePlayable, 0);
  EXPECT_NEAR(s.progress, 0.25 + 0.75 * 15 / 90, 1e-12);
  EXPECT_EQ(Json(m_progress).find("time_playable"), std::string::npos);

  m_progress.SetPhase(5);
  m_progress.RecomputeProgress();
  EXPECT_EQ(m_progress.Snapshot().progress, 1.0);
}

TEST_F(UpdateProgressTest, WithoutAnnouncedWorkTheThresholdsOfANewTaskAreZero) {
  m_progress.SetPhase(3);
  AnnounceAll({0, 0, 0}, 1.0);
  m_progress.ComputeThresholds();
  json::Object reply;
  m_progress.WriteStatusJson(reply);
  ASSERT_TRUE(reply["thresholds"].IsArray());
  const json::Array& thresholds = reply["thresholds"].ConstCast<json::Array>();
  ASSERT_EQ(thresholds.Size(), 2u);
  for (const json::UnknownElement& value : thresholds) {
    EXPECT_EQ(value.ConstCast<json::Number>().Value(), 0.0);
  }
}

TEST_F(UpdateProgressTest, ReportsInsideTheWindowWaitForTheNextReportAfterIt) {
  m_progress.SetPhase(4);
  m_progress.OnInitialized(3, {100}, 1.0);
  Report(3, 0, 10);
  EXPECT_NEAR(m_progress.Snapshot().progress, 0.1, 1e-12);
  // Within 0.2 s of the last recompute (pinned ahead, so that a slow machine cannot leave the
  // window): only the table moves.
  m_progress.SetLastRecomputeForTesting(Quillmar::Time::GetNanoseconds() + 10000000000);
  m_progress.OnProgress(3, 0, 60);
  EXPECT_NEAR(m_progress.Snapshot().progress, 0.1, 1e-12);
  EXPECT_EQ(m_progress.Snapshot().downloadCurrent, (std::vector<int64_t>{10, 0, 0}));
  Report(3, 0, 70);
  EXPECT_NEAR(m_progress.Snapshot().progress, 0.7, 1e-12);
  EXPECT_EQ(m_progress.Snapshot().downloadCurrent, (std::vector<int64_t>{70, 0, 0}));
  // Phases that fill the tables never recompute.
  for (const int32_t phase : {0, 2, 3}) {
    m_progress.SetPhase(phase);
    Report(3, 0, 90);
    EXPECT_NEAR(m_progress.Snapshot().progress, 0.7, 1e-12) << phase;
  }
}

TEST_F(UpdateProgressTest, FractionsStayBetweenZeroAndOneAndTimesLeftAreNeverNegative) {
  struct Case {
    double baselinePlayable;
    int64_t done;
    double progress, playable;
    int32_t timeLeft;
  };
  const Case cases[] = {
      {0.5, 300, 1.0, 1.0, 0},  // done beyond the announced total: nothing is left
      {0.0, -50, 0.0, 0.0, 150},  // a negative report
      {0.0, 40, 0.4, 0.4, 60},
  };
  for (const Case& c : cases) {
    FakeProduct product;
    UpdateProgress progress(product);
    progress.SetBaselines(0.0, c.baselinePlayable);
    progress.SetPhase(4);
    progress.OnInitialized(3, {100}, 1.0);
    progress.SetLastRecomputeForTesting(0);
    progress.OnProgress(3, 0, c.done);
    EXPECT_EQ(progress.Snapshot().progress, c.progress);
    EXPECT_EQ(progress.Snapshot().playableProgress, c.playable);
    EXPECT_EQ(progress.Snapshot().timePlayable, c.timeLeft) << c.done;
    EXPECT_EQ(progress.Snapshot().timeComplete, c.timeLeft) << c.done;
  }
  // Nothing announced at all: 0 / 0 is no number, and reads as 0.
  m_progress.SetPhase(4);
  m_progress.RecomputeProgress();
  EXPECT_EQ(m_progress.Snapshot().progress, 0.0);
  EXPECT_EQ(m_progress.Snapshot().playableProgress, 0.0);
}

TEST_F(UpdateProgressTest, StatusJsonKeysStateAndFlags) {
  EXPECT_EQ(Json(m_progress),
            "playable progress playable_progress download_rate download_remaining "
            "streamed_bytes written_bytes state ");
  struct Case {
    bool impeded;
    int32_t error;
    double state;
  };
  const Case cases[] = {{true, 801, 1100}, {false, 2111, 1200}, {false, 0, 1003}};
  for (const Case& c : cases) {
    m_progress.Update([&](StatusSnapshot& s) {
      s.impeded = c.impeded;
      s.error = c.error;
      s.state = kTaskStateComponents;
    });
    json::Object reply;
    m_progress.WriteStatusJson(reply);
    EXPECT_EQ(Number(reply, "state"), c.state);
  }
  m_progress.Update([](StatusSnapshot& s) {
    s.errorMessage = "Disk full";
    s.downloadComplete = true;
    s.needsRebase = true;
    s.baseline = "b1";
  });
  EXPECT_EQ(Json(m_progress),
            "playable progress playable_progress download_rate download_remaining "
            "streamed_bytes written_bytes error_message state download_complete baseline "
            "needs_rebase ");
  // A key already in the reply keeps its place.
  json::Object reply;
  reply["state"] = 1.0;
  m_progress.WriteStatusJson(reply);
  EXPECT_EQ(reply.begin()->name, "state");
}

}  // namespace
}  // namespace Vedev
