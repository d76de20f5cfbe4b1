// The scripted test engine: canned answers, staged download progress, system requirement texts,
// and its result queue.
#include <gtest/gtest.h>

#include <chrono>

#include "launcher/agent/MockEngine.h"

namespace Corvane {
namespace {

using Clock = std::chrono::steady_clock;

// The limit is in milliseconds. A timeout is only recorded, so the caller goes on with an empty
// buffer, on which CheckResult raises code 8.
ByteBuffer Take(MockEngine& engine) {
  ByteBuffer buffer;
  EXPECT_TRUE(engine.WaitForResult(buffer, 2000));
  return buffer;
}

TEST(MockEngineTest, DownloadProgressIsCutIntoStages) {
  MockEngine engine;
  // Without thresholds the lists hold one stage: download 0.5 of 100 gives 50, and update 0.0 of
  // 10 gives 0.
  engine.PostDownloadProgress(1001, 0.4, 0.0, 0.5, false, 100, 10, {});
  ByteBuffer result = Take(engine);
  const auto& one = CheckResult<UpdateProgressResult>(result);
  EXPECT_EQ(one.code, 10);
  EXPECT_EQ(one.uid, "gm3");
  EXPECT_EQ(one.download_current, (std::vector<double>{50}));
  EXPECT_EQ(one.download_total, (std::vector<double>{100}));
  EXPECT_EQ(one.update_current, (std::vector<double>{0}));
  EXPECT_FALSE(one.done);

  engine.SetGameInstalled(true);
  engine.PostDownloadProgress(1004, 1.0, 0.75, 0.5, true, 100, 10, {0.3, 0.7});
  result = Take(engine);
  const auto& staged = CheckResult<UpdateProgressResult>(result);
  EXPECT_EQ(staged.code, 12);
  EXPECT_TRUE(staged.done);
  EXPECT_TRUE(staged.playable);
  EXPECT_EQ(staged.thresholds, (std::vector<double>{0.3, 0.7}));
  ASSERT_EQ(staged.download_current.size(), 3u);
  // The thresholds 0.3 and 0.7 cut the range from 0 to 1 into stages 0.3, 0.4 and 0.3 wide. A
  // download at 0.5 fills the first, is (0.5 - 0.3) / 0.4 = half through the second, and has not
  // reached the third.
  EXPECT_DOUBLE_EQ(staged.download_current[0], 100);
  EXPECT_DOUBLE_EQ(staged.download_current[1], 50);
  EXPECT_DOUBLE_EQ(staged.download_current[2], 0);
  // The update, at 0.75, is past the second stage, so that one holds its full 10; the third holds
  // about 1.67.
  EXPECT_DOUBLE_EQ(staged.update_current[1], 10);
  EXPECT_DOUBLE_EQ(staged.update_current[2], 10 * (0.75 - 0.7) / 0.3);
}

TEST(MockEngineTest, MinimumSpecificationsReplaceTheErrorText) {
  MockEngine engine;
  engine.SetErrorCode(2100);
  engine.SetErrorText("Disk full");
  engine.SetMinSpecValue("os", "10.6");
  engine.SetMinSpecValue("cpu", "Core 2");
  engine.PostDownloadProgress(1001, 0.1, 0, 0.1, false, 1, 1, {});
  ByteBuffer result = Take(engine);
  const auto& failing = CheckResult<UpdateProgressResult>(result);
  // While requirement texts are set and the machine does not count as playable, 2510 and state
  // 1200 take the place of the canned 2100 and the posted 1001.
  EXPECT_EQ(failing.status, 2510);
  EXPECT_EQ(failing.state, 1200);
  EXPECT_TRUE(failing.message.empty());
  EXPECT_EQ(failing.system_requirements.size(), 2u);

  engine.SetMinSpecPlayable(true);
  engine.PostDownloadProgress(1001, 0.1, 0, 0.1, false, 1, 1, {});
  result = Take(engine);
  // The requirement texts are still set here; the playable flag alone brings back the canned error
  // and the posted state.
  EXPECT_EQ(CheckResult<UpdateProgressResult>(result).status, 2100);
  EXPECT_EQ(CheckResult<UpdateProgressResult>(result).state, 1001);

  engine.SetMinSpecValue("os", "");
  engine.SetMinSpecValue("cpu", "");
  engine.PostDownloadProgress(1001, 0.1, 0, 0.1, false, 1, 1, {});
  result = Take(engine);
  // With both texts emptied the canned error text is reported again. The playable flag is still
  // true from the step above.
  EXPECT_EQ(CheckResult<UpdateProgressResult>(result).message, "Disk full");
  EXPECT_TRUE(CheckResult<UpdateProgressResult>(result).system_requirements.empty());
}

TEST(MockEngineTest, GamePresenceFromTheCannedFlags) {
  MockEngine engine;
  Game entry;
  entry.uid = "qor";
  entry.selectedLocale = "deDE";
  entry.assetLocale = "enGB";
  engine.SetBackgroundDownloadAvailable(true);
  engine.SetBackgroundDownloadComplete(true);
  engine.GetGamePresent(entry);
  ByteBuffer result = Take(engine);
  const auto& absent = CheckResult<GamePresentResult>(result);
  EXPECT_FALSE(absent.installed);
  EXPECT_FALSE(absent.background_download_available);  // only for an installed game
  EXPECT_FALSE(absent.background_download_complete);
  // Not up to date reads as half done; once the flag is set below, the same query gives 1.0.
  EXPECT_EQ(absent.update_progress, 0.5);
  EXPECT_EQ(absent.selected_locale, "deDE");
  EXPECT_EQ(absent.selected_asset_locale, "enGB");
  EXPECT_EQ(absent.install_dir, "C:/Program Files/qor");
  EXPECT_EQ(absent.variant_install_dir, "C:/Program Files/PTR/qor");
  EXPECT_EQ(absent.current_version, 6285);

  engine.SetGameInstalled(true);
  engine.SetGameUpToDate(true);
  engine.GetGamePresent(entry);
  result = Take(engine);
  const auto& present = CheckResult<GamePresentResult>(result);
  EXPECT_TRUE(present.installed);
  EXPECT_TRUE(present.background_download_available);
  EXPECT_EQ(present.update_progress, 1.0);

  EXPECT_TRUE(engine.GetGamePresentAlt(entry));
  EXPECT_TRUE(engine.SubmitInstallTicket(entry, {{"target_dir", "/G"}}));
  // The next result out has to be the ticket's, since the typed check raises on another class.
  // GetGamePresentAlt therefore answers through its return value and puts nothing in the queue
  // ahead of it.
  result = Take(engine);
  EXPECT_TRUE(CheckResult<InstallTicketResult>(result).ticket_accepted);
  EXPECT_EQ(CheckResult<InstallTicketResult>(result).result_uri, "install/qor");
  EXPECT_EQ(CheckResult<InstallTicketResult>(result).options.at("target_dir"), "/G");
}

TEST(MockEngineTest, QuickPostsComeOutInOrderOnePerSignal) {
  MockEngine engine;
  ByteBuffer buffer;
  auto start = Clock::now();
  EXPECT_FALSE(engine.WaitForResult(buffer, 100));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(90));

