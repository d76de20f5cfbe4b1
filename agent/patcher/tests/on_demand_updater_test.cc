// The on-demand updater end to end with scripted installer, rebase, old updater and download
// components and the real patchers: the phases of an update and an install, the handshake,
// refresh failures, component errors and impediments, cancel, a new version, and the thresholds.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "agent/download/DownloadEngine.h"
#include "agent/patcher/OnDemandUpdater.h"
#include "agent/patcher/tests/StatusJson.h"
#include "agent/patcher/tests/UpdaterTestSupport.h"
#include "agent/products/update/InstallerRun.h"
#include "agent/service/base/Log.h"

namespace Vedev::Testing {
namespace {

// The installer engine's texts, read by the updater for the installer's errors and impediments.
class TextsOnlyEngine final : public InstallerEngine {
 public:
  void Reset(std::function<void(double)>, std::function<void(int32_t)>) override {}
  int32_t Run(const std::string&, const std::vector<std::string>&, const std::string&) override {
    return kInstallerFailed;
  }
  void StopAll() override {}
  std::string Message(int32_t kind) override {
    return kind == kInstallerImpedimentMessage ? "held up" : "it broke";
  }
  int32_t LastErrorCode() override { return 0; }
  int64_t TotalBytesWritten() override { return 0; }
};

// Searches on from one character past each match, so overlapping matches count: "aa" in "aaa" is
// found at 0 and 1 and gives 2. An empty part would match at each position, the end included.
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Fixture that runs a real OnDemandUpdater against components the test steers. Services supplies
// the factories, and those for components keep what they made in a member, so that a test can call
// Finish, Fail or Impede on it while the run waits. The product is shared with the updater too:
// tests change its state during the run and read the outcome from it after Join.
class OnDemandUpdaterTest : public PatcherTest {
 protected:
  void SetUp() override {
    PatcherTest::SetUp();
    SetInstallerEngine(std::make_shared<TextsOnlyEngine>());
    m_patchProduct = MakeGame();
    // One archive and nothing to patch: the patchers announce no work and complete.
    WriteArchive(GameData("base/game-100.KVX"), {Plain("a.bin", Contents(1, 0))});
    SetManifest(GameData(""), {{"base/game-100.KVX", 4}});
    m_files.AddFile(GameData("base/game-100.KVX"), false);
    m_product = MakeScoped<FakeUpdateProduct>(Scoped<IPatchProduct>(m_patchProduct.Get()));
    m_product->torrentPath = Path("game/game.torrent");
    WriteBytes(m_product->torrentPath, Bytes{1});
  }
  void TearDown() override {
    // The service lambdas hold this, so the run has to be over before the fixture's members go.
    // Tests that reset the updater themselves, or never made one in m_updater, leave nothing to
    // stop.
    if (m_updater) {
      m_updater->Cancel();
      m_updater->Join();
      m_updater.Reset();
    }
    SetInstallerEngine(nullptr);
    PatcherTest::TearDown();
  }

