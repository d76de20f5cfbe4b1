#include "agent/service/children/SpawnedResources.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <set>
#include <vector>

#include "agent/service/base/Log.h"
#include "agent/service/children/ForwardingNode.h"
#include "agent/service/children/JsonNumber.h"
#include "agent/service/request/RequestPath.h"
#include "agent/service/resources/Database.h"
#include "shared/Codes/AnswerCodes.h"

namespace Vedev {
namespace {

constexpr const char* kSpawnedPath = "/spawned";
// No child may take these paths or anything under them: the Vedev's own interface, the child
// registry and the elevated instance's commands.
constexpr const char* kReservedPaths[] = {"/agent", "/spawned", "/admin"};

bool IsNamed(const std::string& name, const char* expected) {
  return strcasecmp(name.c_str(), expected) == 0;
}

// `path` in its normal form.
bool IsReservedPath(const std::string& path) {
  for (const char* reserved : kReservedPaths) {
    if (IsPathAtOrUnder(path, reserved)) return true;
  }
  return false;
}

// Whether two members of the object have the same name, letter case ignored.
bool HasRepeatedName(const json::Object& body) {
  std::set<std::string> seen;
  for (const json::Object::Member& member : body) {
    std::string name = member.name;
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (!seen.insert(std::move(name)).second) return true;
  }
  return false;
}

void RefuseLink(ResourceResult& result, int32_t status, const std::string& link, const char* why) {
  LogAndPrint(kLogErrors, "Forward link '%s' refused: %s.\n", link.c_str(), why);
  result.status = status;
}

}  // namespace

Registrant IdentifyCaller(const ChildRegistryServices& services, const ClientToken& caller,
                          int32_t claimedPid, bool claimsAdmin) {
  Registrant registrant;
  registrant.claimedPid = claimedPid;
  registrant.claimsAdmin = claimsAdmin;
  if (services.callerPid) registrant.callerPid = services.callerPid(caller);
  if (registrant.callerPid > 0 && services.processUser) {
    registrant.callerUserKnown = services.processUser(registrant.callerPid, &registrant.callerUser);
  }
  return registrant;
}

// ---- One child ----

SpawnedResource::SpawnedResource(const Uri& id, Scoped<SpawnedAgent> child,
                                 const ChildProof& proof, ChildRegistryServices services)
    : Resource(Uri(id.GetPath(), false)),
      m_child(std::move(child)),
      m_id(id.GetPath()),
      m_proof(proof),
      m_services(std::move(services)) {}

bool SpawnedResource::ReadChild(const json::Object& body, SpawnedAgent& child, bool* claimsAdmin,
                                int32_t* pid) {
  *pid = -1;
  if (HasRepeatedName(body)) return false;
  for (const json::Object::Member& member : body) {
    const json::UnknownElement& value = member.element;
    if (value.IsString()) {
      const std::string& text = value.ConstCast<json::String>().Value();
      if (IsNamed(member.name, "authorization")) {
        child.SetToken(text);
      } else if (IsNamed(member.name, "version")) {
        child.SetVersion(text);
      } else if (IsNamed(member.name, "type")) {
        child.SetType(text);
      }
    } else if (value.IsBool()) {
      if (IsNamed(member.name, "admin") && claimsAdmin != nullptr) {
        *claimsAdmin = value.ConstCast<json::Boolean>().Value();
      }
    } else if (value.IsNumber()) {
      const int32_t number = CutToInt32(value.ConstCast<json::Number>().Value());
      if (IsNamed(member.name, "port")) {
        child.SetPort(number);
      } else if (IsNamed(member.name, "pid")) {
        child.SetPid(number);
      }
    }
  }
  *pid = child.GetPid();
  return true;
}

void SpawnedResource::Serialize(json::Object& object, int32_t depth, const std::string& name) {
  // A child that ended after the listing's prune (reaped in between) is not listed: its record
  // would name pid -1, which a client that signals the children it sees would send to every
  // process there is.
  const int32_t pid = m_child->GetPid();
  if (pid == -1) return;
  json::Object record;
  record["admin"] = m_child->IsAdmin();
  record["server_url"] = m_child->GetServerAddress();
  record["pid"] = static_cast<double>(pid);
  record["version"] = m_child->GetVersion();
  record["type"] = m_child->GetType();
  object[name] = record;
}

void SpawnedResource::HandleGet(const RequestContext& context, ResourceResult& result) {
  if (m_child->GetPid() == -1) {
    result.status = 404;
    // The next prune removes it from /spawned.
    if (Scoped<Database> database = Database::Instance()) database->Remove(GetFullUri());
    return;
  }
  Serialize(*result.body, 1, GetFullUri().GetPath());
  result.status = 200;
}

bool SpawnedResource::IsFromChild(const RequestContext& context) const {
  const Registrant caller = IdentifyCaller(m_services, context.caller, -1, false);
  return IsSameChild(m_proof, ReadChildSecret(context.headerText), caller);
}

void SpawnedResource::HandlePost(const RequestContext& context, ResourceResult& result) {
  result.status = 200;
  for (const json::Object::Member& member : *context.body) {
    if (member.element.IsArray() && IsNamed(member.name, "forward_links")) {
      if (!IsFromChild(context)) {
        LogAndPrint(kLogErrors, "Forward links of '%s' refused: the caller is not that child.\n",
                    GetFullUri().c_str());
        result.status = 403;
        return;
      }
      SetForwardLinks(member.element.ConstCast<json::Array>(), result);
      return;
    }
  }
}

bool SpawnedResource::HandleDelete(const RequestContext& context, ResourceResult* result) {
  if (result != nullptr) result->status = 405;
  return false;
}

void SpawnedResource::SetForwardLinks(const json::Array& links, ResourceResult& result) {
  Scoped<Database> database = Database::Instance();
  if (!database) {
    result.status = 500;
    return;
  }
  for (const json::UnknownElement& element : links) {
    if (!element.IsString()) {
      result.status = 400;
      (*result.body)["error"] = static_cast<double>(Shared::Codes::kUnreadableBody);
      return;
    }
    const std::string& text = element.ConstCast<json::String>().Value();
    // A link is joined to the child's address: anything but a path could name another host,
    // and a path is routed, checked and forwarded in its normal form only.
    std::string link;
    if (text.empty() || text[0] != '/' || !NormalizeRequestPath(text, &link)) {
      RefuseLink(result, 400, text, "not a path");
      (*result.body)["error"] = static_cast<double>(Shared::Codes::kUnreadableBody);
      return;
    }
    if (IsReservedPath(link)) {
      RefuseLink(result, 403, link, "the path is reserved");
      return;
    }
    const Uri key(link, false);
    Scoped<UriNode> existing = database->Find(key);
    if (!existing) {
      Scoped<ForwardingNode> node = MakeScoped<ForwardingNode>(key, m_child);
      if (!database->Insert(key, node.Get())) {
        result.status = 500;
        return;
      }
      continue;
    }
    auto* forwarding = dynamic_cast<ForwardingNode*>(existing.Get());
    if (forwarding == nullptr) {
      RefuseLink(result, 403, link, "the path is one of the Vedev's own resources");
      return;
    }
    if (!forwarding->ForwardsTo(m_child.Get())) {
      // A link of an earlier registration of this very process, or of a child that has ended,
      // moves here; a live child's link is that child's alone.
      const int32_t owner = forwarding->Child()->GetPid();
      if (owner != -1 && owner != m_child->GetPid()) {
        RefuseLink(result, 403, link, "the path is another child's");
        return;
      }
      Scoped<ForwardingNode> node = MakeScoped<ForwardingNode>(key, m_child);
      database->Swap(key, node.Get());
    }
  }
}

// ---- The registry ----

SpawnedRootResource::SpawnedRootResource(const Uri& key, ChildRegistryServices services)
    : BaseRootResource(key, kTypeWord), m_services(std::move(services)) {}

void SpawnedRootResource::WriteJson(json::Object& object) {
  object[kTypeWord] = json::Object();
}

void SpawnedRootResource::HandleGet(const RequestContext& context, ResourceResult& result) {
  PruneChildren();
  Serialize(*result.body, 2, "spawned");
  result.status = 200;
}

void SpawnedRootResource::HandlePost(const RequestContext& context, ResourceResult& result) {
  bool elevate = false;
  for (const json::Object::Member& member : *context.body) {
    if (member.element.IsBool() && IsNamed(member.name, "elevate")) {
      elevate = member.element.ConstCast<json::Boolean>().Value();
    }
  }
  if (!elevate) {
    Register(context, result);
    return;
  }
  result.status = 200;
  const int32_t helper = m_services.ensureHelper ? m_services.ensureHelper() : 0;
  if (helper != kHelperRunning) {
    (*result.body)["error"] = static_cast<double>(Shared::Codes::kLaunchFailed);
  }
}

void SpawnedRootResource::Register(const RequestContext& context, ResourceResult& result) {
  Scoped<SpawnedAgent> record = MakeScoped<SpawnedAgent>();
  bool claimsAdmin = false;
  int32_t claimedPid = -1;
  if (!SpawnedResource::ReadChild(*context.body, *record, &claimsAdmin, &claimedPid)) {
    LogAndPrint(kLogErrors, "Refused a registration at /spawned: a member is named twice.\n");
    result.status = 400;
    (*result.body)["error"] = static_cast<double>(Shared::Codes::kUnreadableBody);
    return;
  }
  const Registrant registrant =
      IdentifyCaller(m_services, context.caller, claimedPid, claimsAdmin);
  const std::string secret = ReadChildSecret(context.headerText);
  std::string id;
  {
    std::lock_guard<std::mutex> lock(m_registerMutex);
    PruneLocked();
    id = FindFreeId();
    if (id.empty()) {
      result.status = 500;
      return;
    }
    std::string reason;
    ChildProof proof;
    const PermitVerdict verdict = m_permits.Redeem(secret, registrant, &reason, &proof);
    if (verdict == PermitVerdict::kRefused) {
      // The child gives up waiting for an answer after a second and registers again (a busy
      // machine: the registration reads every process's descriptors to find the caller); its
      // first registration may have used its permit up. The same process, user and secret
      // take their record again, or the child would fail its start while its record stood.
      const std::string again = FindRegisteredLocked(secret, registrant);
      if (again.empty()) {
        LogAndPrint(kLogErrors, "Refused the registration of process %d at /spawned: %s.\n",
                    static_cast<int>(claimedPid), reason.c_str());
        result.status = 403;
        return;
      }
      const Scoped<SpawnedResource> earlier = m_children[Uri(again)];
      proof = earlier->Proof();
      record->SetAdmin(earlier->Child()->IsAdmin() && registrant.claimsAdmin);
      RemoveChild(Uri(again));
      m_children.erase(Uri(again));
      id = again;
      LogAndPrint(kLogGeneral, "Process %d registered again at '%s/%s'\n",
                  static_cast<int>(claimedPid), kSpawnedPath, id.c_str());
    } else {
      record->SetAdmin(verdict == PermitVerdict::kAdmin);
    }
    Scoped<SpawnedResource> child = MakeScoped<SpawnedResource>(Uri(id), record, proof, m_services);
    AddChild(child.Get());
    if (!child->IsRegistered()) {
      result.status = 500;
      return;
    }
    m_children[Uri(id)] = child;
  }
  // Outside the registration lock: the client registry's lock is taken by other paths that
  // delete resources.
  if (m_services.markChildAgent) m_services.markChildAgent(record->GetPid());
  result.status = 200;
  (*result.body)["response_uri"] = std::string(kSpawnedPath) + "/" + id;
}

std::string SpawnedRootResource::FindRegisteredLocked(const std::string& secret,
                                                      const Registrant& registrant) {
  if (registrant.callerPid <= 0 || registrant.callerPid != registrant.claimedPid) return {};
  for (const auto& [id, child] : m_children) {
    if (child->IsRegistered() && IsSameChild(child->Proof(), secret, registrant)) {
      return id.c_str();
    }
  }
  return {};
}

std::string SpawnedRootResource::FindFreeId() {
  for (int32_t n = 1; n <= kMaxChildren; ++n) {
    const std::string text = std::to_string(n);
    const Uri id(text);
    if (m_children.count(id) == 0 && !GetChild(id)) return text;
  }
  return std::string();
}

void SpawnedRootResource::PruneChildren() {
  std::lock_guard<std::mutex> lock(m_registerMutex);
  PruneLocked();
}

void SpawnedRootResource::PruneLocked() {
  std::vector<Uri> dead;
  for (const auto& [id, child] : m_children) {
    if (!child->IsRegistered() || child->Child()->GetPid() == -1) dead.push_back(id);
  }
  for (const Uri& id : dead) {
    LogAndPrint(kLogGeneral, "Process no longer active, removing '%s/%s'\n", kSpawnedPath,
                id.c_str());
    RemoveChild(id);
    m_children.erase(id);
  }
}

Scoped<SpawnedAgent> SpawnedRootResource::FindAdmin(const std::optional<std::string>& version) {
  std::lock_guard<std::mutex> lock(m_registerMutex);
  PruneLocked();
  for (const auto& [id, child] : m_children) {
    const Scoped<SpawnedAgent>& record = child->Child();
    if (!record || !record->IsAdmin()) continue;
    if (version && record->GetVersion() != *version) continue;
    LogAndPrint(kLogGeneral, "Found Admin process '%s' with version '%s'\n",
                child->GetFullUri().c_str(), record->GetVersion().c_str());
    return record;
  }
  return nullptr;
}

Scoped<SpawnedRootResource> FindSpawnedRoot() {
  Scoped<Database> database = Database::Instance();
  if (!database) return nullptr;
  Scoped<UriNode> node = database->Find(Uri(kSpawnedPath));
  return Scoped<SpawnedRootResource>(dynamic_cast<SpawnedRootResource*>(node.Get()));
}

}  // namespace Vedev
