// The update components as their starter meets them: started with a listener and a source, they
// run the installer engine (a recording one) on what they found or downloaded and report through
// the listener; the updater waits for its wake, the installer component downloads its data by
// torrent from a loopback web seed first when told to, the rebase fetches its baseline archive.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/download/testing/EngineTestSupport.h"
#include "agent/products/Product.h"
#include "agent/products/update/testing/UpdateProductTest.h"
#include "agent/products/update/Components.h"
#include "agent/products/update/UpdateServices.h"
#include "agent/products/update/testing/UpdateTestSupport.h"
#include "agent/service/settings/Settings.h"
#include "shared/Components/BundleVersion.h"

namespace Vedev::Testing {
namespace {

using Strings = std::vector<std::string>;

// The calls of a listener as texts ("initialized 2 [5] 10000000", "error 2 2600", ...), and the
// last progress amount.
class Calls final : public UpdateListener {
 public:
  // Unlike an impediment, an error keeps its source number in the text, so source 2 with code 2600
  // reads "error 2 2600".
  void OnError(int32_t source, int32_t code) override {
    Add("error " + std::to_string(source) + " " + std::to_string(code));
  }
  void OnImpediment(int32_t source, int32_t code) override {
    Add("impediment " + std::to_string(code));
  }
  // Amounts stay out of the texts, because the number of progress reports can depend on timing, as
  // in the download test, while the texts are compared exactly.
  void OnProgress(int32_t source, int32_t section, int64_t amount) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    amounts.push_back(amount);
  }
  // The sizes follow one another without a separator and the speed is cut to a whole number:
  // {4000} at 10000000.0 from source 2 gives "initialized 2 [4000] 10000000".
  void OnInitialized(int32_t source, const std::vector<int64_t>& sizes, double speed) override {
    std::string text = "initialized " + std::to_string(source) + " [";
    for (int64_t size : sizes) text += std::to_string(size);
    Add(text + "] " + std::to_string(static_cast<int64_t>(speed)));
  }
  void OnSectionComplete(int32_t, int32_t) override { Add("section"); }
  void OnComplete(int32_t source) override { Add("complete " + std::to_string(source)); }

  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    texts.clear();
    amounts.clear();
  }
  // Returns a copy made under the lock, so a test can poll it with WaitUntil while the component
  // is still reporting.
  Strings Texts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return texts;
  }
  std::vector<int64_t> Amounts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return amounts;
  }

 private:
  // Takes m_mutex itself, and the mutex is not recursive, so a callback must not hold the lock
  // when it calls this.
  void Add(std::string text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    texts.push_back(std::move(text));
  }
  std::mutex m_mutex;
  Strings texts;
  std::vector<int64_t> amounts;
};

// Product, folder and listener shared by the component tests. The product's current_version, 150,
// is the build that the updater tests measure the bundle against.
class ComponentsTest : public UpdateProductTest {
 protected:
  // The base SetUp must run first because it creates m_installer. A successful run then writes
  // build 150 into the bundle, the same as the product's current_version, so the updater's
  // comparison afterwards finds its target.
  void SetUp() override {
    UpdateProductTest::SetUp();
    m_installer->newBuild = 150;
    m_folder = GameFolder("One", 100);
  }
  // `extra` holds further members as JSON text without the surrounding braces. The joining comma
  // is added here, and an empty `extra` adds nothing, so the record stays valid JSON either way.
  Scoped<Product> MakeProduct(const std::string& extra = "") {
    return Made("abc", Record(m_folder, std::string("\"updater_product\":\"qor_patch\","
                                                    "\"current_version\":150,"
                                                    "\"uninstall_path\":\"/u/Uninstall\","
                                                    "\"installed_locales\":[\"enUS\",\"deDE\"]") +
                                            (extra.empty() ? "" : "," + extra)));
  }
  // The return type must stay void, since ASSERT_TRUE returns from the function it stands in. A
  // failed start therefore leaves Begin but not the calling test, which goes on to its next line.
  template <class Component>
  void Begin(Component& component, int32_t source) {
    // Listener and source are set before Start, so that the very first report is already recorded
    // and carries the right source number: 2 for kSourceUpdater, 1 for kSourceInstaller.
    component.AddListener(&m_calls);
    component.SetSource(source);
    ASSERT_TRUE(component.Start());
  }
  // The content is plain filler, since the recording engine never interprets it; the tests use the
  // name and the size. The folder has to be created first, because an ofstream does not create
  // missing directories.
  void WriteArchive(const std::string& name, size_t size) {
    std::filesystem::create_directories(m_folder + "/Updates");
    std::ofstream(m_folder + "/Updates/" + name) << std::string(size, 'x');
  }

