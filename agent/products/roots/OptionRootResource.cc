/*
 * Turns a JSON object into values of the shared download settings and back, driven by one table
 * that gives each option its name, default and accessors. A POST and a record read from the
 * database both go through ApplyOptions, which checks the whole object before it sets a value.
 * Serialize writes out the full table, WriteJson just the rows marked as stored here. The resource
 * keeps no values itself, so each call fetches the settings object anew.
 */
#include "agent/products/roots/OptionRootResource.h"

#include <strings.h>

#include "agent/products/DownloadSettings.h"
#include "agent/service/base/Log.h"
#include "agent/service/resources/Database.h"
#include "shared/Codes/AnswerCodes.h"

namespace Vedev {
namespace {

// The options in the order a body is read, with their defaults and where they are kept. The
// engine's two switches are stored by the download resource ("/agent/download"); the option
// root's own record keeps the two background download rules.
struct OptionField {
  const char* name;
  bool fallback;
  bool storedHere;
  // Plain function pointers are enough because the lambdas in the table capture nothing, which
  // also lets the table be constexpr.
  bool (*get)(IDownloadSettings&);
  void (*set)(IDownloadSettings&, bool);
};
constexpr OptionField kFields[] = {
    {"p2penable", true, false, [](IDownloadSettings& s) { return s.IsP2PEnabled(); },
     [](IDownloadSettings& s, bool v) { s.SetP2PEnabled(v); }},
    {"ignorespeedtest", false, false, [](IDownloadSettings& s) { return s.GetIgnoreSpeedTest(); },
     [](IDownloadSettings& s, bool v) { s.SetIgnoreSpeedTest(v); }},
    {"backfillwhileplaying", true, true,
     [](IDownloadSettings& s) { return s.GetBackfillWhilePlaying(); },
     [](IDownloadSettings& s, bool v) { s.SetBackfillWhilePlaying(v); }},
    {"backfillafterquitting", true, true,
     [](IDownloadSettings& s) { return s.GetBackfillAfterQuitting(); },
     [](IDownloadSettings& s, bool v) { s.SetBackfillAfterQuitting(v); }},
};
constexpr size_t kFieldCount = sizeof(kFields) / sizeof(kFields[0]);

// Missing: unchanged; an empty object: the default; a boolean: its value; else false.
bool ReadOptionBool(const json::Object& object, const char* name, bool fallback, bool& value) {
  // The loop does not stop at the first match: with "P2PEnable": false followed by "p2penable":
  // {}, the value is first false and then the default true. A wrong kind ends the reading at once,
  // even if a good member follows.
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
  bool before[kFieldCount];
  bool after[kFieldCount];
  for (size_t i = 0; i < kFieldCount; ++i) {
    // This loop only reads, so a bad fourth option still leaves the first three unset in the
    // engine. The new value starts as the current one because ReadOptionBool does not touch it
    // when the member is missing.
    before[i] = kFields[i].get(*engine);
    after[i] = object.Empty() ? kFields[i].fallback : before[i];
    if (!object.Empty() &&
        !ReadOptionBool(object, kFields[i].name, kFields[i].fallback, after[i])) {
      return false;
    }
  }
  bool changed = false;
  // The peer-to-peer switch is applied also when unchanged: the engine hands it to its session.
  for (size_t i = 0; i < kFieldCount; ++i) {
    kFields[i].set(*engine, after[i]);
    changed = changed || after[i] != before[i];
  }
  if (changed) {
    // Without a database the new values still take effect and the call succeeds; they are just not
    // asked to be saved.
    if (Scoped<Database> database = Database::Instance()) {
      database->RequestFlush();
    }
  }
  return true;
}

void OptionRootResource::WriteJson(json::Object& object) {
  std::shared_ptr<IDownloadSettings> engine = GetDownloadSettings();
  json::Object options;
  for (const OptionField& field : kFields) {
    if (field.storedHere) options[field.name] = field.get(*engine);
  }
  object[kTypeWord] = options;
}

void OptionRootResource::WriteOptions(json::Object& options) {
  std::shared_ptr<IDownloadSettings> engine = GetDownloadSettings();
  for (const OptionField& field : kFields) {
    options[field.name] = field.get(*engine);
  }
}

void OptionRootResource::HandlePost(const RequestContext& context, ResourceResult& result) {
  result.status = 200;
  // No body at all is an error, unlike the body {}, which is a valid request for the defaults.
  if (context.body == nullptr || !ApplyOptions(*context.body)) {
    result.status = 400;
    (*result.body)["error"] = Shared::Codes::kUnreadableBody;
    return;
  }
  (*result.body)["response_uri"] = GetFullUri().GetPath();
}

// The depth is ignored because the options are flat booleans with no children to cut off.
void OptionRootResource::Serialize(json::Object& object, int32_t, const std::string& name) {
  json::Object options;
  WriteOptions(options);
  object[name] = options;
}

void OptionRootResource::ReadJson(const json::UnknownElement& element) {
  if (!element.IsObject()) {
    LogAndPrint(kLogErrors, "Database parse failure\n");
    return;
  }
  const json::Object& stored = element.ConstCast<json::Object>();
  // ApplyOptions takes an empty object as a reset, which would also overwrite the two switches
  // this record does not hold. Its result is not needed: a record with a wrong kind leaves the
  // settings as they were.
  if (!stored.Empty()) {
    ApplyOptions(stored);
  }
}

}  // namespace Vedev
