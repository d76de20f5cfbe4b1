// The installer's pools, its job base and the jobs themselves, run through the controller.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "agent/installer/jobs/Jobs.h"
#include "agent/installer/jobs/WorkOrders.h"
#include "agent/installer/jobs/testing/JobsFixture.h"
#include "agent/installer/text/SymbolTable.h"

namespace Installer::Testing {
namespace {

using Quillmar::Jobs::JobController;
using Quillmar::Jobs::RefPtr;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A job of any tag that notes the thread it ran on, and can fail, warn or hand on a buffer.
class ProbeJob : public InstallerJob {
 public:
  enum Mode { kProduce, kFail, kWarn };
  ProbeJob(uint32_t tag, Mode mode = kProduce, int32_t inputs = 0)
      : InstallerJob(inputs, 7), m_tag(tag), m_mode(mode) {}
  bool Execute() override {
    ranOn = std::this_thread::get_id();
    ran.fetch_add(1);
    if (m_mode == kFail) {
      ReportStatus(InstallerStatus(kStatusError, "probe failed"));
      return false;
    }
    if (m_mode == kWarn) {
      Warn("probe skipped");
      return false;
    }
    RefPtr<ManagedBuffer> out(new ManagedBuffer(4));
    SetOutput(out.Get());
    return true;
  }
  uint32_t Tag() override { return m_tag; }

  std::thread::id ranOn;
  std::atomic<int> ran{0};

 private:
  uint32_t m_tag;
  Mode m_mode;
};

TEST(JobControllerTest, ComputeWorkersFollowTheProcessors) {
  for (const auto& [processors, workers] :
       std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 6}}) {
    StatusQueue statuses;
    InstallerJobController controller(statuses);
    controller.SetupPools(processors);
    EXPECT_EQ(controller.ComputeWorkers(), workers) << processors;
    EXPECT_EQ(controller.ReadPool(), 0);
    EXPECT_EQ(controller.ComputePool(), 1);
    EXPECT_EQ(controller.WritePool(), 2);
  }
}

TEST(JobControllerTest, QueueLimitsMustBeOrdered) {
  StatusQueue statuses;
  InstallerJobController controller(statuses);
  controller.SetupPools(2);
  EXPECT_TRUE(controller.SetQueueLimits(25, 100));
  EXPECT_FALSE(controller.SetQueueLimits(30, 20));
  EXPECT_FALSE(controller.SetQueueLimits(-1, 20));
  EXPECT_TRUE(controller.IsAtOrBelowLowWater());
  EXPECT_FALSE(controller.IsAboveHighWater());
}

TEST_F(PipelineTest, UnroutedTagsRunOnTheReadWorker) {
  RefPtr<ProbeJob> read(new ProbeJob(JobTag("read")));
  RefPtr<ProbeJob> copyPatch(new ProbeJob(JobTag("cppt")));
  RefPtr<ProbeJob> write(new ProbeJob(JobTag("writ")));
  for (const auto& job : {read, copyPatch, write}) ASSERT_TRUE(controller.Enqueue(job));
  EXPECT_TRUE(Drain().IsOk());
  EXPECT_EQ(copyPatch->ranOn, read->ranOn);
  EXPECT_NE(write->ranOn, read->ranOn);
}

TEST_F(PipelineTest, SecondRunMakesNoPoolsAndWorksAfterAStoppedOne) {
  const int32_t workers = controller.ComputeWorkers();
  RefPtr<ProbeJob> failing(new ProbeJob(JobTag("ogwa"), ProbeJob::kFail));
  ASSERT_TRUE(controller.Enqueue(failing));
  EXPECT_EQ(Drain().Message(), "probe failed");  // the failure stops every pool
  controller.SetupPools(16);
  EXPECT_EQ(controller.ComputeWorkers(), workers);
  RefPtr<ProbeJob> next(new ProbeJob(JobTag("ogwa")));
  ASSERT_TRUE(controller.Enqueue(next));
  EXPECT_TRUE(Drain().IsOk());
  EXPECT_EQ(next->ran.load(), 1);
}

