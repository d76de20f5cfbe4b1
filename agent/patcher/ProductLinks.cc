/*
 * Adapts the product record to the narrow interfaces of the patchers and the on-demand updater,
 * and builds the makers that other modules reach through ProductServices and OnDemandServices. The
 * views keep no state of their own: each holds a counted Product and forwards to it, so views of
 * one record see the same data. Archive checks go through a patch view as well, which is how an
 * ArchiveSet can open a plain Product's archives. The service functions at the end tie this
 * together: empty makers are filled first, then copied into the closures that later create
 * updaters. The update locks are the one piece of process-wide state.
 */
#include "agent/patcher/ProductLinks.h"

#include <dirent.h>
#include <strings.h>

#include <map>
#include <memory>
#include <utility>

#include "agent/download/DownloaderObjects.h"
#include "agent/download/StatusHandler.h"
#include "agent/patcher/ArchiveSet.h"
#include "agent/patcher/CacheResolver.h"
#include "agent/patcher/OnDemandUpdater.h"
#include "agent/patcher/OnDemandVersioner.h"
#include "agent/products/InstallerHandshaking.h"
#include "agent/products/Operation.h"
#include "agent/products/roots/GameResource.h"
#include "agent/products/update/InstallChoices.h"
#include "agent/service/base/Log.h"
#include "agent/service/resources/Database.h"
#include "archive/Packages/Kavex/Enumerator.h"
#include "archive/Packages/Kavex/FileHandle.h"
#include "archive/Packages/Streaming/StreamingStartup.h"
#include "archive/Packages/Streaming/StreamingState.h"
#include "core/System/File/File.h"
#include "platform/FileModes.h"

namespace Vedev {

namespace {

// Goes both into the patch settings and into the baseline lookup, so the archives and the baseline
// are chosen for the same platform.
constexpr const char* kPlatformWord = "OSX";

class PatchProductView final : public IPatchProduct {
 public:
  // Callers come through MakePatchProduct, which turns a null product away; the methods here use
  // m_product without a check.
  explicit PatchProductView(Scoped<Product> product) : m_product(std::move(product)) {}

  // The fields come from a single Snapshot, so they belong together even when another thread
  // changes the product meanwhile. The data folder is asked for separately. The target build is
  // the product's current version: patching brings the data to the version already recorded, it
  // does not pick a new one.
  PatchSettings GetPatchSettings() const override {
    const ProductFields f = m_product->Snapshot();
    PatchSettings s;
    s.installDir = f.installDir;
    s.dataDir = m_product->GetDataDirPath();
    s.selectedLocale = f.selectedLocale;
    s.targetBuild = f.currentVersion;
    s.fullpathHash = f.fullpathHash;
    s.hasBaseUpdateFilesDir = f.hasBaseUpdateFilesDir;
    s.baseUpdateFilesDir = f.baseUpdateFilesDir;
    s.archiveOverrideSubpath = f.archiveOverrideSubpath;
    s.updateIdentifier = f.updateIdentifier;
    s.updateRegex = f.updateRegex;
    s.loosePatchPattern = f.finalPatchPattern;
    s.performOggToWav = f.performOggToWav;
    s.useSparse = f.useSparse;
    s.platformName = kPlatformWord;
    return s;
  }
  std::string ResolvePath(const std::string& entryName) const override {
    return m_product->ResolvePath(entryName);
  }
  std::string GetBinaryLaunchPath() const override { return m_product->GetBinaryLaunchPath(false); }
  bool RunUpdateEvents() override { return m_product->RunOnUpdateEvents(); }

 private:
  Scoped<Product> m_product;
};

// Like the patch view, it relies on its maker to refuse a null product. Nothing is cached: every
// question reads the record again, so two calls in a row can answer differently.
class UpdateProductView final : public IUpdateProduct {
 public:
  explicit UpdateProductView(Scoped<Product> product) : m_product(std::move(product)) {}

  bool IsPlayable() const override { return m_product->Snapshot().playable; }
  void SetPlayable(bool playable) override { m_product->SetPlayable(playable); }
  void StoreProgress(double progress, double playableProgress) override {
    m_product->SetProgressKey("update_progress", progress);
    m_product->SetProgressKey("update_playable_progress", playableProgress);
  }