  engine.PostRepairProgress(0.1, false);
  engine.PostGameLaunched();
  engine.PostInstallCanceled();
  start = Clock::now();
  // Fatal on failure, because the next line reads through the buffer's result, which a timeout
  // would not have filled.
  ASSERT_TRUE(engine.WaitForResult(buffer, 200));
  EXPECT_EQ(buffer.Result()->code, 37);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(150));  // the one signal
  ASSERT_TRUE(engine.WaitForResult(buffer, 200));  // after its whole wait
  EXPECT_EQ(buffer.Result()->code, 21);
  EXPECT_TRUE(CheckResult<LaunchResult>(buffer).launched);
  // Three posts leave one signal behind. The later results are already queued, but a wait finds
  // them only when its own 200 ms run out, and it still returns true then.
  ASSERT_TRUE(engine.WaitForResult(buffer, 200));
  EXPECT_EQ(buffer.Result()->code, 13);
  EXPECT_TRUE(buffer.Result()->done);
  // One immediate return and two whole waits make about 400 ms; the bound leaves 20 ms for timer
  // slack.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(380));
}

TEST(MockEngineTest, ConnectionFiguresAreCopied) {
  MockEngine engine;
  ConnectionInfo figures;
  figures.total = 1000;
  figures.completed = 0.5;
  figures.public_address = "1.2.3.4";
  figures.upload_rate = 9;
  engine.SetConnectionInfo(figures);
  Game entry;
  entry.uid = "gm3";
  engine.GetConnectionInfo(entry);
  ByteBuffer result = Take(engine);
  const auto& info = CheckResult<ConnectionInfoResult>(result);
  EXPECT_EQ(info.total, 1000);
  EXPECT_EQ(info.completed, 0.5);
  EXPECT_EQ(info.public_address, "1.2.3.4");
  EXPECT_EQ(info.upload_rate, 9);
  // The shared instance is one object however often it is asked for; the tests above set their
  // canned values on local engines instead.
  EXPECT_EQ(&MockEngine::Instance(), &MockEngine::Instance());
}

}  // namespace
}  // namespace Corvane