TEST_F(PipelineTest, FailureTravelsDownTheChainWithoutRunningIt) {
  for (ProbeJob::Mode mode : {ProbeJob::kFail, ProbeJob::kWarn}) {
    WorkOrder order;
    RefPtr<ProbeJob> head(new ProbeJob(JobTag("read"), mode));
    RefPtr<ProbeJob> middle(new ProbeJob(JobTag("ogwa"), ProbeJob::kProduce, 1));
    RefPtr<ProbeJob> tail(new ProbeJob(JobTag("writ"), ProbeJob::kProduce, 1));
    const int32_t a = JobController::AddJob(&order, head);
    const int32_t b = JobController::AddJob(&order, middle);
    const int32_t c = JobController::AddJob(&order, tail);
    ASSERT_EQ(JobController::Connect(&order, a, b, 0), 1);
    ASSERT_EQ(JobController::Connect(&order, b, c, 0), 1);
    ASSERT_EQ(JobController::Assign(&order, &controller), 1);
    const InstallerStatus status = Drain();
    EXPECT_EQ(middle->ran.load(), 0);
    EXPECT_EQ(tail->ran.load(), 0);
    if (mode == ProbeJob::kFail) {
      EXPECT_EQ(status.Message(), "probe failed");
      EXPECT_THAT(hooks.Lines(),
                  Contains("This error occurred while executing line 7 of the file list."));
      controller.SetupPools(4);
    } else {
      EXPECT_TRUE(status.IsOk());  // a tolerated stop pushes no status
      EXPECT_THAT(hooks.Lines(), Contains("probe skipped"));
    }
  }
}

TEST_F(PipelineTest, RefusedConnectionFailsTheBuild) {
  RecordingTarget target;
  WorkOrder order;
  int32_t previous = -1;
  ASSERT_TRUE(AddReadJob(order, nullptr, 1, &previous).IsOk());
  // Slot 0 of a write job already holds its target: nothing may be connected there.
  const int32_t before = previous;
  const InstallerStatus status = AddWriteJob(order, &target, {}, 0, &previous, 1);
  EXPECT_EQ(status.Code(), kStatusError);
  EXPECT_EQ(status.DetailCode(), kDetailScriptOrArchive);
  EXPECT_EQ(status.Message(), "<InstallFailed> <ContactTechSupport>");
  EXPECT_EQ(previous, before);
  EXPECT_EQ(InstallerErrorLogPath(), P("shared/Quillmar/InstallerErrors/InstallerErrors.log"));
  EXPECT_THAT(Read(InstallerErrorLogPath()), HasSubstr("Failed to connect jobs\n"));
}

TEST_F(PipelineTest, ReadRetriesFollowThePolicy) {
  static uint32_t now = 1000;
  ReadRetryPolicy::SetClockForTesting([] { return now; });
  struct Case {
    const char* name;
    uint32_t laterSeconds;  // how long after the second attempt the third comes
    ReadRetryPolicy::Decision third;
  } cases[] = {
      {"within the minute, no disc to ask for", 30, ReadRetryPolicy::kGiveUp},
      {"past the minute", 61, ReadRetryPolicy::kTimedOut},
  };
  for (const Case& c : cases) {
    ReadRetryPolicy policy;
    bool flush = false;
    now = 1000;
    EXPECT_EQ(policy.Next("first", true, &flush), ReadRetryPolicy::kRetry) << c.name;
    EXPECT_EQ(policy.Next("second", true, &flush), ReadRetryPolicy::kRetry) << c.name;
    now += c.laterSeconds;
    EXPECT_EQ(policy.Next("third", true, &flush), c.third) << c.name;
    EXPECT_FALSE(flush);
  }
  EXPECT_THAT(hooks.Lines(), Contains("Error encountered. Retrying: second"));
  ReadRetryPolicy::SetClockForTesting(nullptr);

  GetScriptSymbols().Define("Discless_Install", "1");
  EXPECT_FALSE(DiscPromptAllowed());
}

class StreamingHooks : public RecordingHooks {
 public:
  bool UsesStreaming() override { return true; }
};

TEST_F(PipelineTest, StreamedProductGivesUpAtTheSecondAttempt) {
  StreamingHooks streaming;
  IRunHooks* previous = SetRunHooks(&streaming);
  ReadRetryPolicy policy;
  bool flush = false;
  EXPECT_EQ(policy.Next("a", true, &flush), ReadRetryPolicy::kRetry);
  EXPECT_EQ(policy.Next("b", true, &flush), ReadRetryPolicy::kGiveUp);
  SetRunHooks(previous);
}