  OnDemandServices Services() {
    OnDemandServices s;
    s.getEngine = [] { return Scoped<DownloadEngine>(); };
    s.isDiskSpaceLow = [this] { return m_lowDisk.load(); };
    s.makeProduct = [this](const std::string&) { return Scoped<IUpdateProduct>(m_product.Get()); };
    s.makeForm = [] {
      IInstallForm::InstallSettings settings;
      settings.installSpeed = 5.0;
      settings.installTotals = {50};
      settings.downloadTotals = {100, 100};
      return std::make_unique<FakeForm>(2, settings);
    };
    s.makeInstaller = [this](const Scoped<IUpdateProduct>&, IInstallForm&, auto,
                             std::function<void(int64_t, int64_t)> onAmounts) {
      // Kept so that the test can report download figures in the installer's place. The 42
      // returned by the link below is what the status later shows as written_bytes.
      m_installAmounts = std::move(onAmounts);
      m_installer = MakeScoped<ScriptedComponent>(Script({50, 0, 0}, 5.0));
      return InstallerLink{Scoped<IUpdateComponent>(m_installer.Get()), [] { return 42; }};
    };
    s.makeRebase = [this](const Scoped<IUpdateProduct>&) {
      m_rebase = MakeScoped<ScriptedComponent>(Script({7, 0, 0}, 1.0));
      return Scoped<IUpdateComponent>(m_rebase.Get());
    };
    s.makeOldUpdater = [this](const Scoped<IUpdateProduct>&) {
      m_old = MakeScoped<ScriptedComponent>(Script({10, 0, 0}, 1.0));
      return OldUpdaterLink{Scoped<IUpdateComponent>(m_old.Get()), [this] { ++m_wakes; }};
    };
    // A new version makes the run call this again: m_download then points to the newest download,
    // while m_downloadsMade counts them all. The totals put 100 into section 0 and 100 into
    // section 1, so there is work both before and after the game becomes playable.
    s.makeDownloader = [this](const Scoped<IUpdateProduct>&,
                              const Scoped<::Downloader::Configuration>&, int64_t) {
      ScriptedComponent::Script script = Script({100, 100, 0}, 10.0);
      script.files = m_files.Files();
      script.pieceSize = m_files.PieceSize();
      script.pieces = m_files.PieceCount();
      auto download = MakeScoped<ScriptedComponent>(script);
      m_download = download;
      ++m_downloadsMade;
      DownloadLink link;
      link.component = Scoped<IUpdateComponent>(download.Get());
      ScriptedComponent* raw = download.Get();
      link.addPieceListener = [raw](PieceListener* l) { raw->pieces.Add(l); };
      link.removePieceListener = [raw](PieceListener* l) { raw->pieces.Remove(l); };
      link.statusFlag = [] { return true; };
      link.writeStatus = [](json::Object& object) { object["total"] = 5.0; };
      return link;
    };
    return s;
  }

  static ScriptedComponent::Script Script(std::vector<int64_t> totals, double speed) {
    ScriptedComponent::Script script;
    script.totals = std::move(totals);
    script.speed = speed;
    return script;
  }

  // Given a product instead of a name, the updater runs an update and takes no form. The ASSERT
  // leaves only this helper when Start fails, so the calling test goes on to its own checks.
  void StartUpdate() {
    m_updater = MakeScoped<OnDemandUpdater>(Scoped<IUpdateProduct>(m_product.Get()), Services());
    ASSERT_TRUE(m_updater->Start());
  }
  // Polls the current phase, so a phase that passes quickly can be missed. The tests wait for
  // those at which the run rests on a scripted component: 1 for the installer or the rebase, 4 for
  // the streamed download.
  bool ReachesPhase(int32_t phase) {
    return WaitUntil([&] { return m_updater->GetPhase() == phase; });
  }
  json::Object Status() {
    json::Object reply;
    EXPECT_EQ(m_updater->GetStatus(reply), 200);
    return reply;
  }

