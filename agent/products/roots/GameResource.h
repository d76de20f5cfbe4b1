// The products of the local interface: "/game" and one /game/<uid> per product the Vedev knows.
//
//   GET     /game/<uid>  the product's GET body (ProductFormat.md), 200; a product that is no
//                        longer valid (its folder or program gone) loses its resource: 404
//   POST    /game/<uid>  a change of the product, admitted as a modify (kind 9) while nothing
//                        in its way runs: the keys a client may change ("selected_locale",
//                        "selected_asset_locale", "region", "uid_override", "active_data_sets",
//                        "alternate"), or with --allowgamepost the whole body as a stored record.
//                        200 {} when applied; 400 with the refused member's note and
//                        {"error": 2311} at the first member not accepted (those before it stay
//                        applied); 200 {"error": 2410, "conflict_uri"} when refused
//   DELETE  /game/<uid>  the uninstall (kind 6): its session resources go, then, with an
//                        "uninstall_version" of 0 at /agent, the product's uninstall runs before
//                        the answer (the resource goes when it succeeded); otherwise the
//                        uninstall task starts under "/uninstall" ({"response_uri"})
//   POST    /game        405
//
// Stored state: {"game": <the product's stored record>}; the database makes the product again
// from it (ReadJson), for the uid that is the resource's own name.
//
// Threads: verbs on request workers, several at once; WriteJson on the saving thread (which holds
// the database's lock). The write lock serialises WriteJson; the product lock guards only the
// product pointer and is never held while the product works, so a request whose product needs
// the database never waits for a save that waits for it.
#pragma once

#include <string>
#include <vector>

#include "agent/service/base/Scoped.h"
#include "agent/service/resources/RootResources.h"
#include "core/System/Lock/Mutex.h"

namespace Vedev {

class Product;

// "/game".
class GameRootResource : public BaseRootResource {
 public:
  static constexpr const char* kTypeWord = "gameroot";
  static constexpr const char* kPath = "/game";

  explicit GameRootResource(const Uri& key) : BaseRootResource(key, kTypeWord) {}

  void HandlePost(const RequestContext& context, ResourceResult& result) override;

  // Whether a valid product other than the one of `uid` is registered at the folder (compared
  // ignoring case). Invalid products met on the way lose their resources.
  bool IsFolderClaimed(const std::string& folder, const std::string& uid);
  // The install folder of every product, in child order.
  void CollectInstallDirs(std::vector<std::string>& folders);
  // The install folder of every product that an install of this Vedev made.
  void CollectInstalledDirs(std::vector<std::string>& folders);
};

class GameResource : public GameResourceBase {
 public:
  // The form of the database's restore: the product is made by ReadJson.
  explicit GameResource(const Uri& key);
  GameResource(const Uri& key, Scoped<Product> product);
  ~GameResource() override;

  void WriteJson(json::Object& object) override;
  void HandleGet(const RequestContext& context, ResourceResult& result) override;
  void HandlePost(const RequestContext& context, ResourceResult& result) override;
  bool HandleDelete(const RequestContext& context, ResourceResult* result) override;
  using Resource::Serialize;
  void Serialize(json::Object& object, int32_t depth, const std::string& name) override;
  // Restores the product from its stored record (making it first for the own name's uid).
  // Throws json::Exception when the record cannot be read, so that the database skips it.
  void ReadJson(const json::UnknownElement& element) override;
  void RestoreSessions(GameSessionRootBase& sessions) override;

  Scoped<Product> GetProduct();
  void SetProduct(Scoped<Product> product);

  // The folder is a local folder and the product's program is there (or its ".agent.db"); a
  // "migrate update" product also must not share its folder with another valid product
  // (asked only when `checkClaims`, so that two such products never ask each other in turn).
  bool IsValid(bool checkClaims = true);
  // The restricted change of a POST (see the file comment).
  void ApplyClientKeys(Product& product, const json::Object& body, ResourceResult& result);

 private:
  Quillmar::Lock::RecursiveMutex m_writeMutex;
  Quillmar::Lock::RecursiveMutex m_productMutex;
  Scoped<Product> m_product;  // guarded by m_productMutex
};

// Removes /game/<uid> from the database and from "/game".
void RemoveGameResource(const std::string& uid);
// Publishes the product as /game/<uid> (replacing a resource there). The resource, or null
// when there is no "/game".
Scoped<GameResource> AddGameResource(const Scoped<Product>& product);
// The "/game" root, or null.
Scoped<GameRootResource> FindGameRoot();

}  // namespace Vedev