  std::string m_folder;
  // Components get a plain pointer to this listener. As a fixture member it outlives the Scoped
  // handles in the test body.
  Calls m_calls;
};

// With a target of 150, an equal build completes without a stage. Build 100 is too old and ends in
// error 2110, while 160 still completes but leaves stage 2427. No archive means a size and a speed
// of 0.
TEST_F(ComponentsTest, AnUpdaterWithoutAnArchiveOnlyComparesTheBuild) {
  struct Case {
    int32_t installed;
    Strings calls;
    Strings stages;
  } cases[] = {
      {150, {"initialized 2 [0] 0", "complete 2"}, {}},
      {100, {"initialized 2 [0] 0", "error 2 2110"}, {"4/2110"}},
      {160, {"initialized 2 [0] 0", "complete 2"}, {"4/2427"}},
  };
  for (const Case& c : cases) {
    WriteBundle(m_folder + "/Game.app", c.installed);
    // Listener and script are shared by all three cases, so both records are emptied before each
    // one; otherwise the exact comparisons would see the calls of the case before.
    m_calls.Clear();
    m_script.stages.clear();
    Scoped<Updater> updater(new Updater(MakeProduct()));
    Begin(*updater, kSourceUpdater);
    // Join returns here although nobody called Wake: without an archive there is nothing to wait
    // for.
    ASSERT_TRUE(updater->Join());
    EXPECT_EQ(m_calls.Texts(), c.calls) << c.installed;
    EXPECT_EQ(m_script.stages, c.stages) << c.installed;
    updater->RemoveListener(&m_calls);
  }
  EXPECT_TRUE(m_installer->Runs().empty());
}

// Of the two archives the one leading to the target build 150 must be taken. The reported size of
// 4000 shows that the 10 bytes of the 90-100 archive are not added to it.
TEST_F(ComponentsTest, AnUpdaterAppliesItsArchiveOnceWoken) {
  WriteArchive("qor-100-150-OSX-patch.KVX", 4000);
  WriteArchive("qor-90-100-OSX-patch.KVX", 10);
  Scoped<Product> product = MakeProduct();
  Scoped<Updater> updater(new Updater(product));
  Begin(*updater, kSourceUpdater);
  ASSERT_TRUE(WaitUntil([&] { return !m_calls.Texts().empty(); }));
  EXPECT_EQ(m_calls.Texts(), (Strings{"initialized 2 [4000] 10000000"}));
  // The target is the build at construction, whatever the product says later.
  product->SetProgressKey("current_version", 400);
  // The check that follows is for something that must not happen, so there is no event to wait
  // for. The pause gives an updater that ignores its wait enough time to reach the engine.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_TRUE(m_installer->Runs().empty());
  updater->Wake();
  ASSERT_TRUE(updater->Join());
  EXPECT_EQ(m_calls.Texts(), (Strings{"initialized 2 [4000] 10000000", "complete 2"}));
  // The recording engine reports a progress of 0.5 once per run, which on an archive of 4000 bytes
  // makes 2000.
  EXPECT_EQ(m_calls.Amounts(), (std::vector<int64_t>{2000}));
  const auto runs = m_installer->Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].productType, "qor_patch");
  // The whole map is compared, so an additional slot would fail the test as well. Of the two
  // installed locales just the first, "enUS", is passed on, in slot 14.
  EXPECT_EQ(runs[0].slots, (std::map<int, std::string>{
                               {1, m_folder + "/Updates/qor-100-150-OSX-patch.KVX"},
                               {14, "enUS"},
                               {30, m_folder},
                               {37, "/u/Uninstall"}}));
}

