// What the products and their root resources need of the modules around them: the versioners and
// the configuration XML reader, the downloads of texts and files, the game sessions, the update
// events, the uninstall task, the handlers of the tasks, the patch caches and archives behind the
// installed-file checks, and (with defaults of the modules that exist) the elevated commands and
// the status reports.
//
// Each member may be left empty; its comment says what the product does then. The Vedev installs
// its services once at start-up (SetProductServices), before the database restores products;
// tests install scripted ones and reset them afterwards.
//
// Threads: the services are read through a counted snapshot (GetProductServices), so a caller
// keeps the ones it started with. Each service is called on the thread of the product operation
// that needs it: request workers, task threads, the database load.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/products/ProductConfig.h"
#include "agent/service/base/Scoped.h"
#include "core/System/Hash/MD5.h"
#include "shared/Json/Elements.h"

namespace Downloader {
class Configuration;
}  // namespace Downloader

namespace Vedev {

class IAsyncHandler;
class IDownloadSettings;
class IGameSession;
class OnUpdateEvent;
class Operation;
class Product;
class RemoteVersioner;
class Settings;

// A text to download, checked against its MD5 when that is not zero: `path` is a URL, or a path
// below `mirrors` (a "|"-separated list of hosts) or below `servers` (may be null).
struct TextFetch {
  std::string path;
  std::string mirrors;
  Quillmar::URL::ServerList* servers = nullptr;
  Quillmar::Util::MD5Digest md5{};
  // Ends the download (a failure) once set; may be null.
  const std::atomic<bool>* cancel = nullptr;
  // What the text is, which gives the most bytes it may have (the download's caps); past it
  // the fetch fails without another try.
  enum class Kind { kDocument, kConfiguration, kManifest };
  Kind kind = Kind::kManifest;
  // Receives why the fetch failed, when that is known (a text past its cap); may be null.
  std::string* failure = nullptr;
};

// A file to download into `destination`, checked against `md5` (an existing file with that MD5
// is not fetched again).
struct FileFetch {
  std::string path;
  Quillmar::URL::ServerList* servers = nullptr;
  Quillmar::Util::MD5Digest md5{};
  std::string destination;
};

// One entry of the product's archives, for the installed-file check.
struct ArchiveEntry {
  std::string name;
  bool folder = false;
  int64_t size = 0;          // the entry's size in its archive
  bool inMd5List = false;    // the archive's MD5 list covers it
};

struct ProductServices {
  // ---- Versions ----
  // A versioner of a "simple update" or "client update" product for its patch URL and product
  // code, asking `currentBuild` (with the versioner's retry flag) for the build to report.
  // Empty: such products get no versioner (a refresh then asks no service).
  std::function<Scoped<RemoteVersioner>(const std::string& patchUrl,
                                        const std::string& productCode,
                                        std::function<int32_t(bool retry)> currentBuild)>
      makeSimpleVersioner;
  // A versioner of a "patch on demand" product for its patch URL, product code and variant key.
  // Empty: as above.
  std::function<Scoped<RemoteVersioner>(const std::string& patchUrl,
                                        const std::string& productCode,
                                        const std::string& variantKey)>
      makeOnDemandVersioner;
  // Reads the configuration XML (config.configXml) into servers, settings and priority files for
  // the product code; true when the XML has the product's section. Empty: nothing is read and
  // an XML counts as unreadable.
  std::function<bool(ProductConfig& config, const std::string& productCode)> parseConfigXml;
  // Picks the parts of a game data document that apply to the tags (the selected locale and the
  // platform) into `selected`; false when the document has none. Empty: game data documents are
  // not applied (logged).
  std::function<bool(const json::Object& document, const std::vector<std::string>& tags,
                     json::Object& selected)>
      selectGameData;

  // ---- Install instructions ----
  // The product JSON of an install from an instructions document, for the data-set tags.
  // Empty: the document's "config" object (an empty one when it has none).
  std::function<json::Object(const json::Object& document, const std::vector<std::string>& tags)>
      buildInstructionsConfig;
  // Fetches the instructions of the product key from the version service at the URL and builds
  // the product JSON; false with the failure's code in `code` (left alone when it has none).
  // Empty: every fetch fails.
  std::function<bool(const std::string& url, const std::string& key,
                     const std::vector<std::string>& tags, json::Object& product, int32_t& code)>
      fetchInstructions;

  // ---- Downloads ----
  // Fills `text` with the text (see TextFetch); false when it could not be had. Empty: every
  // download fails.
  std::function<bool(const TextFetch& fetch, std::string& text)> fetchText;
  // Fetches the file (see FileFetch); false on failure. Empty: every download fails.
  std::function<bool(const FileFetch& fetch)> fetchFile;

