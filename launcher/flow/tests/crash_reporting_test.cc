// The Launcher's crash settings: its name, project and build, and the reporter found in the
// Vedev's folder beside the Launcher application's folder.
#include "launcher/flow/CrashReporting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

#include "core/System/Debug/CrashHandler.h"
#include "launcher/agent/Backend.h"
#include "launcher/flow/LauncherPaths.h"

namespace Corvane {
namespace {

class CrashReportingTest : public ::testing::Test {
 protected:
  CrashReportingTest() {
    // The record is installed, but no fault handler: a test process keeps its own.
    setenv(Quillmar::Debug::kDisableExceptionHandler, "1", 1);
    Quillmar::Debug::ResetCrashStateForTesting();
    ResetLauncherPathsForTesting();
    CurrentClientInfo().launchPath =
        folder.filePath(QStringLiteral("S/client/Quillmar Launcher.app")).toStdString();
  }
  ~CrashReportingTest() override {
    Quillmar::Debug::ResetCrashStateForTesting();
    ResetLauncherPathsForTesting();
  }
  QTemporaryDir folder;
};

TEST_F(CrashReportingTest, TheReporterInTheVedevsFolder) {
  const QString reporter =
      folder.filePath(QStringLiteral("S/Vedev/Error Reporter.app/Contents/MacOS/Error Reporter"));
  ASSERT_TRUE(QDir().mkpath(QFileInfo(reporter).path()));
  QFile file(reporter);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  SetupCrashReporting();
  const Quillmar::Debug::CrashSettings& settings = Quillmar::Debug::GetCrashSettings();
  EXPECT_EQ(settings.projectNumber, 19140311u);
  EXPECT_EQ(settings.buildNumber, 1949u);
  EXPECT_STREQ(settings.programName, ExecutableName().c_str());
  EXPECT_EQ(std::string(settings.reporterPath), reporter.toStdString());
}

TEST_F(CrashReportingTest, NoReporterInstalled) {
  SetupCrashReporting();
  EXPECT_STREQ(Quillmar::Debug::GetCrashSettings().reporterPath, "");
  EXPECT_EQ(Quillmar::Debug::GetCrashSettings().buildNumber, 1949u);
}

}  // namespace
}  // namespace Corvane