// Wake is never called, so Join can return in time only if the cancel itself ends the wait. The
// single text left is the "initialized" one, with neither "complete" nor "error" after it.
TEST_F(ComponentsTest, ACancelWhileTheUpdaterWaitsEndsItWithoutAWord) {
  WriteArchive("qor-0-150-OSX-final.KVX", 10);
  Scoped<Updater> updater(new Updater(MakeProduct()));
  Begin(*updater, kSourceUpdater);
  ASSERT_TRUE(WaitUntil([&] { return !m_calls.Texts().empty(); }));
  const auto before = std::chrono::steady_clock::now();
  updater->Cancel();
  ASSERT_TRUE(updater->Join());
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
  EXPECT_EQ(m_calls.Texts().size(), 1u);
  EXPECT_TRUE(m_installer->Runs().empty());
  // Its cancel never stopped another component's installation.
  EXPECT_EQ(m_installer->stops.load(), 0);
}

TEST_F(ComponentsTest, AFailedUpdaterRunReportsTheWriteError) {
  WriteArchive("qor-0-150-OSX-final.KVX", 10);
  m_installer->result = kInstallerFailed;
  Scoped<Updater> updater(new Updater(MakeProduct()));
  Begin(*updater, kSourceUpdater);
  // This wake may arrive before the updater has reached its wait. It must not be lost, or Join
  // would never return.
  updater->Wake();
  ASSERT_TRUE(updater->Join());
  EXPECT_EQ(m_calls.Texts(), (Strings{"initialized 2 [10] 10000000", "error 2 2600"}));
  EXPECT_EQ(m_script.stages, (Strings{"4/2600"}));
  EXPECT_TRUE(Logged("Updater - Failed to write.", kLogErrors));
}

// A given file goes into slot 1, even when a directory is given too. With an empty path the
// directory goes into slot 25 instead. Neither case reports "initialized", as nothing is
// downloaded.
TEST_F(ComponentsTest, TheInstallerComponentInstallsFromTheTomeItIsGiven) {
  const std::string tomeFile = Path("tome.dat");
  std::ofstream(tomeFile) << "tome";
  const std::string tomeDir = Path("tomeDir");
  std::filesystem::create_directories(tomeDir);
  struct Case {
    std::string path;
    std::string dir;
    int slot;
    std::string expected;
  } cases[] = {{tomeFile, tomeDir, 1, tomeFile}, {"", tomeDir, 25, tomeDir}};
  for (const Case& c : cases) {
    // A fresh engine for each case keeps its list at one run. It has to be installed again with
    // SetInstallerEngine, since replacing m_installer alone changes just the fixture's pointer.
    m_installer = std::make_shared<RecordingInstaller>();
    // Without a bundle name a successful run writes no Info.plist and only records its slots and
    // data.
    m_installer->bundle.clear();
    SetInstallerEngine(m_installer);
    m_calls.Clear();
    InstallChoices choices;
    choices.tomePath = c.path;
    choices.tomeDir = c.dir;
    choices.gameDir = m_folder;
    choices.product = "qor";
    choices.languages = {"enUS"};
    choices.dirname = "Qor";
    // The announced size scales the engine's progress: 0.5 of 5000 gives the 2500 expected below.
    choices.installProgressInfo = {5000};
    Scoped<Installer> installer(new Installer(MakeProduct(), choices));
    Begin(*installer, kSourceInstaller);
    ASSERT_TRUE(installer->Join());
    EXPECT_EQ(m_calls.Texts(), (Strings{"complete 1"})) << c.slot;
    EXPECT_EQ(m_calls.Amounts(), (std::vector<int64_t>{2500})) << c.slot;
    const auto runs = m_installer->Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].productType, "qor");
    EXPECT_EQ(runs[0].slots.at(c.slot), c.expected);
    EXPECT_EQ(runs[0].slots.at(17), m_folder);
    EXPECT_EQ(runs[0].slots.at(35), "1");
    EXPECT_EQ(runs[0].slots.at(39), "Qor");
    installer->RemoveListener(&m_calls);
  }
}

