/*
 * Exposes the download engine's speed figures and switches in three ways: written out for storage,
 * read back from storage, and answered to a client together with the status of install and update
 * tasks. The engine holds all the values; this code keeps no copy and fetches the engine anew on
 * each call.
 */
#include "agent/products/roots/DownloadResource.h"

#include "agent/products/DownloadSettings.h"
#include "agent/service/resources/Database.h"
#include "agent/service/tasks/AsyncTaskResource.h"

namespace Vedev {
namespace {

// The roots whose child tasks are asked for a download status; tasks under other roots don't
// appear in the answer.
constexpr const char* kTaskRoots[] = {"/install", "/update"};

// The member as a 64-bit integer; 0 when missing or not a number.
int64_t StoredSpeed(const json::Object& object, const char* name) {
  auto found = object.Find(name);
  if (found == object.end() || !found->element.IsNumber()) {
    return 0;
  }
  const double value = found->element.ConstCast<json::Number>().Value();
  // Cut to the 64-bit range (a stored value past it is no speed anyone measured).
  if (!(value > -9.2e18 && value < 9.2e18)) {
    // NaN ends here too, since it fails both comparisons. The bound of 9.2e18 lies below 2^63,
    // about 9.223e18, so the cast that follows is always defined.
    return 0;
  }
  return static_cast<int64_t>(value);
}

// Adds one member for each task the engine has a status for, named by the task's path. Without a
// database the answer simply gets none.
void WriteTaskStatuses(IDownloadSettings& engine, json::Object& answer) {
  Scoped<Database> database = Database::Instance();
  if (!database) {
    return;
  }
  for (const char* path : kTaskRoots) {
    Scoped<UriNode> node = database->Find(Uri(path));
    // The cast gives null for a null pointer as well as for another type, so one test covers a
    // root that is absent and one that can't have children.
    auto* root = dynamic_cast<CompositeResource*>(node.Get());
    if (root == nullptr) {
      continue;
    }
    for (const Uri& name : root->ChildNames()) {
      // The Scoped child must outlive the raw task pointer taken from it below.
      Scoped<UriNode> child = root->GetChild(name);
      auto* task = dynamic_cast<AsyncTaskResource*>(child.Get());
      if (task == nullptr) {
        continue;
      }
      Scoped<IAsyncHandler> handler = task->GetHandler();
      json::Object status;
      if (handler && engine.WriteDownloadStatus(*handler, status)) {
        answer[name.GetPath()] = status;
      }
    }
  }
}

}  // namespace

// The stored "avgspeed" is the engine's average, which ReadJson feeds back through AddAverage;
// HandleGet answers the last sample under the same name.
void DownloadResource::WriteJson(json::Object& object) {
  std::shared_ptr<IDownloadSettings> engine = GetDownloadSettings();
  json::Object settings;
  settings["maxspeed"] = static_cast<double>(engine->GetPeakSpeed());
  settings["avgspeed"] = static_cast<double>(engine->GetAverageSpeed());
  settings["ignorespeedtest"] = engine->GetIgnoreSpeedTest();
  settings["p2penabled"] = engine->IsP2PEnabled();
  object[kTypeWord] = settings;
}

void DownloadResource::HandleGet(const RequestContext&, ResourceResult& result) {
  std::shared_ptr<IDownloadSettings> engine = GetDownloadSettings();
  json::Object& answer = *result.body;
  WriteTaskStatuses(*engine, answer);
  answer["maxspeed"] = static_cast<double>(engine->GetPeakSpeed());
  answer["avgspeed"] = static_cast<double>(engine->GetLastSample());
  answer["ignorespeedtest"] = engine->GetIgnoreSpeedTest();
  answer["p2penabled"] = engine->IsP2PEnabled();
  result.status = 200;
}

void DownloadResource::ReadJson(const json::UnknownElement& element) {
  if (!element.IsObject()) {
    return;
  }
  const json::Object& stored = element.ConstCast<json::Object>();
  std::shared_ptr<IDownloadSettings> engine = GetDownloadSettings();
  // A missing speed is passed on as 0, whereas a missing or non-boolean switch below leaves the
  // engine's present setting alone.
  engine->SetPeakSpeed(StoredSpeed(stored, "maxspeed"));
  engine->AddAverage(StoredSpeed(stored, "avgspeed"));
  auto ignore = stored.Find("ignorespeedtest");
  if (ignore != stored.end() && ignore->element.IsBool()) {
    engine->SetIgnoreSpeedTest(ignore->element.ConstCast<json::Boolean>().Value());
  }
  auto p2p = stored.Find("p2penabled");
  if (p2p != stored.end() && p2p->element.IsBool()) {
    engine->SetP2PEnabled(p2p->element.ConstCast<json::Boolean>().Value());
  }
}

}  // namespace Vedev