  std::string GetUid() const override { return m_product->GetUid(); }
  std::string GetProductCode() const override { return m_product->Snapshot().productCode; }
  bool IsPatchOnDemand() const override { return m_product->IsPatchOnDemand(); }
  bool IsSimpleUpdate() const override { return m_product->IsSimpleUpdate(); }
  // Takes one snapshot for all the fields. A caller that needs several of them together should use
  // this rather than separate calls such as IsPlayable.
  State GetState() const override {
    const ProductFields f = m_product->Snapshot();
    State s;
    s.currentVersion = f.currentVersion;
    s.updateProgress = f.updateProgress;
    s.updatePlayableProgress = f.updatePlayableProgress;
    s.playable = f.playable;
    s.downloadComplete = f.downloadComplete;
    s.patchApplicationComplete = f.patchApplicationComplete;
    s.supportsOffline = f.supportsOffline;
    s.useOldUpdater = f.useOldUpdater;
    return s;
  }
  void SetStateFlag(const std::string& key, bool value) override {
    m_product->SetStateFlag(key, value);
  }
  void SetProgressKey(const std::string& key, double value) override {
    m_product->SetProgressKey(key, value);
  }
  void Load(const json::Object& answers) override { m_product->Load(answers); }
  int32_t Refresh(int32_t flags) override { return m_product->Refresh(flags); }
  bool InitializeStreaming() override { return m_product->InitializeStreaming(); }
  bool NeedsRebase() const override { return m_product->NeedsRebase(); }
  void RemovePlaceholderArchive() override { m_product->RemovePlaceholderArchive(); }
  // Streaming is shut down only when it is up, so a run that never started it can end through here
  // too.
  void EndStreaming(bool) override {
    // The placeholder hook does nothing on this platform.
    if (Quillmar::Streaming::IsInitialized()) Quillmar::Streaming::ShutdownStreaming();
  }
  bool GetConfigSetting(const std::string& name, std::string& value) const override {
    return m_product->ConfigSnapshot().GetSetting(name, value);
  }
  std::vector<ProductConfig::Threshold> GetThresholdRecords() const override {
    return m_product->ConfigSnapshot().thresholds;
  }
  // The lock belongs to the uid and not to this view, so two views, or two Product objects, with
  // the same uid share it.
  std::mutex& GetUpdateLock() override { return UpdateLockOf(m_product->GetUid()); }
  void EndInstallOperation() override { m_product->EndOperation(kOperationInstall); }
  // Without its game resource the registration fails at once and no database file is written.
  // After that the file modes are settled whether or not the write succeeded, and trouble with the
  // modes is only logged: the answer tells about the database file alone.
  bool RegisterInstalledGame(const std::string& uid) override {
    m_product->MarkInstalledByVedev();
    if (!AddGameResource(m_product)) return false;
    const bool written = m_product->WriteAgentDbFile(uid);
    // The installer makes every file it writes a program; only programs stay one, and nothing
    // is left that group or others may write.
    if (!Quillmar::Platform::SettleInstalledModes(m_product->GetInstallDir())) {
      LogAndPrint(kLogErrors, "Product %s: the modes of %s could not all be settled.\n",
                  uid.c_str(), m_product->GetInstallDir().c_str());
    }
    return written;
  }
  // Feeds the configured baseline into the record as a JSON object with that single key, the form
  // ReadJson takes, and returns the same text to the caller.
  std::string RefreshBaseline() override {
    const std::string baseline = m_product->ConfigSnapshot().GetBaseline(kPlatformWord);
    json::Object state;
    state["baseline"] = baseline;
    m_product->ReadJson(state, true);
    return baseline;
  }
  // Without a database instance the request is dropped silently.
  void RequestFlush() override {
    if (Scoped<Database> database = Database::Instance()) database->RequestFlush();
  }
  // Makes a new view over the same record on each call, so the patcher and the loose-file patcher
  // each get their own.
  Scoped<IPatchProduct> GetPatchProduct() override { return MakePatchProduct(m_product); }
  std::vector<std::string> GetTags() const override { return m_product->GetDataSetTags(); }
  std::string GetPriorityFilePath() const override { return m_product->GetPriorityFilePath(); }
  std::string GetTorrentFilePath() const override { return m_product->GetTorrentFilePath(); }
  std::string GetInstallDir() const override { return m_product->GetInstallDir(); }
  // Bit 0 of use_sparse: the download leaves the files sparse.
  uint8_t GetAddTorrentOption() const override {
    // The mask drops the other bits: a value of 3 gives 1, a value of 2 gives 0.
    return static_cast<uint8_t>(m_product->Snapshot().useSparse & 1);
  }

  Scoped<Product> Record() const { return m_product; }