// The engine's own last error is reported when it has one, as with 2150 and 701. A last error of 0
// falls back to the general write error 2600.
TEST_F(ComponentsTest, AFailedInstallationReportsItsCode) {
  struct Case {
    int32_t lastError;
    Strings calls;
  } cases[] = {{0, {"error 1 2600"}}, {2150, {"error 1 2150"}}, {701, {"error 1 701"}}};
  for (const Case& c : cases) {
    m_installer = std::make_shared<RecordingInstaller>();
    m_installer->result = kInstallerFailed;
    m_installer->lastError = c.lastError;
    SetInstallerEngine(m_installer);
    m_calls.Clear();
    InstallChoices choices;
    choices.tomeDir = Path("");
    Scoped<Installer> installer(new Installer(MakeProduct(), choices));
    // No installProgressInfo was given, so the total takes the default of 1000000, already before
    // the start.
    EXPECT_EQ(installer->GetTotal(), 1000000);
    Begin(*installer, kSourceInstaller);
    ASSERT_TRUE(installer->Join());
    EXPECT_EQ(m_calls.Texts(), c.calls) << c.lastError;
    installer->RemoveListener(&m_calls);
  }
  EXPECT_TRUE(Logged("No progress size meta data found for Installation of 'abc'.", kLogErrors));
  EXPECT_TRUE(Logged("Installation of 'abc' Failed", kLogErrors));
}

TEST_F(ComponentsTest, TheInstallerComponentDownloadsItsDataFirst) {
  EngineFixture engine;
  engine.Engine()->Wake();
  PatchServer server;
  // At 16384 bytes a piece, 60000 bytes make four pieces, the last one of 10848 bytes.
  const PublishedPatch tome = server.Publish("tome.kvx", 60000, 12);
  m_installer->bundle.clear();
  InstallChoices choices;
  choices.tomeTorrent = server.Url("/" + tome.torrentPath);
  choices.product = "qor";
  choices.installProgressInfo = {200000};
  Scoped<Installer> installer(new Installer(MakeProduct(), choices));
  std::vector<std::pair<int64_t, int64_t>> figures;
  installer->SetDownloadRateObserver([](int32_t) {});
  // The list has no lock of its own, so it is read only after Join.
  installer->SetAmountsObserver(
      [&](int64_t done, int64_t total) { figures.emplace_back(done, total); });
  Begin(*installer, kSourceInstaller);
  ASSERT_TRUE(installer->Join());
  // The torrent file counts as downloaded bytes too, so the total is its size plus the 60000 bytes
  // of data plus the announced 200000.
  const int64_t downloaded = static_cast<int64_t>(tome.torrent.size() + tome.data.size());
  // Once the data's size is known, the install counts to it and the announced install size
  // after it, where the announced size alone (smaller than the data) once filled the bar early.
  EXPECT_EQ(m_calls.Texts(),
            (Strings{"initialized 1 [" + std::to_string(downloaded + 200000) + "] 0",
                     "complete 1"}));
  EXPECT_EQ(installer->GetTotal(), downloaded + 200000);
  const auto runs = m_installer->Runs();
  ASSERT_EQ(runs.size(), 1u);
  const std::string folder = runs[0].slots.at(25);
  // The data came whole; the temporary folder is gone after the installation.
  EXPECT_FALSE(std::filesystem::exists(folder));
  // The download's own figures: the data's size once its torrent is read (0 before), the last
  // one all of it.
  ASSERT_FALSE(figures.empty());
  const int64_t data = static_cast<int64_t>(tome.data.size());
  EXPECT_EQ(figures.back(), std::make_pair(data, data));
  for (const auto& [done, total] : figures) {
    // Samples taken before the torrent was read have a total of 0 and say nothing about the data
    // yet.
    if (total == 0) continue;
    EXPECT_EQ(total, data);
    EXPECT_LE(done, total);
  }
  // One growing amount, reported only once the total is known (so that the bar never falls
  // back): the torrent file and the data, then the installation from there.
  const std::vector<int64_t> amounts = m_calls.Amounts();
  ASSERT_GE(amounts.size(), 2u);
  EXPECT_GE(amounts.front(), static_cast<int64_t>(tome.torrent.size()));
  EXPECT_TRUE(std::is_sorted(amounts.begin(), amounts.end()));
  // The installation's own progress goes on from the downloaded amount (which status samples
  // fall in between depends on timing, so the exact amounts reported on the way are not fixed).
  EXPECT_EQ(amounts.back(), downloaded + 200000 / 2);
}

