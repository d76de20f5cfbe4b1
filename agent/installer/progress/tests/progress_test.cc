#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/text/SymbolTable.h"

namespace Installer {
namespace {

int64_t g_now = 0;
int64_t FakeNow() {
  return g_now;
}

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 5'000'000'000;
    InstallerProgress::SetClockForTesting(&FakeNow);
    InstallerProgress::Reset();
    ProgressStack::Reset();
    InstallerProgress::SetProgressSink([this](double f) { m_reports.push_back(f); });
  }
  void TearDown() override {
    InstallerProgress::Reset();
    ProgressStack::Reset();
    InstallerProgress::SetClockForTesting(nullptr);
  }

  std::vector<double> m_reports;
};

TEST_F(ProgressTest, SmallStepsReachTheSinkAboutOnceASecondAndNeverTwiceAlike) {
  struct Step {
    int64_t afterNs;
    float fraction;
    bool reported;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"same value", {{0, 0.5f, true}, {100'000'000, 0.5f, false}, {2'000'000'000, 0.5f, false}}},
      {"small step", {{0, 0.5f, true}, {200'000'000, 0.505f, false}, {1'100'000'000, 0.505f, true}}},
      {"large step", {{0, 0.5f, true}, {1, 0.52f, true}}},
      {"the end", {{0, 0.995f, true}, {1, 1.0f, true}, {1, 1.0f, false}}},
      {"going back", {{0, 0.5f, true}, {1, 0.3f, false}, {1'000'000'001, 0.3f, true}}},
  };
  for (const Case& c : cases) {
    InstallerProgress::Reset();
    InstallerProgress::SetProgressSink([this](double f) { m_reports.push_back(f); });
    g_now += 10'000'000'000;
    for (const Step& step : c.steps) {
      g_now += step.afterNs;
      m_reports.clear();
      InstallerProgress::SetPercent(step.fraction);
      EXPECT_EQ(m_reports.size(), step.reported ? 1u : 0u) << c.name << " " << step.fraction;
      if (step.reported && !m_reports.empty()) {
        EXPECT_DOUBLE_EQ(m_reports[0], static_cast<double>(step.fraction));
      }
    }
  }
  // Without a sink the value is still recorded.
  InstallerProgress::SetProgressSink(nullptr);
  g_now += 10'000'000'000;
  InstallerProgress::SetPercent(0.75f);
  EXPECT_FLOAT_EQ(InstallerProgress::LastPercent(), 0.75f);
}

TEST_F(ProgressTest, RangesNestClampAndNeverPassTheirParentsEnd) {
  struct Case {
    float start, length;
    float offset, scale;  // of the pushed range, seen through its value at 0 and at 1
  };
  const Case cases[] = {
      {0.5f, 0.9f, 0.5f, 0.5f},
      {-1.0f, 2.0f, 0.0f, 1.0f},
      {0.02f, 0.96f, 0.02f, 0.96f},
  };
  for (const Case& c : cases) {
    ProgressStack::Reset();
    ProgressStack::PushRange(c.start, c.length);
    EXPECT_FLOAT_EQ(ProgressStack::Value(), c.offset);
    ProgressStack::SetFraction(1.0f);
    EXPECT_FLOAT_EQ(ProgressStack::Value(), c.offset + c.scale);
    EXPECT_EQ(ProgressStack::Depth(), 2u);
  }

  // Inside (0.5, 0.5): a range (0.5, 1) covers 0.75 to 1.0; Advance is capped at its end.
  ProgressStack::Reset();
  {
    ProgressScope outer(0.5f, 1.0f);
    ProgressScope inner(0.5f, 1.0f);
    ProgressStack::Advance(0.5f);
    EXPECT_FLOAT_EQ(ProgressStack::Value(), 0.875f);
    EXPECT_FLOAT_EQ(ProgressStack::CurrentFraction(), 0.5f);
    ProgressStack::Advance(0.75f);
    EXPECT_FLOAT_EQ(ProgressStack::Value(), 1.0f);
    inner.End(false);
    inner.End(true);  // a closed scope ignores the call
    EXPECT_EQ(ProgressStack::Depth(), 2u);
  }
  EXPECT_EQ(ProgressStack::Depth(), 1u);
  ProgressStack::PopRange();  // the full range stays
  EXPECT_EQ(ProgressStack::Depth(), 1u);
}

TEST_F(ProgressTest, PositionsReachTheSinkWithASmallLeadCappedAtOne) {
  g_now += 10'000'000'000;
  ProgressStack::SetFraction(0.0f);
  g_now += 10'000'000'000;
  ProgressStack::SetFraction(1.0f);
  ASSERT_EQ(m_reports.size(), 2u);
  EXPECT_NEAR(m_reports[0], 0.001, 1e-7);
  EXPECT_DOUBLE_EQ(m_reports[1], 1.0);
  EXPECT_FLOAT_EQ(ProgressStack::Value(), 1.0f);
}

TEST_F(ProgressTest, TextsCodesAndImpediments) {
  std::vector<int32_t> impediments;
  InstallerProgress::SetImpedimentSink([&](int32_t code) { impediments.push_back(code); });
  InstallerProgress::SetErrorMessage(2511, "first");
  InstallerProgress::SetErrorMessage(0, "second");
  EXPECT_EQ(InstallerProgress::Get(InstallerProgress::kErrorMessage), "second");
  EXPECT_EQ(InstallerProgress::LastErrorCode(), 2511);
  EXPECT_EQ(InstallerProgress::Get(7), "");
  EXPECT_EQ(InstallerProgress::Get(-1), "");

  InstallerProgress::SetImpediment(802, "Insert disc 2");
  EXPECT_EQ(InstallerProgress::Get(InstallerProgress::kImpedimentMessage), "Insert disc 2");
  InstallerProgress::ClearImpediment();
  EXPECT_EQ(impediments, (std::vector<int32_t>{802, 0}));
  EXPECT_EQ(InstallerProgress::ImpedimentCode(), 0);

  GetLocalizationTable().Define("Copying%s", "Copying %s...");
  InstallerProgress::SetProgressMessageForFile("Data/a.kvx", "{Copying%s}");
  EXPECT_EQ(InstallerProgress::Get(InstallerProgress::kProgressMessage), "Copying Data/a.kvx...");
  ClearInstallerTablesForTesting();

  InstallerProgress::SetUninstallPath("/Games/Old");
  EXPECT_EQ(InstallerProgress::GetUninstallPath(), "/Games/Old/Uninstall.exe");
  InstallerProgress::SetTexts("a", "", "c");
  InstallerProgress::SetTexts("", "b", "");
  EXPECT_EQ(InstallerProgress::RequirementText(0), "a");
  EXPECT_EQ(InstallerProgress::RequirementText(1), "b");
  EXPECT_EQ(InstallerProgress::RequirementText(2), "c");

  InstallerProgress::Reset();
  EXPECT_EQ(InstallerProgress::Get(InstallerProgress::kErrorMessage), "");
  EXPECT_EQ(InstallerProgress::LastErrorCode(), 0);
  InstallerProgress::SetImpediment(803, "retrying");  // the sink is gone
  EXPECT_EQ(impediments.size(), 2u);
}

void CountStop(void* engine) {
  ++*static_cast<int*>(engine);
}

TEST_F(ProgressTest, StopHandlersAndReadersOnOtherThreads) {
  int stops = 0;
  InstallerProgress::RegisterStopHandler(&CountStop, &stops);
  InstallerProgress::RegisterStopHandler(&CountStop, &stops);  // replaces
  InstallerProgress::StopAll();
  EXPECT_EQ(stops, 1);
  InstallerProgress::UnregisterStopHandler(&CountStop);
  InstallerProgress::StopAll();
  EXPECT_EQ(stops, 1);

  // The Vedev reads texts while the run writes them: every read is a whole text.
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      const std::string text = InstallerProgress::Get(InstallerProgress::kProgressMessage);
      EXPECT_TRUE(text.empty() || text == std::string(200, 'a') || text == "short") << text;
    }
  });
  for (int i = 0; i < 20000; ++i) {
    InstallerProgress::SetProgressMessage(i % 2 == 0 ? std::string(200, 'a') : "short");
  }
  done = true;
  reader.join();
}

}  // namespace
}  // namespace Installer