class DigestHooks : public RecordingHooks {
 public:
  std::vector<Quillmar::Util::MD5Digest> DigestsAt(uint32_t position) override {
    if (position != 4096) return {};
    Quillmar::Util::MD5Digest one;
    one.fill('1');
    Quillmar::Util::MD5Digest two;
    two.fill('2');
    return {one, two};
  }
};

// Runs one write job of `data` into the target.
InstallerStatus RunWrite(InstallerJobController& controller, RecordingTarget& target,
                         const std::string& data, WriteJobParams params) {
  RefPtr<WriteJob> job(new WriteJob(std::move(params), 3));
  RefPtr<RepackTargetData> record(new RepackTargetData(&target));
  RefPtr<ManagedBuffer> buffer(new ManagedBuffer(static_cast<uint32_t>(data.size())));
  std::copy(data.begin(), data.end(), buffer->bytes.begin());
  job->SetInput(0, record.Get());
  job->SetInput(1, buffer.Get());
  EXPECT_TRUE(controller.Enqueue(job));
  return controller.WaitForJobs();
}

TEST_F(PipelineTest, WriteAppendsDigestsAndZerosOrRefusesAnUnexpectedSize) {
  DigestHooks digests;
  IRunHooks* previous = SetRunHooks(&digests);
  RecordingTarget target;
  WriteJobParams params;
  params.destination = "d";
  params.source = "s";
  params.writePosition = 4096;
  params.trailingZeros = 3;
  ASSERT_TRUE(RunWrite(controller, target, "data", params).IsOk());
  ASSERT_EQ(target.writes.size(), 1u);
  EXPECT_EQ(target.writes[0].bytes,
            "data" + std::string(16, '1') + std::string(16, '2') + std::string(3, '\0'));
  EXPECT_EQ(target.writes[0].offset, 4096);
  EXPECT_EQ(target.openedSize, 4u + 35);
  EXPECT_EQ(target.closed, 1);

  params.expectedSize = 5;
  ASSERT_TRUE(RunWrite(controller, target, "data", params).IsOk());
  EXPECT_EQ(target.opened.size(), 1u);  // nothing opened for the refused data
  EXPECT_THAT(digests.Lines(), Contains(HasSubstr("WARNING: Write job cancelled dest=d input=s. "
                                                  "Expected size to be 5 bytes")));
  SetRunHooks(previous);
}

TEST_F(PipelineTest, FailedWriteEmptiesTheFileAndStopsOrIsSkipped) {
  RecordingTarget target;
  target.failWrites = true;
  GetInstallerState().SetRepackTarget(&target);
  WriteJobParams params;
  params.destination = "d";
  EXPECT_EQ(RunWrite(controller, target, "data", params).Message(), "disk full");
  EXPECT_EQ(target.aborted, 1);
  EXPECT_EQ(target.closed, 0);

  controller.SetupPools(4);
  target.tolerant = true;
  EXPECT_TRUE(RunWrite(controller, target, "data", params).IsOk());
  EXPECT_EQ(target.aborted, 2);
  EXPECT_THAT(hooks.Lines(), Contains("disk full"));
}

TEST_F(PipelineTest, ZeroFileIsWrittenInPiecesOfFiveMebibytes) {
  RecordingTarget target;
  RepackOutput output;
  output.target = &target;
  output.destination = "Data/zero.bin";
  output.expectedSize = 12 * 1024 * 1024;
  RepackSizeInfo size;
  size.writePosition = 100;
  ASSERT_TRUE(SubmitZeroWriteJob(0, 0, controller, {}, output, size).IsOk());
  ASSERT_TRUE(Drain().IsOk());
  EXPECT_THAT(target.lengths, ElementsAre(5242880u, 5242880u, 2097152u));
  ASSERT_EQ(target.writes.size(), 3u);
  EXPECT_EQ(target.writes[1].offset, 100 + 5242880);
  EXPECT_EQ(target.writes[2].offset, 100 + 2 * 5242880);
  EXPECT_EQ(target.closed, 1);
}

}  // namespace
}  // namespace Installer::Testing