TEST_F(ComponentsTest, ARebaseFetchesItsBaselineAndClearsTheFlagsOnlyWhenApplied) {
  PatchServer server;
  server.Serve("/base/qor-base.KVX", "baseline bytes");
  const std::string xml = "<c><version product=\"qor\"><server id=\"s\" url=\"" +
                          server.Url("/base") +
                          "\"/><setting name=\"baseline-OSX\" value=\"qor-base.KVX\"/>"
                          "</version></c>";
  json::Object fields;
  // The URL carries the MD5 of the XML as its file name, so the hash must be computed after the
  // last change to the text.
  fields["config_url"] = "http://x/" + Md5Hex(xml) + ".xml";
  fields["config_xml"] = xml;
  fields["download_complete"] = true;
  fields["patch_application_complete"] = true;
  fields["manifest_file_path"] = "Data/qor.mfil";
  // MakeProduct wants bare members, so the next line cuts off the first and last characters, the
  // outer braces.
  const std::string text = Text(fields);
  Scoped<Product> product = MakeProduct(text.substr(1, text.size() - 2));
  // Checked first, because a product without a baseline would fail with 2212 before reaching the
  // engine, as the next test shows.
  ASSERT_EQ(product->ConfigSnapshot().GetBaseline("OSX"), "qor-base.KVX");

  // A stopped run is neither success nor error: the listener hears nothing and the completion
  // flags stay set, so the rebase can be started again.
  m_installer->result = kInstallerStopped;
  Scoped<Rebase> stopped(new Rebase(product));
  Begin(*stopped, kSourceInstaller);
  ASSERT_TRUE(stopped->Join());
  EXPECT_TRUE(m_calls.Texts().empty());
  EXPECT_TRUE(product->Snapshot().downloadComplete);

  m_installer->result = kInstallerDone;
  m_installer->bundle.clear();
  Scoped<Rebase> rebase(new Rebase(product));
  Begin(*rebase, kSourceInstaller);
  ASSERT_TRUE(rebase->Join());
  // The calls were not cleared after the stopped rebase, so this single text also shows that it
  // reported nothing later.
  EXPECT_EQ(m_calls.Texts(), (Strings{"complete 1"}));
  EXPECT_EQ(ReadFile(m_folder + "/Updates/qor-base.KVX"), "baseline bytes");
  const auto runs = m_installer->Runs();
  // The stopped rebase reached the engine as well, which makes the applied one the second run, at
  // index 1.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].slots, (std::map<int, std::string>{
                               {1, m_folder + "/Updates/qor-base.KVX"},
                               {21, product->GetManifestFilePath()},
                               {30, m_folder}}));
  const ProductFields after = product->Snapshot();
  EXPECT_FALSE(after.downloadComplete);
  EXPECT_FALSE(after.patchApplicationComplete);
  EXPECT_FALSE(after.backgroundDownloadComplete);
}

// The product has no configuration, so there is no file name to fetch. The code 2212 reaches both
// the listener and the stages, and the engine is never run.
TEST_F(ComponentsTest, ARebaseWhoseBaselineCannotBeFetchedFails) {
  Scoped<Rebase> rebase(new Rebase(MakeProduct()));  // no baseline at all
  Begin(*rebase, kSourceInstaller);
  ASSERT_TRUE(rebase->Join());
  EXPECT_EQ(m_calls.Texts(), (Strings{"error 1 2212"}));
  EXPECT_EQ(m_script.stages, (Strings{"4/2212"}));
  EXPECT_TRUE(m_installer->Runs().empty());
}

}  // namespace
}  // namespace Vedev::Testing