 private:
  Scoped<Product> m_product;
};

// The products' install question/answer form.
class HandshakeForm final : public IInstallForm {
 public:
  bool ReadForm(const json::Object& request, const std::string& uid) override {
    return m_form.ReadForm(request, uid);
  }
  json::Object WriteForm(const json::Object& request, const json::Object& answers) override {
    return m_form.WriteForm(request, answers);
  }
  void WriteResponse(json::Object& reply, const std::string& uid) override {
    m_form.WriteResponse(reply, uid);
  }
  bool IsFinalized() const override { return m_form.IsFinalized(); }
  // Copies the form's values into the updater's own struct, whose names differ: the progress speed
  // becomes installSpeed and the two progress infos become the totals.
  InstallSettings GetInstallSettings() const override {
    const InstallerHandshaking::InstallSettings& s = m_form.GetInstallSettings();
    InstallSettings out;
    out.installSpeed = s.installProgressSpeed;
    out.installTotals = s.installProgressInfo;
    out.downloadTotals = s.downloadProgressInfo;
    return out;
  }
  InstallChoices GetInstallChoices() const override { return ReadInstallChoices(m_form); }

 private:
  InstallerHandshaking m_form;
};

}  // namespace

Scoped<IPatchProduct> MakePatchProduct(Scoped<Product> product) {
  if (!product) return Scoped<IPatchProduct>();
  return Scoped<IPatchProduct>(new PatchProductView(std::move(product)));
}

Scoped<IUpdateProduct> MakeUpdateProduct(Scoped<Product> product) {
  if (!product) return Scoped<IUpdateProduct>();
  return Scoped<IUpdateProduct>(new UpdateProductView(std::move(product)));
}

// The cast finds null for a foreign implementation as well as for a null pointer, and both give a
// null product. Callers must check the result.
Scoped<Product> ProductOf(const Scoped<IUpdateProduct>& product) {
  const auto* view = dynamic_cast<const UpdateProductView*>(product.Get());
  return view != nullptr ? view->Record() : Scoped<Product>();
}

// mapMutex covers only the lookup and is released on return; the caller locks the returned mutex
// itself. Entries are never erased, and each mutex has its own allocation, so the reference stays
// valid while other uids are added. The map therefore grows by one entry for each uid asked for.
std::mutex& UpdateLockOf(const std::string& uid) {
  static std::mutex mapMutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::lock_guard<std::mutex> lock(mapMutex);
  std::unique_ptr<std::mutex>& entry = locks[uid];
  if (!entry) entry = std::make_unique<std::mutex>();
  return *entry;
}

// Without a product or configuration the link comes back empty, which CreateDownloader recognises
// by its null component. The component is made but not started; the caller registers its listeners
// first.
DownloadLink MakeDownloadLink(const Scoped<IUpdateProduct>& product,
                              const Scoped<::Downloader::Configuration>& configuration,
                              int64_t) {
  DownloadLink link;
  if (!product || !configuration) return link;
  auto download = MakeScoped<DownloaderComponent>(product->GetTorrentFilePath(),
                                                   product->GetInstallDir(), configuration);
  Scoped<DownloaderComponent::StatusHandler> handler = download->GetStatusHandler();
  DownloaderComponent* raw = download.Get();
  link.component = Scoped<IUpdateComponent>(raw);
  if (handler) {
    // The closures hold the handler counted, so they can be called for as long as the link exists.
    // The qualified Add names the registry for piece listeners.
    link.addPieceListener = [handler](PieceListener* l) {
      handler->ListenerRegistry<PieceListener>::Add(l);
    };
    link.removePieceListener = [handler](PieceListener* l) {
      handler->ListenerRegistry<PieceListener>::Remove(l);
    };
    link.writeStatus = [handler](json::Object& object) { StatusToJson(*handler, object); };
  }
  // Holds the bare pointer, not a count, so it may only be called while the component is held.
  // HasBackgroundDownload tests link.component before calling it for this reason.
  link.statusFlag = [raw] { return raw->HasBackgroundFiles(); };
  return link;
}

// Formats the cache path first and searches the folder only when no file has exactly that name. If
// the resolver gives "item.kvx" and the folder holds "item.KVX", the path with "item.KVX" is
// returned. With no match, or a folder that can't be opened, the formatted path comes back, so a
// result does not prove that the file exists.
std::string PatchArchivePathOf(const Product& product, const std::string& itemName) {
  const ProductFields f = product.Snapshot();
  // The resolver is handed a pointer into f, or null when the product has no base folder; f is
  // declared first and so outlives it.
  const CacheResolver resolver(product.GetDataDirPath(), f.updateIdentifier, std::string(),
                               f.hasBaseUpdateFilesDir ? f.baseUpdateFilesDir.c_str() : nullptr);
  const std::string path = resolver.FormatCacheArchivePath(itemName, "patch");
  // Cache names compare without case, and the archive set writes them with the data archives'
  // ".KVX": the file that is there under any case of the name is the cache.
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || Quillmar::File::IsFile(path.c_str())) return path;
  const std::string folder = path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return path;
  std::string found = path;
  while (const dirent* entry = readdir(listing)) {
    // The first match in the folder's listing order wins.
    if (strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = folder + "/" + entry->d_name;
      break;
    }
  }
  closedir(listing);
  return found;
}

