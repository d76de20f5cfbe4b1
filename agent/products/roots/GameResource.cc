/*
 * Serves one installed product as a resource: its reading, its changes by clients and its
 * uninstall, together with the root that holds these resources as children. A verb first takes its
 * own reference to the product through GetProduct, then checks the product with IsValid or asks it
 * for an operation, and only then works on it. The free functions reach the root through the
 * database and keep the stored entry and the child under the root in step. A resource that fails
 * the check during a GET or POST removes itself through RemoveGameResource and answers 404.
 */
#include "agent/products/roots/GameResource.h"

#include <strings.h>

#include <utility>

#include "agent/products/GameSession.h"
#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/products/ProductServices.h"
#include "agent/products/roots/ProductRoots.h"
#include "agent/products/roots/UninstallRootResource.h"
#include "agent/service/core/Options.h"
#include "agent/service/resources/Database.h"
#include "agent/service/root/AgentRootResource.h"
#include "agent/service/tasks/AsyncTaskResource.h"
#include "shared/Codes/AnswerCodes.h"

namespace Vedev {
namespace {

constexpr char kSessionRootPath[] = "/gamesession";

bool Is(const std::string& name, const char* key) {
  return strcasecmp(name.c_str(), key) == 0;
}

// Answers 400 with the note of the member not accepted.
void Refuse(ResourceResult& result, const char* note, json::UnknownElement value) {
  // A refused "region" of "xx" ends as {"region": "xx", "error": 2311}: the note is the member
  // name, and its value is the client's own. For "invalid_key" and "invalid_type" the callers pass
  // the name of the offending member as the value instead.
  json::Object& answer = *result.body;
  answer[note] = std::move(value);
  answer["error"] = Shared::Codes::kUnreadableBody;
  result.status = 400;
}

// Yields 0 when there is no database or no agent resource, the same value that makes HandleDelete
// run the uninstall before it answers.
uint32_t UninstallVersion() {
  Scoped<Database> database = Database::Instance();
  if (!database) {
    return 0;
  }
  Scoped<UriNode> node = database->Find(Uri(AgentRootResource::kPath));
  auto* agent = dynamic_cast<AgentRootResource*>(node.Get());
  return agent != nullptr ? agent->GetUninstallVersion() : 0;
}

// Goes through the ISessionRoot interface, so this code needs no knowledge of the concrete session
// root. Does nothing when the database or the session root is absent.
void RemoveSessions(Product& product) {
  Scoped<Database> database = Database::Instance();
  if (!database) {
    return;
  }
  Scoped<UriNode> node = database->Find(Uri(kSessionRootPath));
  if (auto* sessions = dynamic_cast<ISessionRoot*>(node.Get())) {
    sessions->RemoveProductSessions(product);
  }
}

}  // namespace

// ---- "/game" ----

void GameRootResource::HandlePost(const RequestContext& context, ResourceResult& result) {
  result.status = 405;
}

// Walks all children until a valid one with another uid sits at the folder. Each child is held by
// a Scoped for its turn of the loop, so removing its resource below does not pull it away while it
// is in use.
bool GameRootResource::IsFolderClaimed(const std::string& folder, const std::string& uid) {
  for (const Uri& name : ChildNames()) {
    Scoped<UriNode> child = GetChild(name);
    auto* game = dynamic_cast<GameResource*>(child.Get());
    Scoped<Product> product = game != nullptr ? game->GetProduct() : nullptr;
    if (!product || product->GetUid() == uid ||
        strcasecmp(product->GetInstallDir().c_str(), folder.c_str()) != 0) {
      continue;
    }
    // False leaves out the claim check. With it, two "migrate update" products at one folder would
    // call IsFolderClaimed for each other without end.
    if (game->IsValid(false)) {
      return true;
    }
    RemoveGameResource(product->GetUid());
  }
  return false;
}

void GameRootResource::CollectInstallDirs(std::vector<std::string>& folders) {
  for (const Uri& name : ChildNames()) {
    Scoped<UriNode> child = GetChild(name);
    auto* game = dynamic_cast<GameResource*>(child.Get());
    if (Scoped<Product> product = game != nullptr ? game->GetProduct() : nullptr) {
      folders.push_back(product->GetInstallDir());
    }
  }
}

void GameRootResource::CollectInstalledDirs(std::vector<std::string>& folders) {
  for (const Uri& name : ChildNames()) {
    Scoped<UriNode> child = GetChild(name);
    auto* game = dynamic_cast<GameResource*>(child.Get());
    Scoped<Product> product = game != nullptr ? game->GetProduct() : nullptr;
    if (product && product->IsInstalledByVedev()) folders.push_back(product->GetInstallDir());
  }
}

// The returned Scoped takes its own reference before the local node gives up its one, so the root
// stays alive on the way out.
Scoped<GameRootResource> FindGameRoot() {
  Scoped<Database> database = Database::Instance();
  if (!database) {
    return nullptr;
  }
  Scoped<UriNode> node = database->Find(Uri(GameRootResource::kPath));
  return Scoped<GameRootResource>(dynamic_cast<GameRootResource*>(node.Get()));
}

// Takes away both places where the product is known: the database entry under the full path, then
// the child under its own name. Without a database neither step is done.
void RemoveGameResource(const std::string& uid) {
  Scoped<Database> database = Database::Instance();
  if (!database) {
    return;
  }
  database->Remove(Uri(GameRootResource::kPath) + Uri(uid));
  if (Scoped<GameRootResource> games = FindGameRoot()) {
    games->RemoveChild(Uri(uid, true));
  }
}

// The product is already attached when the resource becomes a child, so a request that finds the
// resource also finds its product.
Scoped<GameResource> AddGameResource(const Scoped<Product>& product) {
  Scoped<GameRootResource> games = FindGameRoot();
  if (!games || !product) {
    return nullptr;
  }
  auto game = MakeScoped<GameResource>(Uri(product->GetUid(), true), product);
  games->AddChild(game.Get());
  return game;
}

// ---- /game/<uid> ----

GameResource::GameResource(const Uri& key) : GameResourceBase(key) {}

GameResource::GameResource(const Uri& key, Scoped<Product> product)
    : GameResourceBase(key), m_product(std::move(product)) {}

GameResource::~GameResource() = default;

// Hands out a counted reference, not a view of the member. A caller can go on using the product
// after the lock is released, even when SetProduct replaces it meanwhile.
Scoped<Product> GameResource::GetProduct() {
  Quillmar::Lock::ScopedRecursiveLock lock(m_productMutex);
  return m_product;
}

void GameResource::SetProduct(Scoped<Product> product) {
  Scoped<Product> old;  // released outside the lock
  Quillmar::Lock::ScopedRecursiveLock lock(m_productMutex);
  old = std::exchange(m_product, std::move(product));
}

// Without a product the type word is still written, with an empty object as its record.
void GameResource::WriteJson(json::Object& object) {
  Quillmar::Lock::ScopedRecursiveLock writing(m_writeMutex);
  // The product lock guards the pointer only: a save holds the database's lock, and a request
  // that holds the product lock may need the database (its game's end drops dead clients).
  Scoped<Product> product = GetProduct();
  json::Object stored;
  if (product) {
    product->WriteStoredJson(stored);
  }
  object[GetType()] = std::move(stored);
}

// A resource made by the restore constructor has no product yet, so one is made here with the uid
// taken from the resource's own path. A product passed to the other constructor is kept and only
// filled from the record.
void GameResource::ReadJson(const json::UnknownElement& element) {
  Quillmar::Lock::ScopedRecursiveLock lock(m_productMutex);
  if (!m_product) {
    m_product = MakeScoped<Product>(GetOwnUri().GetPath(), false);
  }
  if (!m_product->Restore(element)) {
    throw json::Exception("unreadable game record");
  }
}

// The parameter's type and ISessionRoot are separate bases of the session root, hence the
// dynamic_cast across them. A root without that interface is left alone.
void GameResource::RestoreSessions(GameSessionRootBase& sessions) {
  auto* root = dynamic_cast<ISessionRoot*>(&sessions);
  Scoped<Product> product = GetProduct();
  if (root != nullptr && product) {
    product->ForEachSession(*root);
  }
}

// With a depth above 0 the product's full body is written, or {} when there is no product. At
// depth 0 the entry is only {"link": <full path>}, which keeps listings of the parent short.
void GameResource::Serialize(json::Object& object, int32_t depth, const std::string& name) {
  json::Object body;
  if (depth > 0) {
    if (Scoped<Product> product = GetProduct()) {
      product->WriteJson(body);
    }
  } else {
    body["link"] = GetFullUri().GetPath();
  }
  object[name] = std::move(body);
}

// Checks run in order: product present, folder local, folder not claimed by another, then the
// version tests. The claim check can itself remove resources of invalid products at the same
// folder.
bool GameResource::IsValid(bool checkClaims) {
  Scoped<Product> product = GetProduct();
  if (!product || !product->IsInstallDirLocal()) {
    return false;
  }
  const bool migrate = product->IsMigrateUpdate();
  if (migrate && checkClaims) {
    Scoped<GameRootResource> games = FindGameRoot();
    if (games && games->IsFolderClaimed(product->GetInstallDir(), product->GetUid())) {
      return false;
    }
  }
  // Two ways to pass on the version alone: at or above the required build, or equal to the
  // product's variant. With a required build of 100, version 120 passes and version 90 does not,
  // unless the variant is also 90.
  const int32_t version = product->GetCurrentVersion(false);
  if (version >= product->Snapshot().migrationRequiredBuild ||
      version == product->GetProductVariant()) {
    return true;
  }
  // Last resort for a version that passed neither test: the database file in the folder or a
  // pending "migrate update" still keeps the product valid.
  return product->HasAgentDbFile() || migrate;
}

void GameResource::HandleGet(const RequestContext& context, ResourceResult& result) {
  if (!IsValid()) {
    if (Scoped<Product> product = GetProduct()) {
      RemoveGameResource(product->GetUid());
    }
    result.status = 404;
    return;
  }
  CompositeResource::HandleGet(context, result);
}

void GameResource::HandlePost(const RequestContext& context, ResourceResult& result) {
  // Taken before IsValid, so the uid for the removal comes from a product this call holds itself.
  Scoped<Product> product = GetProduct();
  if (!product) {
    result.status = 404;
    return;
  }
  if (!IsValid()) {
    RemoveGameResource(product->GetUid());
    result.status = 404;
    return;
  }
  result.status = 200;
  // Status 200 is set beforehand because a refused operation is also answered with 200; clients
  // tell it apart by the "error" member.
  Scoped<Operation> operation = product->BeginOperation(kOperationModify);
  if (operation->GetResult() == kAdmitRefused) {
    json::Object& answer = *result.body;
    answer["conflict_uri"] = operation->GetConflictUri();
    answer["error"] = Shared::Codes::kOperationBlocked;
    return;
  }
  // A request that joins a running modify, or has no body, gets 200 with an empty answer and
  // changes nothing.
  if (operation->GetResult() == kAdmitJoin || context.body == nullptr) {
    return;
  }
  if (!GetOptions()->allowGamePost) {
    ApplyClientKeys(*product, *context.body, result);
    return;
  }
  // A failed load replaces the whole answer, so only the error code reaches the client.
  try {
    product->Load(*context.body);
  } catch (const json::Exception&) {
    *result.body = json::Object();
    (*result.body)["error"] = Shared::Codes::kUnreadableBody;
    result.status = 400;
  }
}

// Members are sorted by JSON type first and by name second, so the same name can fail in two ways:
// "region" with an array gives "invalid_key", "region" with a number gives "invalid_type". The
// first refusal ends the loop, and an empty body is accepted with 200.
void GameResource::ApplyClientKeys(Product& product, const json::Object& body,
                                   ResourceResult& result) {
  for (const json::Object::Member& member : body) {
    const std::string& name = member.name;
    const json::UnknownElement& value = member.element;
    if (value.IsString()) {
      const std::string& text = value.ConstCast<json::String>().Value();
      if (Is(name, "selected_locale")) {
        if (!product.SetSelectedLocale(text)) return Refuse(result, "selected_locale", text);
      } else if (Is(name, "selected_asset_locale")) {
        if (!product.SetSelectedAssetLocale(text)) {
          return Refuse(result, "selected_asset_locale", text);
        }
      } else if (Is(name, "region")) {
        if (!product.SetRegion(text)) return Refuse(result, "region", text);
      } else if (Is(name, "uid_override")) {
        // Any text is taken here. Whether it names a registered product is looked at only when a
        // game is started.
        product.SetUidOverride(text);
      } else {
        return Refuse(result, "invalid_key", name);
      }
    } else if (value.IsArray()) {
      if (!Is(name, "active_data_sets")) {
        return Refuse(result, "invalid_key", name);
      }
      bool accepted = false;
      // The setter may throw for an element of the wrong type; that is turned into the same
      // refusal as a returned false, so the client sees one kind of answer.
      try {
        accepted = product.SetActiveDataSets(value.ConstCast<json::Array>());
      } catch (const json::Exception&) {
        accepted = false;  // an element that is not a text
      }
      if (!accepted) {
        return Refuse(result, "active_data_sets", value);
      }
    } else if (value.IsBool()) {
      if (!Is(name, "alternate")) {
        return Refuse(result, "invalid_key", name);
      }
      product.SetAlternate(value.ConstCast<json::Boolean>().Value());
    } else {
      return Refuse(result, "invalid_type", name);
    }
  }
  result.status = 200;
}

// The return value tells the caller whether the resource is finished: true with no product or
// after a successful uninstall, false when refused, failed or left to a task.
bool GameResource::HandleDelete(const RequestContext& context, ResourceResult* result) {
  // Stands in for the answer when the caller passes no result, so the code below can write without
  // asking each time.
  json::Object scratch;
  json::Object& answer = result != nullptr ? *result->body : scratch;
  if (result != nullptr) {
    result->status = 200;
  }
  Scoped<Product> product = GetProduct();
  if (!product) {
    return true;
  }
  Scoped<Operation> operation = product->BeginOperation(kOperationUninstall);
  // Stricter than a POST: joining an operation already under way counts as refused too.
  if (operation->GetResult() != kAdmitStart) {
    answer["error"] = Shared::Codes::kOperationBlocked;
    answer["conflict_uri"] = operation->GetConflictUri();
    return false;
  }
  // Comes after the admission, so a refused uninstall leaves the session resources in place, and
  // before either form of uninstall begins.
  RemoveSessions(*product);
  if (UninstallVersion() == 0) {
    std::string notice;
    const bool done = product->RunUninstall(&notice);
    if (!notice.empty()) answer["message"] = notice;
    return done;
  }
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  // The service hook, when set, takes the place of the built-in task start. Both get the admitted
  // operation, whose task URI is read below.
  const bool started = services->startUninstall
                           ? services->startUninstall(product, operation)
                           : StartUninstallTask(product->GetUid(), operation);
  if (started) {
    const std::string taskUri = operation->GetOwnTaskUri();
    if (Scoped<Database> database = Database::Instance()) {
      // Records the task URI for the calling process before the client learns of it.
      database->GetProcessRegistry().AddUri(context.caller, taskUri);
    }
    answer["response_uri"] = taskUri;
  }
  // The task has only been started at this point, so the resource must stay for now.
  return false;
}

}  // namespace Vedev
