// "/gamesession": how a client starts a game, and the resources of the games that run.
//
//   POST   /gamesession {"uid": <uid>, "run64bit": <bool>, "launch_arguments": [<text>, ...]}
//     no uid                        400 {"error": 2312}
//     unknown uid or folder gone    {"error": 2421}
//     refused by an operation       {"error": 2410, "conflict_uri"} (a second game of a product
//                                   without supports_multibox: "/gamesession/<uid>")
//     started                       {"response_uri": "/gamesession/<uid>"}; the game's resource
//                                   is /gamesession/<uid>/<number>
//     the program does not start    {"error": 2115, "launch_path": <the program>}
//   A product with a "uid_override" naming another registered product starts that one. The
//   arguments follow the body's, then the product's own "launch_arguments"; the program is the
//   product's (64-bit one with "run64bit"), never taken from the request. Members are read by
//   kind and name (ignoring case); a "launch_arguments" element that is not a text gives
//   400 {"error": 2311} and starts nothing.
//   GET    /gamesession/<uid>/<n>   {"pid", "launch_path", "launch_arguments"}
//   DELETE /gamesession/<uid>/<n>   kills that game
//   DELETE /gamesession/<uid>       kills every game of the product
//
// The trackers and session resources are not stored in agent.db: the sessions are stored with
// their product, which publishes them again after a restart (RestoreSessions).
//
// Threads: request workers; the root's mutex makes the creation and removal of the session
// resources atomic.
#pragma once

#include <cstdint>
#include <string>

#include "agent/products/GameSession.h"
#include "agent/service/base/Scoped.h"
#include "agent/service/resources/RootResources.h"
#include "core/System/Lock/Mutex.h"

namespace Vedev {

class Product;

class GameSessionRootResource : public GameSessionRootBase, public ISessionRoot {
 public:
  static constexpr const char* kTypeWord = "gamesessionroot";

  explicit GameSessionRootResource(const Uri& key) : GameSessionRootBase(key) {}

  void HandlePost(const RequestContext& context, ResourceResult& result) override;
  void AddSession(Product& product, int32_t number) override;
  void RemoveProductSessions(Product& product) override;

 private:
  Quillmar::Lock::RecursiveMutex m_mutex;
};

// The sessions of one product ("/gamesession/<uid>").
class SessionTracker : public CompositeResource {
 public:
  SessionTracker(const Uri& key, Scoped<Product> product);

  void WriteJson(json::Object& object) override {}
  bool HandleDelete(const RequestContext& context, ResourceResult* result) override;
  void AddSession(int32_t number);

 private:
  const Scoped<Product> m_product;
};

// One running game ("/gamesession/<uid>/<number>").
class SessionInstance : public Resource {
 public:
  SessionInstance(const Uri& key, int32_t number, Scoped<Product> product);
  // The product forgets the session (the game keeps running).
  ~SessionInstance() override;

  void HandleGet(const RequestContext& context, ResourceResult& result) override;
  void HandlePost(const RequestContext& context, ResourceResult& result) override;
  bool HandleDelete(const RequestContext& context, ResourceResult* result) override;
  using Resource::Serialize;
  void Serialize(json::Object& object, int32_t depth, const std::string& name) override;
  void WriteJson(json::Object& object) override {}

 private:
  const int32_t m_number;
  const Scoped<Product> m_product;
};

}  // namespace Vedev