  Scoped<FakeProduct> m_patchProduct;
  ScriptedDownload m_files{2048};
  Scoped<FakeUpdateProduct> m_product;
  Scoped<OnDemandUpdater> m_updater;
  Scoped<ScriptedComponent> m_installer, m_rebase, m_old, m_download;
  std::function<void(int64_t, int64_t)> m_installAmounts;  // the installer's download figures
  std::atomic<int> m_downloadsMade{0}, m_wakes{0};
  std::atomic<bool> m_lowDisk{false};
};

// Follows the plain path: the patchers have nothing to do, so in phase 4 the run waits for the
// download alone, and Finish lets it go through to Join. The state is checked on both sides of
// that point, in the updater's status and in the product.
TEST_F(OnDemandUpdaterTest, StreamedUpdateRunsItsComponentsToAPlayableCompleteGame) {
  StartUpdate();
  EXPECT_EQ(m_updater->GetMode(), UpdateMode::kStreamedUpdate);
  EXPECT_STREQ(m_updater->GetType(), "update");
  ASSERT_TRUE(ReachesPhase(4));
  json::Object status = Status();
  EXPECT_EQ(Number(status, "state"), kTaskStateComponents);
  EXPECT_TRUE(status.Find("download_total") != status.end());
  EXPECT_TRUE(status.Find("background_download_available") != status.end());
  EXPECT_FALSE(m_product->Get().playable);  // the download announced section 0 work
  json::Object download;
  m_updater->WriteDownloadStatus(download);
  EXPECT_EQ(Number(download, "total"), 5.0);

  m_download->Finish();
  ASSERT_TRUE(m_updater->Join());
  const IUpdateProduct::State state = m_product->Get();
  EXPECT_TRUE(state.playable);
  EXPECT_TRUE(state.downloadComplete);
  EXPECT_TRUE(state.patchApplicationComplete);
  EXPECT_EQ(state.updateProgress, 1.0);
  status = Status();
  EXPECT_EQ(Number(status, "state"), kTaskStateComplete);
  EXPECT_EQ(Number(status, "progress"), 1.0);
  EXPECT_TRUE(status.Find("patch_application_complete") != status.end());
  EXPECT_EQ(m_product->refreshFlags, std::vector<int32_t>{0x7FFFFFFF});
  EXPECT_GE(m_product->streamingEnds.load(), 1);
  // The components are gone: no download status any more.
  download = json::Object();
  m_updater->WriteDownloadStatus(download);
  EXPECT_TRUE(download.Empty());
}

TEST_F(OnDemandUpdaterTest, AnAlreadyCompleteProductEndsAtOnceWithoutComponents) {
  m_product->Change([](IUpdateProduct::State& s) { s.downloadComplete = s.patchApplicationComplete = true; });
  StartUpdate();
  ASSERT_TRUE(m_updater->Join());
  EXPECT_EQ(m_downloadsMade.load(), 0);
  EXPECT_TRUE(m_product->Get().playable);
  EXPECT_EQ(m_product->Get().updateProgress, 1.0);
  EXPECT_EQ(Number(Status(), "state"), kTaskStateComplete);
}

TEST_F(OnDemandUpdaterTest, RefreshFailuresEndTheRunAndOnlyAnOfflineGameForgivesAMissingVersion) {
  struct Case {
    int32_t code;
    bool offline;
    double state;
    double error;
  };
  // An error of -1 means none. The rows show that both conditions are needed: 2220 is forgiven for
  // an offline game and reported otherwise, while 2210 is an error even for an offline game.
  const Case cases[] = {
      {2220, true, kTaskStateComplete, -1},
      {2220, false, kTaskStateError, 2220},
      {2210, true, kTaskStateError, 2210},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    m_product->refreshCode = c.code;
    // The product outlives each case, so its starting state is set again. patchApplicationComplete
    // is false to keep the run from ending as already complete, whatever the refresh returned.
    m_product->Change([&](IUpdateProduct::State& s) {
      s.supportsOffline = c.offline;
      s.playable = true;
      s.downloadComplete = true;
      s.patchApplicationComplete = false;
    });
    StartUpdate();
    ASSERT_TRUE(m_updater->Join());
    const json::Object status = Status();
    EXPECT_EQ(Number(status, "state"), c.state);
    EXPECT_EQ(Number(status, "error"), c.error);
    EXPECT_EQ(m_downloadsMade.load(), 0);
    m_updater.Reset();
  }
}

// Walks the install handshake: the first post names the method and gets 201, a rejected form
// leaves the task not ready, and an accepted one makes ReadyToStart true. Only then is Start
// called. The answers can be stored before the start and during the run, but no longer once it has
// finished.
TEST_F(OnDemandUpdaterTest, InstallWaitsForItsFormThenRunsTheInstallerAndRegistersTheGame) {
  m_updater = MakeScoped<OnDemandUpdater>("game", Services());
  json::Object reply, ignored;
  EXPECT_EQ(m_updater->HandlePost(json::Object(), reply), 400);  // no update_method yet
  EXPECT_EQ(m_updater->GetMode(), UpdateMode::kUnknown);
  EXPECT_FALSE(m_updater->ReadyToStart(ignored));

  json::Object first;
  first["update_method"] = "Simple Update";
  EXPECT_EQ(m_updater->HandlePost(first, reply), 201);
  EXPECT_EQ(m_updater->GetMode(), UpdateMode::kInstall);
  EXPECT_STREQ(m_updater->GetType(), "install");
  EXPECT_EQ(reply["response_uri"].ConstCast<json::String>().Value(), "install/game");
  EXPECT_FALSE(m_updater->ReadyToStart(ignored));
  json::Object rejected;
  rejected["reject"] = true;
  json::Object empty;
  EXPECT_EQ(m_updater->HandlePost(rejected, empty), 200);
  EXPECT_TRUE(empty.Empty());
  EXPECT_FALSE(m_updater->ReadyToStart(ignored));
  EXPECT_EQ(m_updater->HandlePost(json::Object(), reply), 200);
  EXPECT_TRUE(m_updater->ReadyToStart(ignored));
  json::Object record;
  m_updater->WriteConfig("config", record);
  ASSERT_TRUE(record.Find("config") != record.end());
  EXPECT_EQ(Number(record["config"].ConstCast<json::Object>(), "step"), 2.0);

  ASSERT_TRUE(m_updater->Start());
  ASSERT_TRUE(ReachesPhase(1));
  ASSERT_TRUE(WaitUntil([&] { return Number(Status(), "written_bytes") == 42.0; }));
  EXPECT_EQ(Number(Status(), "state"), kTaskStateFirstComponent);
  // The installer's data download: its figures are the answer's first section, all of the
  // download needed to play.
  ASSERT_TRUE(m_installAmounts);
  // Reports 300 of 1000, as the installer would. Both figures go to the first of three sections,
  // and what remains is 1000 - 300 = 700.
  m_installAmounts(300, 1000);
  const json::Object status = Status();
  EXPECT_EQ(Numbers(status, "download_total"), (std::vector<double>{1000, 0, 0}));
  EXPECT_EQ(Numbers(status, "download_current"), (std::vector<double>{300, 0, 0}));
  EXPECT_EQ(Number(status, "download_remaining"), 700.0);
  // Running, the answers are still stored, so that an install cut short can run again.
  record = json::Object();
  m_updater->WriteConfig("config", record);
  ASSERT_TRUE(record.Find("config") != record.end());
  EXPECT_EQ(Number(record["config"].ConstCast<json::Object>(), "step"), 2.0);
  m_installer->Finish();
  ASSERT_TRUE(m_updater->Join());
  record = json::Object();
  m_updater->WriteConfig("config", record);
  EXPECT_TRUE(record.Empty());  // finished: nothing more to store
  EXPECT_EQ(Number(Status(), "state"), kTaskStateComplete);
  EXPECT_EQ(m_product->registrations.load(), 1);
  EXPECT_EQ(m_product->operationsEnded.load(), 1);
  EXPECT_EQ(Status()["baseline"].ConstCast<json::String>().Value(), "base-7");
  EXPECT_EQ(m_downloadsMade.load(), 0);  // no streaming in a plain install
}

// A form reads the resource tree while the database, which holds its own lock as it saves, asks
// the task for its stored form: the save does not wait for the form's reading, so the two never
// wait for each other.
TEST_F(OnDemandUpdaterTest, ASaveDuringTheFormsReadingDoesNotWaitForIt) {
  // Form that runs a given function in the middle of being read, which puts the test's save inside
  // HandlePost. It is never finalized and has no settings, as no install is started from it.
  class ReadingForm final : public IInstallForm {
   public:
    explicit ReadingForm(std::function<void()> read) : m_read(std::move(read)) {}
    bool ReadForm(const json::Object&, const std::string&) override {
      m_read();
      return true;
    }
    json::Object WriteForm(const json::Object&, const json::Object& answers) override {
      return answers;
    }
    void WriteResponse(json::Object&, const std::string&) override {}
    bool IsFinalized() const override { return false; }
    InstallSettings GetInstallSettings() const override { return {}; }
    InstallChoices GetInstallChoices() const override { return {}; }

   private:
    std::function<void()> m_read;
  };
  // Neither ready nor timeout, so the check at the end fails if the form was never read.
  std::future_status saved = std::future_status::deferred;
  // Outside the form: a save that did wait would finish once the post is over.
  std::future<void> save;
  OnDemandServices services = Services();
  // The form's function needs the updater, but the services must exist before the updater is
  // constructed. The lambdas therefore capture this pointer by reference, and it has to be set
  // before the post.
  OnDemandUpdater* updater = nullptr;
  services.makeForm = [&] {
    return std::make_unique<ReadingForm>([&] {
      // The save needs a thread of its own: called directly, it would run on the thread that is
      // reading the form and could not show whether another thread has to wait.
      save = std::async(std::launch::async, [&] {
        json::Object record;
        updater->WriteConfig("config", record);
      });
      // Waits at most 20 seconds, still within ReadForm; a save held up by the reading gives
      // timeout here. The future of std::async blocks in its destructor, so if it ended in this
      // function a blocked save would hang the test instead of failing it.
      saved = save.wait_for(std::chrono::seconds(20));
    });
  };
  OnDemandUpdater install("game", services);
  updater = &install;
  json::Object post, reply;
  post["update_method"] = "manual update";
  EXPECT_EQ(install.HandlePost(post, reply), 201);
  EXPECT_EQ(saved, std::future_status::ready);
  // The thread uses install through the pointer, so it must be done before install is destroyed at
  // the end of the test.
  save.wait();
}

// Letter case does not matter but the spaces do: written with hyphens, the method is not
// recognised as streaming and gives a plain install, just as "Simple Update" does.
TEST_F(OnDemandUpdaterTest, UpdateMethodOfTheFirstPostChoosesTheInstallKind) {
  const std::pair<const char*, UpdateMode> cases[] = {
      {"patch on demand", UpdateMode::kStreamedInstall},
      {"PATCH On Demand", UpdateMode::kStreamedInstall},
      {"patch-on-demand", UpdateMode::kInstall},
  };
  for (const auto& [method, mode] : cases) {
    OnDemandUpdater install("game", Services());
    json::Object post, reply;
    post["update_method"] = method;
    EXPECT_EQ(install.HandlePost(post, reply), 201) << method;
    EXPECT_EQ(install.GetMode(), mode) << method;
  }
  // An update task takes no form.
  StartUpdate();
  json::Object post, reply;
  post["update_method"] = "patch on demand";
  EXPECT_EQ(m_updater->HandlePost(post, reply), 400);
}

TEST_F(OnDemandUpdaterTest, AComponentErrorEndsTheRunWithItsCodeOrLowDiskSpace) {
  for (const bool low : {false, true}) {
    SCOPED_TRACE(low);
    // Set before the run starts, low disk space takes the place of the component's own code: 2213
    // becomes 2101. The same failure is used in both rounds, so only the flag makes the
    // difference.
    m_lowDisk = low;
    StartUpdate();
    ASSERT_TRUE(ReachesPhase(4));
    m_download->Fail(2213);
    ASSERT_TRUE(m_updater->Join());
    const json::Object status = Status();
    EXPECT_EQ(Number(status, "state"), kTaskStateError);
    EXPECT_EQ(Number(status, "error"), low ? 2101 : 2213);
    EXPECT_FALSE(m_product->Get().downloadComplete);
    m_updater.Reset();
  }
  // A download without its torrent file cannot be made.
  m_lowDisk = false;
  std::remove(m_product->torrentPath.c_str());
  StartUpdate();
  ASSERT_TRUE(m_updater->Join());
  EXPECT_EQ(Number(Status(), "error"), 2151);
}

TEST_F(OnDemandUpdaterTest, ImpedimentsHoldUntilEverySourceClearedThemAndTheOldUpdaterIsWoken) {
  m_product->Change([](IUpdateProduct::State& s) { s.useOldUpdater = true; });
  StartUpdate();
  ASSERT_TRUE(ReachesPhase(4));
  // Impediments are kept by source. With 801 from the old updater and 803 from the download the
  // status gives 803; clearing the old updater's leaves the task impeded, and only when the
  // download's is cleared as well do the state and the error go back.
  m_old->Impede(801);
  m_download->Impede(803);
  json::Object status = Status();
  EXPECT_EQ(Number(status, "state"), kTaskStateImpeded);
  EXPECT_EQ(Number(status, "error"), 803);
  EXPECT_EQ(status["error_message"].ConstCast<json::String>().Value(), "held up");
  m_old->Impede(0);
  EXPECT_EQ(Number(Status(), "state"), kTaskStateImpeded);
  m_download->Impede(0);
  status = Status();
  EXPECT_EQ(Number(status, "state"), kTaskStateComponents);
  EXPECT_EQ(Number(status, "error"), -1);
  EXPECT_TRUE(status.Find("error_message") == status.end());

  // The old updater is woken once the download has section 0.
  m_download->Finish();
  // The wake has to come while the old updater is still running, so the test holds that component
  // open until it has been seen.
  ASSERT_TRUE(WaitUntil([&] { return m_wakes.load() > 0; }));
  m_old->Finish();
  ASSERT_TRUE(m_updater->Join());
  EXPECT_EQ(Number(Status(), "state"), kTaskStateComplete);
}

TEST_F(OnDemandUpdaterTest, CancelEndsTheRunWithoutAnError) {
  StartUpdate();
  ASSERT_TRUE(ReachesPhase(4));
  EXPECT_TRUE(m_updater->Cancel());
  // Join still returns true after a cancel, and the state that follows is kTaskStateEnded, apart
  // from both complete and error.
  ASSERT_TRUE(m_updater->Join());
  const json::Object status = Status();
  EXPECT_EQ(Number(status, "state"), kTaskStateEnded);
  EXPECT_EQ(Number(status, "error"), -1);
  EXPECT_FALSE(m_product->Get().downloadComplete);
}

TEST_F(OnDemandUpdaterTest, ANewVersionStartsTheComponentsAgain) {
  StartUpdate();
  ASSERT_TRUE(ReachesPhase(4));
  m_product->Change([](IUpdateProduct::State& s) { s.currentVersion = 7; });
  // Phase 4 already holds from before the change, so waiting for it first would prove nothing. The
  // second download is the sign that the run started over, and m_download now means that one,
  // which Finish has to reach.
  ASSERT_TRUE(WaitUntil([&] { return m_downloadsMade.load() == 2; }));
  ASSERT_TRUE(ReachesPhase(4));
  EXPECT_NE(LogText(kLogPatching).find("New version released (7), reinitializing update process"),
            std::string::npos);
  m_download->Finish();
  ASSERT_TRUE(m_updater->Join());
  EXPECT_EQ(Number(Status(), "state"), kTaskStateComplete);
}

TEST_F(OnDemandUpdaterTest, OtherThresholdsRecalibrateTheRunningDownload) {
  m_product->SetRecords({{1, 2, 1000}});
  StartUpdate();
  ASSERT_TRUE(ReachesPhase(4));
  EXPECT_EQ(m_download->GetThresholds(), (std::vector<int32_t>{1, 2}));
  const int before = m_download->thresholdCalls.load();
  // Without an engine the measured speed is 0: the last record counts. The same pair again
  // changes nothing; another one goes to the download, which announces its work again before
  // the run goes on.
  m_product->SetRecords({{5, 6, 2000}, {1, 2, 1000}});
  // That something does not happen cannot be waited for; a quarter of a second gives the run time
  // to see the new records and, if it were wrong, to pass them on.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(m_download->thresholdCalls.load(), before);
  m_product->SetRecords({{7, 8, 1000}});
  ASSERT_TRUE(WaitUntil([&] { return m_download->thresholdCalls.load() > before; }));
  EXPECT_EQ(m_download->GetThresholds(), (std::vector<int32_t>{7, 8}));
  ASSERT_TRUE(ReachesPhase(4));
  EXPECT_NE(LogText(kLogPatching).find("Recalibration triggered: Speed - 0"), std::string::npos);
  m_download->Finish();
  ASSERT_TRUE(m_updater->Join());
  EXPECT_EQ(Number(Status(), "state"), kTaskStateComplete);
}

// Text that is empty, zero or negative falls back to 100, while 250 is taken as it is. The
// scripted rebase itself says 7 at a speed of 1, so the logged line with its speed of 10 does not
// come from the script's figures.
TEST_F(OnDemandUpdaterTest, ARebaseAnnouncesItsConfiguredWork) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "[100, 0, 0]"}, {"0", "[100, 0, 0]"}, {"-4", "[100, 0, 0]"}, {"250", "[250, 0, 0]"}};
  m_product->needsRebase = true;
  m_product->method = "simple update";
  for (const auto& [work, announced] : cases) {
    SCOPED_TRACE(work);
    const std::string expected =
        std::string("source = 1\n\tspeed = 10.000000\n\tthresholds=") + announced;
    // The first three cases expect the same text, so merely finding it would prove nothing after
    // the first; the count has to go up by exactly one in each round.
    const size_t before = Occurrences(LogText(kLogPatching), expected);
    m_product->rebaseWork = work;
    StartUpdate();
    ASSERT_TRUE(ReachesPhase(1));
    EXPECT_EQ(Occurrences(LogText(kLogPatching), expected), before + 1);
    m_updater->Cancel();
    ASSERT_TRUE(m_updater->Join());
    m_updater.Reset();
  }
}

