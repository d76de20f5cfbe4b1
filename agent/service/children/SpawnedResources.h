// The child Vedev registry of a parent Vedev: the resource /spawned and one resource per
// registered child at /spawned/<id>.
//
// A child Vedev (the elevated instance, or a child started with a parent port) registers with a
// POST of its record to /spawned:
//
//   {"pid": 4321, "version": "1.2.3.4", "admin": false, "port": 6890,
//    "authorization": "<32 hex digits>", "type": "beta"}
//
// and gets "response_uri" "/spawned/<id>", the first free id of "1" to "19". The record is the
// child's SpawnedAgent; the token is the one the parent shows when it calls the child and is
// never listed. A registration is accepted only from a process this Vedev started itself, with
// the permit it was given (ChildPermits.h: the "Child-Secret" header line, the caller's process
// and user); an "admin" claim holds only as the permit allows. A refused registration gets 403;
// a body that names a member twice (in any letter case) is no registration: 400 {"error": 2311}.
// Registrations live in memory only: agent.db stores /spawned as an empty object.
//
// Answers:
//   GET /spawned          {"spawned": {"<id>": <record>, ...}}, children whose process has
//                         ended removed first
//   POST /spawned         {"elevate": true}: makes sure an elevated instance runs (200 {}, or
//                         200 {"error": 2115} when none can be had); else a registration
//   GET /spawned/<id>     {"/spawned/<id>": <record>}; 404 (and the path unregistered) once
//                         the child's process has ended
//   POST /spawned/<id>    {"forward_links": ["/path", ...]}: the paths are forwarded to the
//                         child (ForwardingNode.h). Only the child itself may send it: the
//                         caller's process (by its client token) and user must be the child's,
//                         and its "Child-Secret" line the permit it registered with; anyone else
//                         gets 403 and changes nothing. Each link is taken in its normal form
//                         (RequestPath.h), the form in which requests are routed. A path of the
//                         parent's own tree is never taken over, nor anything at or under
//                         /agent, /spawned and /admin, nor a live child's link (that of a child
//                         that has ended moves here), and a link must be a path ("/..."); the
//                         first link refused ends the request (links set before it stay):
//                         400 {"error": 2311} for a link that is not a path, 403 for one that is
//                         taken or reserved, 500 when the database refuses it
//   DELETE of either      405
// A record: {"admin": bool, "server_url": "http://127.0.0.1:<port>", "pid": n (-1 once ended),
// "version": text, "type": text}.
//
// Threads: requests run on the HTTP workers and the named pipe thread; FindAdmin on whichever
// thread needs the elevated instance. The registration lock makes the choice of an id and the
// addition of the child one step (two registrations at once never get the same id) and guards
// the list of registered children; it is taken before the composite's locks and the database's,
// and never held while the elevated instance is sought.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "agent/service/base/Scoped.h"
#include "agent/service/children/ChildPermits.h"
#include "agent/service/children/SpawnedAgent.h"
#include "agent/service/resources/RootResources.h"

namespace Vedev {

// The error of an elevation request that found no elevated instance.
// The result of ensureHelper when an elevated instance runs.
inline constexpr int32_t kHelperRunning = 3;

// What the registry asks of the rest of the Vedev. Every member may be left empty; the comment
// says what happens then.
struct ChildRegistryServices {
  // The process that holds the caller's client token: the process admission found on the other
  // end of the caller's connection when it registered as a client; -1 when there is none.
  // Empty: unknown, so every registration is refused.
  std::function<int32_t(const ClientToken& caller)> callerPid;
  // The effective user of a process; false when it cannot be told. Empty: never known.
  std::function<bool(int32_t pid, uint32_t* user)> processUser;
  // Under the client registry's write lock, marks the client record of the pid as a child
  // Vedev's, so that the child does not keep the parent running. Empty: nothing is marked.
  std::function<void(int32_t pid)> markChildAgent;
  // Makes sure an elevated instance runs; kHelperRunning when one does. Empty: none can be had.
  std::function<int32_t()> ensureHelper;
};

// What the services know of the caller of a request (its token's process and that process's
// user), with a registration's claims.
Registrant IdentifyCaller(const ChildRegistryServices& services, const ClientToken& caller,
                          int32_t claimedPid, bool claimsAdmin);

class SpawnedResource : public Resource {
 public:
  // `proof`: what the child showed at its registration (its forward links must show it again);
  // `services` tell who a later caller is.
  SpawnedResource(const Uri& id, Scoped<SpawnedAgent> child, const ChildProof& proof = {},
                  ChildRegistryServices services = {});