// Walks container by container in the set's order, and within each one view by view until
// OpenEnumerator gives null. Names are not compared with earlier ones, so a file found in several
// views is visited for each. False means only that opening failed: a visitor that stops the walk
// still gets true.
bool ForEachArchiveEntryOf(Product& product,
                           const std::function<bool(const ArchiveEntry& entry)>& visit) {
  ArchiveSet archives(true);
  // The temporary Scoped takes a count on the caller's product, so the product must already be
  // held by count; otherwise dropping the last count here would destroy it.
  if (archives.Open(MakePatchProduct(Scoped<Product>(&product))) != 0) return false;
  for (const Scoped<ArchiveHelper>& container : archives.GetContainers()) {
    // Every view of the archive in turn.
    while (Quillmar::Kavex::Enumerator* enumerator = container->OpenEnumerator()) {
      char name[1024];
      while (KFileEnumerateArchive(enumerator, name, sizeof name) ==
             Quillmar::Kavex::kEnumerateFile) {
        ArchiveEntry entry;
        entry.name = name;
        entry.inMd5List = container->MatchesMd5List(name);
        KFileHandle file = nullptr;
        // A file that can't be opened is still visited, with the size that ArchiveEntry starts
        // with. The handle is closed before the visitor runs.
        if (container->OpenFile(name, 0, &file) && file != nullptr) {
          entry.size = KFileGetFileSize(file);
          KFileCloseFile(file);
        }
        // Leaving early skips the rest of the enumeration, so the enumerator has to be closed by
        // hand.
        if (!visit(entry)) {
          container->CloseEnumerator();
          return true;
        }
      }
    }
  }
  return true;
}

void AddInstalledFileServices(ProductServices& services) {
  services.patchArchivePath = &PatchArchivePathOf;
  services.forEachArchiveEntry = [](const Product& product,
                                    const std::function<bool(const ArchiveEntry&)>& visit) {
    // The set holds the product counted; the caller holds it for the walk.
    return ForEachArchiveEntryOf(const_cast<Product&>(product), visit);
  };
}

// Only empty makers are filled, so one that the caller supplied stays in place and calling this
// twice changes nothing more.
void CompleteOnDemandServices(OnDemandServices& base) {
  if (!base.makeDownloader) base.makeDownloader = &MakeDownloadLink;
  if (!base.makeForm) {
    base.makeForm = []() -> std::unique_ptr<IInstallForm> { return std::make_unique<HandshakeForm>(); };
  }
  if (!base.makeProduct) {
    base.makeProduct = [](const std::string& uid) {
      return MakeUpdateProduct(MakeScoped<Product>(uid, true));
    };
  }
}

// The base is completed before the lambdas copy it. Filling it afterwards would leave their copies
// with empty makers, and CreateDownloader, for one, fails without its maker.
void AddOnDemandProductServices(ProductServices& services, OnDemandServices base) {
  CompleteOnDemandServices(base);
  services.makeOnDemandVersioner = [](const std::string& patchUrl, const std::string& code,
                                      const std::string& variantKey) {
    return Scoped<RemoteVersioner>(new OnDemandVersioner(patchUrl, code, variantKey));
  };
  // Null tells the caller that this product is not patched on demand, or that there is no product.
  services.makeOnDemandUpdater = [base](const Scoped<Product>& product) {
    if (!product || !product->IsPatchOnDemand()) return Scoped<IAsyncHandler>();
    return Scoped<IAsyncHandler>(new OnDemandUpdater(MakeUpdateProduct(product), base));
  };
  // An install starts from the uid alone, so there is no product to check here.
  services.makeInstallHandler = [base](const std::string& uid) {
    return Scoped<IAsyncHandler>(new OnDemandUpdater(uid, base));
  };
}

}  // namespace Vedev
