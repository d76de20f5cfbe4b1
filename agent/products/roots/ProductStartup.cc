/*
 * Turns type words and task types from the database back into live resources and handlers, then
 * fills in what the tree still lacks. The hook maps a word to a resource; MakeStoredProductTask
 * maps a type to a handler, which for most types already holds an operation admitted on its
 * product. That admission finds the product under "/game", so products must be in the tree before
 * their tasks are restored. AddProductRoots and EnsureLauncherProduct add only what is absent,
 * which lets stored entries win; the second needs the "/game" root to exist.
 */
#include "agent/products/roots/ProductStartup.h"

#include <strings.h>

#include <utility>

#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/products/ProductServices.h"
#include "agent/products/roots/BackfillRootResource.h"
#include "agent/products/roots/CreateShortcutRootResource.h"
#include "agent/products/roots/DownloadResource.h"
#include "agent/products/roots/GameResource.h"
#include "agent/products/roots/GameSessionRootResource.h"
#include "agent/products/roots/InstallRootResource.h"
#include "agent/products/roots/OptionRootResource.h"
#include "agent/products/roots/RegisterRootResource.h"
#include "agent/products/roots/RepairRootResource.h"
#include "agent/products/roots/ProductRoots.h"
#include "agent/products/roots/UninstallRootResource.h"
#include "agent/products/roots/UpdateRootResource.h"
#include "agent/products/roots/VersionRootResource.h"
#include "agent/service/tasks/AsyncHandler.h"
#include "agent/service/util/Json.h"
#include "core/System/File/Paths.h"