  // ---- Sessions and events ----
  // Starts a game: the program at the path with the arguments, as a switcher program (which
  // starts the game as its own child) when `switcher`. Null when it could not be started (the
  // service logs why). Empty: GameSession::Launch.
  std::function<Scoped<IGameSession>(const std::string& launchPath,
                                     const std::vector<std::string>& arguments, bool switcher)>
      launchSession;
  // A session read back from the stored record: its parameter text and process id. Empty: a
  // GameSession of them.
  std::function<Scoped<IGameSession>(const std::string& parameters, int32_t pid)> restoreSession;
  // An on-update event of one configuration object; null for an object it does not know.
  // Empty: no event is made.
  std::function<Scoped<OnUpdateEvent>(const json::Object& definition)> makeOnUpdateEvent;

  // ---- The elevated instance ----
  // Starts a program with administrator rights without waiting for it; the elevated command's
  // answer (3 done, 0 the elevated instance did not start, 1 the user cancelled, 2 the
  // second-logon service is off, 4 it could not start the program). Empty: the elevated
  // instance's ExecuteBinary.
  std::function<int32_t(const std::string& path, const std::vector<std::string>& arguments)>
      executeElevated;
  // Deletes a folder with administrator rights; 3 when done. Empty: the elevated instance's
  // DeleteFolder.
  std::function<int32_t(const std::string& path)> deleteFolderElevated;
  // Makes a link at `link` to `target` (in the Vedev, else through the elevated instance); 3
  // when made. Empty: the elevated instance's CreateLink.
  std::function<int32_t(const std::string& target, const std::string& link,
                        const std::string& workingFolder)>
      createLink;

  // ---- Tasks ----
  // The handlers of the tasks of a product: the on-demand updater of a "patch on demand"
  // product, the simple updater of a "simple update" or "client update" product (null for other
  // methods), the repair, the background download, and the install of a uid (which makes its
  // product). Empty: no such task can be made.
  std::function<Scoped<IAsyncHandler>(const Scoped<Product>& product)> makeOnDemandUpdater;
  std::function<Scoped<IAsyncHandler>(const Scoped<Product>& product)> makeSimpleUpdater;
  std::function<Scoped<IAsyncHandler>(const Scoped<Product>& product)> makeRepairHandler;
  std::function<Scoped<IAsyncHandler>(const Scoped<Product>& product)> makeBackfillHandler;
  std::function<Scoped<IAsyncHandler>(const std::string& uid)> makeInstallHandler;
  // Creates and starts the uninstall task of the product under "/uninstall", keeping the
  // admitted operation with it; true when the task resource was added. Empty: the task of the
  // products' own "/uninstall" root (UninstallRootResource.h).
  std::function<bool(const Scoped<Product>& product, const Scoped<Operation>& operation)>
      startUninstall;

  // ---- The products the Vedev knows ----
  // Whether a valid product other than the one of `uid` is installed in the folder (compared
  // ignoring case); the install handshake refuses such a folder. Empty: no folder is claimed.
  std::function<bool(const std::string& folder, const std::string& uid)> isFolderClaimed;

  // ---- Installed files ----
  // The path of the patch cache archive of a patched manifest item, "" when it has none. Empty:
  // patched items count as not applied.
  std::function<std::string(const Product& product, const std::string& itemName)>
      patchArchivePath;
  // Walks the entries of the product's archives until `visit` answers false; false when the
  // archives could not be opened. Empty: the archives cannot be opened.
  std::function<bool(const Product& product,
                     const std::function<bool(const ArchiveEntry& entry)>& visit)>
      forEachArchiveEntry;

  // ---- The download engine ----
  // Its switches, speed meter, configuration and the download status of tasks. Null: the
  // products' own record (DownloadSettings.h).
  std::shared_ptr<IDownloadSettings> downloads;

  // ---- Reports and settings ----
  // Reports a failed stage with its error code. Empty: the Vedev's status tracker.
  std::function<void(int32_t stage, int32_t code)> reportStage;
  // The settings store whose "patch_server_host" gives the regional patch servers. Null: the
  // process's store.
  Settings* settings = nullptr;
};

// Installs the services (replacing earlier ones).
void SetProductServices(ProductServices services);
// The services now; never null (empty services before any are set).
std::shared_ptr<const ProductServices> GetProductServices();
// Back to empty services.
void ResetProductServicesForTesting();

// Through the services, or the modules that provide them by default.
void ReportProductStage(int32_t stage, int32_t code);
int32_t ExecuteElevated(const std::string& path, const std::vector<std::string>& arguments);
int32_t DeleteFolderElevated(const std::string& path);
int32_t CreateLink(const std::string& target, const std::string& link,
                   const std::string& workingFolder);

}  // namespace Vedev
