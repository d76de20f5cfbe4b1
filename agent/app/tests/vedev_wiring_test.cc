// The running Vedev's services as its start-up builds them: every slot through which one module
// reaches another holds its production value, except the few that kSlotsLeftEmpty names with
// their reasons. A slot added to one of the structures fails the test until it is listed here.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "agent/app/EngineDownloadSettings.h"
#include "agent/app/VedevServices.h"
#include "agent/download/DownloadEngine.h"
#include "agent/installer/setup/TomeServices.h"
#include "agent/products/DownloadSettings.h"
#include "agent/products/update/InstallerRun.h"
#include "agent/products/update/Platform.h"
#include "agent/service/admin/ElevatedClient.h"
#include "archive/Packages/Streaming/RangeTransport.h"

namespace Vedev {
namespace {

// The number of members of an aggregate: the most initializers it takes.
struct AnyMember {
  template <class T>
  operator T() const;  // never defined: only asked whether it converts
};
template <class T, class... Members>
constexpr size_t MemberCount() {
  if constexpr (requires { T{Members{}..., AnyMember{}}; }) {
    return MemberCount<T, Members..., AnyMember>();
  } else {
    return sizeof...(Members);
  }
}

template <class F>
bool Filled(const std::function<F>& slot) {
  return static_cast<bool>(slot);
}
template <class T>
bool Filled(const std::shared_ptr<T>& slot) {
  return slot != nullptr;
}
template <class T>
bool Filled(T* slot) {
  return slot != nullptr;
}
bool Filled(const std::string& slot) { return !slot.empty(); }

struct Slot {
  std::string name;
  bool filled;
};
#define QM_SLOT(owner, structure, member) Slot{#structure "::" #member, Filled((owner).member)}

std::set<std::string> LeftEmpty() {
  std::set<std::string> names;
  for (const SlotLeftEmpty& slot : kSlotsLeftEmpty) names.insert(slot.slot);
  return names;
}

// Each slot of a structure is filled unless it is listed as left empty; a listed one is empty
// (so the list tells the truth); and the table knows every member of the structure.
template <class Structure>
void ExpectSlots(const char* structure, const std::vector<Slot>& slots) {
  SCOPED_TRACE(structure);
  EXPECT_EQ(slots.size(), MemberCount<Structure>())
      << structure << " has a slot this test does not know: add it to the table";
  const std::set<std::string> empty = LeftEmpty();
  for (const Slot& slot : slots) {
    if (empty.count(slot.name) != 0) {
      EXPECT_FALSE(slot.filled) << slot.name << " is filled: take it off kSlotsLeftEmpty";
    } else {
      EXPECT_TRUE(slot.filled) << slot.name << " is left at its default";
    }
  }
}

TEST(VedevWiring, EverySlotHoldsItsProductionValue) {
  const VedevServices services = MakeVedevServices();

  const ProductServices& p = services.products;
  ExpectSlots<ProductServices>(
      "ProductServices",
      {QM_SLOT(p, ProductServices, makeSimpleVersioner),
       QM_SLOT(p, ProductServices, makeOnDemandVersioner),
       QM_SLOT(p, ProductServices, parseConfigXml),
       QM_SLOT(p, ProductServices, selectGameData),
       QM_SLOT(p, ProductServices, buildInstructionsConfig),
       QM_SLOT(p, ProductServices, fetchInstructions),
       QM_SLOT(p, ProductServices, fetchText),
       QM_SLOT(p, ProductServices, fetchFile),
       QM_SLOT(p, ProductServices, launchSession),
       QM_SLOT(p, ProductServices, restoreSession),
       QM_SLOT(p, ProductServices, makeOnUpdateEvent),
       QM_SLOT(p, ProductServices, executeElevated),
       QM_SLOT(p, ProductServices, deleteFolderElevated),
       QM_SLOT(p, ProductServices, createLink),
       QM_SLOT(p, ProductServices, makeOnDemandUpdater),
       QM_SLOT(p, ProductServices, makeSimpleUpdater),
       QM_SLOT(p, ProductServices, makeRepairHandler),
       QM_SLOT(p, ProductServices, makeBackfillHandler),
       QM_SLOT(p, ProductServices, makeInstallHandler),
       QM_SLOT(p, ProductServices, startUninstall),
       QM_SLOT(p, ProductServices, isFolderClaimed),
       QM_SLOT(p, ProductServices, patchArchivePath),
       QM_SLOT(p, ProductServices, forEachArchiveEntry),
       QM_SLOT(p, ProductServices, downloads),
       QM_SLOT(p, ProductServices, reportStage),
       QM_SLOT(p, ProductServices, settings)});

  const OnDemandServices& o = services.onDemand;
  ExpectSlots<OnDemandServices>(
      "OnDemandServices",
      {QM_SLOT(o, OnDemandServices, getEngine), QM_SLOT(o, OnDemandServices, makeForm),
       QM_SLOT(o, OnDemandServices, makeProduct), QM_SLOT(o, OnDemandServices, makeInstaller),
       QM_SLOT(o, OnDemandServices, makeRebase), QM_SLOT(o, OnDemandServices, makeOldUpdater),
       QM_SLOT(o, OnDemandServices, makeDownloader),
       QM_SLOT(o, OnDemandServices, streamingCounters),
       QM_SLOT(o, OnDemandServices, isDiskSpaceLow)});

  const RepairParts& r = services.repair;
  ExpectSlots<RepairParts>(
      "RepairParts",
      {QM_SLOT(r, RepairParts, makePatcher), QM_SLOT(r, RepairParts, makeLooseFilePatcher),
       QM_SLOT(r, RepairParts, makeCheck), QM_SLOT(r, RepairParts, startStreaming),
       QM_SLOT(r, RepairParts, stopStreaming)});

  const AgentRootServices& a = services.agent;
  ExpectSlots<AgentRootServices>(
      "AgentRootServices",
      {QM_SLOT(a, AgentRootServices, makeSelfUpdater),
       QM_SLOT(a, AgentRootServices, repairPermissions),
       QM_SLOT(a, AgentRootServices, baseFolder), QM_SLOT(a, AgentRootServices, bundleName),
       QM_SLOT(a, AgentRootServices, settings)});

  const ChildRegistryServices& c = services.children;
  ExpectSlots<ChildRegistryServices>(
      "ChildRegistryServices",
      {QM_SLOT(c, ChildRegistryServices, callerPid), QM_SLOT(c, ChildRegistryServices, processUser),
       QM_SLOT(c, ChildRegistryServices, markChildAgent),
       QM_SLOT(c, ChildRegistryServices, ensureHelper)});

  const DatabaseHooks& d = services.database;
  ExpectSlots<DatabaseHooks>(
      "DatabaseHooks",
      {QM_SLOT(d, DatabaseHooks, requestFlush), QM_SLOT(d, DatabaseHooks, waitForSerializedTasks),
       QM_SLOT(d, DatabaseHooks, makeProcessRegistry), QM_SLOT(d, DatabaseHooks, makeAgentRoot),
       QM_SLOT(d, DatabaseHooks, makeSpawnedRoot),
       QM_SLOT(d, DatabaseHooks, makeProductResource),
       QM_SLOT(d, DatabaseHooks, makeStoredTask), QM_SLOT(d, DatabaseHooks, keepStoredTask),
       QM_SLOT(d, DatabaseHooks, cancelSelfUpdate)});

  // The structures themselves (checked above) count as filled here.
  ExpectSlots<VedevServices>(
      "VedevServices",
      {{"VedevServices::products", true},
       {"VedevServices::onDemand", true},
       {"VedevServices::repair", true},
       {"VedevServices::agent", true},
       {"VedevServices::children", true},
       {"VedevServices::database", true},
       QM_SLOT(services, VedevServices, productFolders),
       QM_SLOT(services, VedevServices, installedFolders),
       QM_SLOT(services, VedevServices, streamingLocalRoots),
       QM_SLOT(services, VedevServices, findUpdateArchive),
       QM_SLOT(services, VedevServices, levelRepair)});
}

// Every name on the list is a slot this test knows, and says why it is empty.
TEST(VedevWiring, TheSlotsLeftEmptyAreFewAndGiveTheirReasons) {
  for (const SlotLeftEmpty& slot : kSlotsLeftEmpty) {
    EXPECT_NE(std::string(slot.slot).find("::"), std::string::npos) << slot.slot;
    EXPECT_GT(std::string(slot.reason).size(), 20u) << slot.slot;
  }
  EXPECT_LE(std::size(kSlotsLeftEmpty), 4u);
}

// The process-wide slots read what the start-up installed.
TEST(VedevWiring, InstallingHandsTheServicesToTheModulesThatReadThem) {
  const VedevServices services = MakeVedevServices();
  InstallVedevServices(services);
  EXPECT_EQ(GetProductServices()->downloads, services.products.downloads);
  EXPECT_EQ(GetDownloadSettings(), services.products.downloads);
  // The installer's data set finds a streamed game's update archive with the products' finder.
  using Finder = std::string (*)(const std::string&);
  const Finder* finder = Installer::GetTomeServices().findUpdateArchive.target<Finder>();
  ASSERT_NE(finder, nullptr);
  EXPECT_EQ(*finder, &FindStreamingPatchArchive);
  ResetProductServicesForTesting();
  Installer::ResetTomeServicesForTesting();
  SetRepairParts({});
  SetInstallerEngine(nullptr);
  Admin::SetProductFoldersSource(nullptr);
  Admin::ResetClientForTesting();
  Quillmar::Patch::SetLevelRepairFunction(nullptr);
  Quillmar::Streaming::TransportSettings::SetLocalRootsSource(nullptr);
}

// A streamed install's status shows what the range transport received and its mean rate: the
// counters its answers add to, in the 32-bit form the statistics report carries (a count past
// 2^31 wraps and is shown so, never clamped nor taken from another meter).
TEST(VedevWiring, TheStreamingCountersAreTheRangeTransports) {
  using Quillmar::Streaming::TransportSettings;
  const VedevServices services = MakeVedevServices();
  ASSERT_TRUE(services.onDemand.streamingCounters);
  TransportSettings::ResetForTesting();
  EXPECT_EQ(services.onDemand.streamingCounters(), std::make_pair(int64_t{0}, int64_t{0}));
  TransportSettings::AddBytes(70000);
  TransportSettings::AddBytes(30000);
  TransportSettings::AddSpeedSample(4000);
  TransportSettings::AddSpeedSample(2000);
  EXPECT_EQ(services.onDemand.streamingCounters(), std::make_pair(int64_t{3000}, int64_t{100000}));
  TransportSettings::AddBytes(int64_t{1} << 31);
  EXPECT_EQ(services.onDemand.streamingCounters().second, 100000 - (int64_t{1} << 31));
  TransportSettings::ResetForTesting();
}

// What /option and /agent/download set is the download engine's own: its switches, which the
// torrent downloader and the updates read, and its speed meter.
TEST(VedevWiring, TheDownloadSettingsAreTheEnginesOwn) {
  const std::shared_ptr<IDownloadSettings> settings = MakeEngineDownloadSettings();
  {
    const Scoped<DownloadEngine> engine = DownloadEngine::Create();
    ASSERT_TRUE(engine);
    settings->SetP2PEnabled(false);
    EXPECT_FALSE(engine->IsP2PEnabled());
    EXPECT_FALSE(engine->GetConfiguration()->IsP2PEnabled());
    settings->SetIgnoreSpeedTest(true);
    EXPECT_TRUE(engine->GetIgnoreSpeedTest());
    settings->SetPeakSpeed(5000);
    settings->AddAverage(1200);
    EXPECT_EQ(engine->Speed().GetPeak(), 5000);
    EXPECT_EQ(settings->GetAverageSpeed(), engine->Speed().GetMean());
    EXPECT_EQ(settings->GetConfiguration(), engine->GetConfiguration());
    engine->DestroyEngine();
  }
  // Without an engine: an idle one's answers, and nothing is kept.
  settings->SetP2PEnabled(false);
  EXPECT_TRUE(settings->IsP2PEnabled());
  EXPECT_EQ(settings->GetConfiguration(), nullptr);
}

}  // namespace
}  // namespace Vedev
