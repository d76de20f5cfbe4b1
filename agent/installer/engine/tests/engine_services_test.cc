// The engine's service calls reach this module's conflict manager and pools.
#include <gtest/gtest.h>

#include "agent/installer/engine/EngineServices.h"
#include "agent/installer/jobs/testing/JobsFixture.h"
#include "agent/installer/run/RunServices.h"

namespace Installer::Testing {
namespace {

class EngineServicesTest : public PipelineTest {};

// The file is declared on the fixture's manager but created and committed through the engine's
// interface, which works only if both reach the same instance.
TEST_F(EngineServicesTest, EngineCallsReachTheConflictManagerAndThePools) {
  InstallEngineServices();
  IConflictManager& conflicts = GetConflictManager();
  ASSERT_TRUE(cm.AddFile(1, P("New/a"), NormalUninstall(), ReplaceResolution(), false).IsOk());
  StatusVector statuses;
  conflicts.CreateAll(statuses);
  // CreateAll leaves the file under its working name for pass 1; ResolveConflicts then gives it
  // the final one.
  EXPECT_TRUE(Exists(Working(1, "New/a")));
  EXPECT_TRUE(conflicts.ResolveConflicts(statuses));
  EXPECT_TRUE(Exists(P("New/a")));
  conflicts.Reset();
  EXPECT_EQ(cm.LastPass(), 0);

  IInstallerJobs& jobs = GetInstallerJobs();
  jobs.SetupPools(25, 100);
  EXPECT_EQ(jobs.LongestQueue(), 0u);
  // With no job queued, Update has nothing to report.
  EXPECT_FALSE(jobs.Update());
  // Emptied so that later tests do not inherit the services.
  SetConflictManager(nullptr);
  SetInstallerJobs(nullptr);
}

}  // namespace
}  // namespace Installer::Testing