TEST(ChooseThresholdsTest, PicksTheRecordForTheSpeedAndTellsWhetherItChanged) {
  const std::vector<ProductConfig::Threshold> records = {{1, 2, 1000}, {3, 4, 500}, {5, 6, 100}};
  struct Case {
    std::vector<ProductConfig::Threshold> records;
    int64_t speed;
    bool ignore;
    std::vector<uint32_t> before, after;
    bool changed;
  };
  // Records go from the fastest down, and the first one whose speed the measured speed reaches is
  // taken. At 700, 1000 is out of reach and 500 is not, which gives {3, 4}. With no records a
  // fixed pair comes back. In the last row the first two values are already right, so the vector
  // is left alone, its third value 9 included, and the result is false.
  const Case cases[] = {
      {{}, 50, false, {}, {0xFFFFFFFF, 0x7FFFFFFF}, true},
      {records, 5000, false, {}, {1, 2}, true},    // faster than every record: the first
      {records, 700, false, {}, {3, 4}, true},
      {records, 10, false, {}, {5, 6}, true},      // slower than all: the last
      {records, 10, true, {}, {1, 2}, true},       // ignoring the speed test: the first
      {records, 700, false, {3, 4, 9}, {3, 4, 9}, false},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> thresholds = c.before;
    EXPECT_EQ(ChooseThresholds(c.records, c.speed, c.ignore, thresholds), c.changed) << c.speed;
    EXPECT_EQ(thresholds, c.after) << c.speed;
  }
}

}  // namespace
}  // namespace Vedev::Testing
