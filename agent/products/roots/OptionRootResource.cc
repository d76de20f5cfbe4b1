#include "agent/products/roots/OptionRootResource.h"

#include <strings.h>

#include "agent/products/DownloadSettings.h"
#include "agent/service/base/Log.h"
#include "agent/service/resources/Database.h"

namespace Vedev {
namespace {

constexpr char kP2PName[] = "p2penable";
constexpr char kIgnoreName[] = "ignorespeedtest";
constexpr int32_t kErrorBadBody = 2311;

// Missing: unchanged; an empty object: the default; a boolean: its value; else false.
bool ReadOptionBool(const json::Object& object, const char* name, bool fallback, bool& value) {
  for (const json::Object::Member& member : object) {
    if (strcasecmp(member.name.c_str(), name) != 0) {
      continue;
    }
    if (member.element.IsBool()) {
      value = member.element.ConstCast<json::Boolean>().Value();
    } else if (member.element.IsObject() && member.element.ConstCast<json::Object>().Empty()) {
      value = fallback;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

bool OptionRootResource::ApplyOptions(const json::Object& object) {
  std::shared_ptr<IDownloadSettings> engine = GetDownloadSettings();
  const bool p2pBefore = engine->IsP2PEnabled();
  const bool ignoreBefore = engine->GetIgnoreSpeedTest();
  bool p2p = p2pBefore;
  bool ignore = ignoreBefore;
  if (object.Empty()) {
    p2p = true;
    ignore = false;
  } else if (!ReadOptionBool(object, kP2PName, true, p2p) ||
             !ReadOptionBool(object, kIgnoreName, false, ignore)) {
    return false;
  }
  engine->SetP2PEnabled(p2p);
  engine->SetIgnoreSpeedTest(ignore);
  if (p2p != p2pBefore || ignore != ignoreBefore) {
    if (Scoped<Database> database = Database::Instance()) {
      database->RequestFlush();
    }
  }
  return true;
}

void OptionRootResource::WriteJson(json::Object& object) { object[kTypeWord] = json::Object(); }

void OptionRootResource::HandlePost(const RequestContext& context, ResourceResult& result) {
  result.status = 200;
  if (context.body == nullptr || !ApplyOptions(*context.body)) {
    result.status = 400;
    (*result.body)["error"] = kErrorBadBody;
    return;
  }
  (*result.body)["response_uri"] = GetFullUri().GetPath();
}

void OptionRootResource::Serialize(json::Object& object, int32_t, const std::string& name) {
  std::shared_ptr<IDownloadSettings> engine = GetDownloadSettings();
  json::Object options;
  options[kP2PName] = engine->IsP2PEnabled();
  options[kIgnoreName] = engine->GetIgnoreSpeedTest();
  object[name] = options;
}

void OptionRootResource::ReadJson(const json::UnknownElement& element) {
  if (!element.IsObject()) {
    LogAndPrint(kLogErrors, "Database parse failure\n");
    return;
  }
  const json::Object& stored = element.ConstCast<json::Object>();
  if (!stored.Empty()) {
    ApplyOptions(stored);
  }
}

}  // namespace Vedev