namespace Vedev {
namespace {

constexpr const char* kLauncherUpdateMethod = "client update";
constexpr const char* kLauncherBundle = "Quillmar Launcher.app";

using HandlerMaker = std::function<Scoped<IAsyncHandler>(const Scoped<Product>&)>;

struct StoredTaskType {
  const char* type;
  int32_t kind;
  // A pointer to the member rather than a function: the maker itself is read from the services in
  // force when a task is restored.
  HandlerMaker ProductServices::*maker;
};
// Both updaters are admitted under the same kind and differ just in their maker. Three types are
// handled outside this table: "install" and "register" admit nothing here, and "uninstall" builds
// its handler without the services.
constexpr StoredTaskType kStoredTasks[] = {
    {"update", kOperationUpdate, &ProductServices::makeOnDemandUpdater},
    {"simple_update", kOperationUpdate, &ProductServices::makeSimpleUpdater},
    {"hdfile_repairondemand", kOperationRepair, &ProductServices::makeRepairHandler},
    {"backfill", kOperationBackfill, &ProductServices::makeBackfillHandler},
};

// Gives each root class a function of one common signature, so that its address fits in the table
// below.
template <typename Root>
Scoped<CompositeResource> Make(const Uri& key) {
  return Scoped<CompositeResource>(new Root(key));
}

// The roots by their stored type word, and the names they have under "/".
struct ProductRoot {
  // The word is matched against the database and the name is the path segment: "installroot" is
  // stored, "install" is the child of "/".
  const char* word;
  const char* name;
  Scoped<CompositeResource> (*make)(const Uri& key);
};
constexpr ProductRoot kProductRoots[] = {
    {GameRootResource::kTypeWord, "game", &Make<GameRootResource>},
    {UpdateRootResource::kTypeWord, "update", &Make<UpdateRootResource>},
    {VersionRootResource::kTypeWord, "version", &Make<VersionRootResource>},
    {OptionRootResource::kTypeWord, "option", &Make<OptionRootResource>},
    {CreateShortcutRootResource::kTypeWord, "createshortcut", &Make<CreateShortcutRootResource>},
    {UninstallRootResource::kTypeWord, "uninstall", &Make<UninstallRootResource>},
    {GameSessionRootResource::kTypeWord, "gamesession", &Make<GameSessionRootResource>},
    {BackfillRootResource::kTypeWord, "backfill", &Make<BackfillRootResource>},
    {InstallRootResource::kTypeWord, "install", &Make<InstallRootResource>},
    {RegisterRootResource::kTypeWord, "register", &Make<RegisterRootResource>},
    {RepairRootResource::kTypeWord, "repair", &Make<RepairRootResource>},
};

Scoped<CompositeResource> MakeProductRoot(const std::string& word, const Uri& key) {
  // The download resource is matched apart from the table because AddProductRoots walks the table
  // and would otherwise add it under "/" as well.
  if (strcasecmp(word.c_str(), DownloadResource::kTypeWord) == 0) {
    return Make<DownloadResource>(key);
  }
  for (const ProductRoot& root : kProductRoots) {
    if (strcasecmp(word.c_str(), root.word) == 0) {
      return root.make(key);
    }
  }
  return nullptr;
}

}  // namespace

void AddProductHooks(DatabaseHooks& hooks) {
  // The earlier hook is moved out before the field is overwritten; a call through the field from
  // inside the new hook would reach the new hook itself.
  auto before = std::move(hooks.makeProductResource);
  hooks.makeProductResource = [before = std::move(before)](
                                  const std::string& word,
                                  const Uri& key) -> Scoped<CompositeResource> {
    // The word "game" means the resource of a single product; the root that is named "game" has a
    // type word of its own in the table.
    if (strcasecmp(word.c_str(), "game") == 0) {
      return MakeScoped<GameResource>(key);
    }
    if (Scoped<CompositeResource> root = MakeProductRoot(word, key)) {
      return root;
    }
    return before ? before(word, key) : nullptr;
  };
}

namespace {

// The handler `make` gives for the product of the uid, holding an operation of `kind` admitted
// on it; null when the product is gone or the admission does not answer "start".
Scoped<IAsyncHandler> AdmitStoredTask(const std::string& uid, int32_t kind,
                                      const HandlerMaker& make) {
  Scoped<Product> product = FindProductByUid(uid);
  // An empty maker is caught before the admission, so no operation is begun that nothing could
  // carry out.
  if (!product || !make) {
    return nullptr;
  }
  Scoped<Operation> operation = product->BeginOperation(kind);
  // A join is not enough for a restored task, because its handler must hold an operation of its
  // own.
  if (operation->GetResult() != kAdmitStart) {
    return nullptr;
  }
  Scoped<IAsyncHandler> handler = make(product);
  if (handler) {
    handler->SetOperation(Scoped<Quillmar::Lock::RefCounted>(operation.Get()));
  }
  return handler;
}

}  // namespace

Scoped<IAsyncHandler> MakeStoredProductTask(const std::string& type, const std::string& uid,
                                            const json::Object* config) {
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  // Neither a product lookup nor an admission happens for an install here; the maker gets the uid
  // and nothing more. Type names are compared exactly, unlike the type words above.
  if (type == "install") {
    return services->makeInstallHandler ? services->makeInstallHandler(uid) : nullptr;
  }
  if (type == "register") {
    std::string url;
    if (config == nullptr || !Json::GetString(*config, kInstructionsUrlMember, url) ||
        url.empty()) {
      return nullptr;
    }
    return Scoped<IAsyncHandler>(new AsyncRegisterGameHandler(uid, url));
  }
  if (type == "uninstall") {
    // Capturing the uid by reference is sound because AdmitStoredTask calls the maker before it
    // returns and does not keep it.
    return AdmitStoredTask(uid, kOperationUninstall, [&uid](const Scoped<Product>&) {
      return Scoped<IAsyncHandler>(new Uninstall(uid));
    });
  }
  for (const StoredTaskType& stored : kStoredTasks) {
    if (type == stored.type) {
      // The maker is passed as a reference into the services object, which the local shared
      // pointer keeps alive during the call.
      return AdmitStoredTask(uid, stored.kind, (*services).*stored.maker);
    }
  }
  return nullptr;
}

void AddProductRoots(CompositeResource& root) {
  for (const ProductRoot& product : kProductRoots) {
    // Looking first keeps a root that came from the database, together with the children it
    // already has.
    if (!root.GetChild(Uri(product.name))) {
      root.AddChild(product.make(Uri(product.name, true)).Get());
    }
  }
}

bool EnsureLauncherProduct(const std::string& folder, const std::string& patchUrl) {
  Scoped<GameRootResource> games = FindGameRoot();
  if (!games) {
    return false;
  }
  if (games->GetChild(Uri(kLauncherProductUid))) {
    return true;
  }
  // The folder is checked after the lookup, so an existing launcher product gives true even when
  // the folder is empty.
  if (folder.empty() || !Quillmar::File::MakeDirectory(folder.c_str(), true)) {
    return false;
  }
  json::Object config;
  config["product"] = std::string(kLauncherProductUid);
  config["update_method"] = std::string(kLauncherUpdateMethod);
  config["patch_url"] = patchUrl;
  config["binary_launch_path"] = std::string(kLauncherBundle);
  config["binary_version_path"] = std::string(kLauncherBundle);
  auto product = MakeScoped<Product>(kLauncherProductUid, false);
  product->Load(config);
  // The install folder is set before the record is written, since WriteAgentDbFile is told the uid
  // but not the folder.
  product->SetInstallDir(folder);
  // The folder's record lets a later registration of the folder find the product again.
  product->WriteAgentDbFile(kLauncherProductUid);
  // Adding comes last, so the product appears under "/game" with its configuration and folder
  // already set.
  return AddGameResource(product) != nullptr;
}

}  // namespace Vedev