  void WriteJson(json::Object& object) override {}
  const char* GetType() const override { return "spawned"; }
  void HandleGet(const RequestContext& context, ResourceResult& result) override;
  void HandlePost(const RequestContext& context, ResourceResult& result) override;
  bool HandleDelete(const RequestContext& context, ResourceResult* result) override;
  using Resource::Serialize;
  // object[name] = the child's record (the depth does not matter).
  void Serialize(json::Object& object, int32_t depth, const std::string& name) override;

  // Reads a registration body into `child`: for each member in order, names compared ignoring
  // case, the texts "authorization", "version" and "type", the bool "admin" (into
  // `claimsAdmin`, not into the record), the numbers "port" and "pid" (cut to integers); other
  // members and kinds are ignored. False, with nothing read, when two members have the same
  // name in any case: each field has one reading. `pid` receives the pid as the record holds
  // it (-1 when none was given or no such process runs), the one that is checked.
  static bool ReadChild(const json::Object& body, SpawnedAgent& child, bool* claimsAdmin,
                        int32_t* pid);
  // Installs forwarding nodes for the paths of `links` (see the file comment); the caller has
  // been found to be the child.
  void SetForwardLinks(const json::Array& links, ResourceResult& result);

  const Scoped<SpawnedAgent>& Child() const { return m_child; }
  const std::string& Id() const { return m_id; }
  const ChildProof& Proof() const { return m_proof; }

 private:
  // True when the request comes from the child itself.
  bool IsFromChild(const RequestContext& context) const;

  const Scoped<SpawnedAgent> m_child;
  const std::string m_id;
  const ChildProof m_proof;
  const ChildRegistryServices m_services;
};

class SpawnedRootResource : public BaseRootResource {
 public:
  static constexpr int32_t kMaxChildren = 19;
  static constexpr const char* kTypeWord = "spawnedroot";

  SpawnedRootResource(const Uri& key, ChildRegistryServices services);

  void WriteJson(json::Object& object) override;
  // Registrations are not restored.
  void ReadJson(const json::UnknownElement& element) override {}
  void HandleGet(const RequestContext& context, ResourceResult& result) override;
  void HandlePost(const RequestContext& context, ResourceResult& result) override;

  // The record of the first live admin child (in id key order) whose version equals `version`
  // exactly, or of the first live admin child when no version is given; null when none.
  Scoped<SpawnedAgent> FindAdmin(const std::optional<std::string>& version);
  // Removes the children whose process has ended, or that left the database.
  void PruneChildren();
  // The permits of the children this Vedev starts (ChildLauncher.h, the elevated-instance start).
  ChildPermits& Permits() { return m_permits; }

 private:
  void Register(const RequestContext& context, ResourceResult& result);
  // The first free id; "" when all are taken. Registration lock held, after a prune.
  std::string FindFreeId();
  void PruneLocked();
  // The id of the registered child that `registrant`, showing `secret`, is: a child whose
  // answer to its registration was lost registers again with the permit it already used up.
  // Empty when none. Registration lock held.
  std::string FindRegisteredLocked(const std::string& secret, const Registrant& registrant);

  const ChildRegistryServices m_services;
  ChildPermits m_permits;
  std::mutex m_registerMutex;
  std::map<Uri, Scoped<SpawnedResource>> m_children;  // guarded by m_registerMutex
};

// The registry's resource of the database, or null when it has none.
Scoped<SpawnedRootResource> FindSpawnedRoot();

}  // namespace Vedev
