// The /agent resource's stored state in agent.db and the client processes it hands back.
#include <cmath>
#include <cstdint>
#include <limits>

#include "agent/service/base/Log.h"
#include "agent/service/resources/Database.h"
#include "agent/service/root/AgentRootResource.h"
#include "agent/service/settings/Settings.h"
#include "core/System/File/Bundle.h"

namespace Vedev {
namespace {

// The longest command name read back for a stored process, terminator included.
constexpr size_t kProcessNameSize = 1024;

const json::String& StringOf(const json::UnknownElement& element) {
  return element.ConstCast<json::String>();
}

// A stored number with its fraction cut off, held to [low, high] (the file is outside input: a
// plain conversion of a value out of range is undefined).
template <class T>
T CutAndClamp(double value, T low, T high) {
  if (!(value > static_cast<double>(low))) {
    return low;
  }
  if (value >= static_cast<double>(high)) {
    return high;
  }
  return static_cast<T>(std::trunc(value));
}

}  // namespace

void AgentRootResource::WriteJson(json::Object& object) {
  json::Object state;
  state["patch_url"] = GetPatchUrl();
  state["patch_url_beta"] = GetPatchUrlBeta();
  state["config_xml"] = SettingsStore().GetText();
  state["uninstall_version"] = static_cast<double>(GetUninstallVersion());
  state["active_processes"] = json::Array();
  if (Scoped<Database> database = Database::Instance()) {
    ProcessRegistryBase& registry = database->GetProcessRegistry();
    ProcessRegistryBase::LockGuard lock(registry, ProcessRegistryBase::kLockRead);
    registry.WriteJson(state);
  }
  object[kTypeWord] = state;
}

void AgentRootResource::ReadJson(const json::UnknownElement& element) {
  try {
    const json::Object& stored = element.ConstCast<json::Object>();
    if (stored.Empty()) {
      return;
    }
    const std::string patchUrl = StringOf(stored["patch_url"]).Value();
    {
      std::lock_guard<std::mutex> lock(m_fieldLock);
      m_patchUrl = patchUrl;
    }
    auto member = stored.Find("patch_url_beta");
    if (member != stored.end()) {
      const std::string beta = StringOf(member->element).Value();
      std::lock_guard<std::mutex> lock(m_fieldLock);
      m_patchUrlBeta = beta;
    }
    member = stored.Find("config_xml");
    if (member != stored.end()) {
      // An empty text is the store's state before any configuration arrived: nothing to read.
      const std::string& xml = StringOf(member->element).Value();
      if (!xml.empty()) {
        SettingsStore().SetText(xml);
      }
    }
    member = stored.Find("active_processes");
    if (member != stored.end()) {
      ReadActiveProcesses(member->element.ConstCast<json::Array>());
    }
    member = stored.Find("uninstall_version");
    if (member != stored.end()) {
      SetUninstallVersion(CutAndClamp<uint32_t>(member->element.ConstCast<json::Number>().Value(),
                                                0, std::numeric_limits<uint32_t>::max()));
    }
  } catch (...) {
    LogAndPrint(kLogErrors, "Database parse failure\n");
  }
}

void AgentRootResource::ReadActiveProcesses(const json::Array& processes) {
  for (const json::UnknownElement& element : processes) {
    const json::Object& entry = element.ConstCast<json::Object>();
    StoredProcess process;
    process.pid = CutAndClamp<int32_t>(entry["pid"].ConstCast<json::Number>().Value(),
                                       std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max());
    process.process_name = StringOf(entry["process_name"]).Value();
    for (const json::UnknownElement& uri : entry["uris"].ConstCast<json::Array>()) {
      process.uris.push_back(StringOf(uri).Value());
    }
    // Kept only while the same program still runs under that pid.
    char name[kProcessNameSize] = {};
    if (!Quillmar::Process::GetName(process.pid, name, sizeof name) ||
        process.process_name != name) {
      continue;
    }
    for (const std::string& uri : process.uris) {
      m_storedProcesses.emplace(uri, process);
    }
  }
}

bool AgentRootResource::RestoreProcessesForUri(const std::string& uri) {
  Scoped<Database> database = Database::Instance();
  if (!database) {
    return false;
  }
  ProcessRegistryBase& registry = database->GetProcessRegistry();
  ProcessRegistryBase::LockGuard lock(registry, ProcessRegistryBase::kLockWrite);
  bool found = false;
  const auto [first, last] = m_storedProcesses.equal_range(uri);
  for (auto entry = first; entry != last; ++entry) {
    ClientToken token;
    registry.CreateRecord(lock, entry->second.process_name, token, entry->second.pid);
    registry.AddUri(token, uri);
    found = true;
  }
  return found;
}

std::vector<AgentRootResource::StoredProcess> AgentRootResource::StoredProcessesFor(
    const std::string& uri) {
  std::vector<StoredProcess> processes;
  const auto [first, last] = m_storedProcesses.equal_range(uri);
  for (auto entry = first; entry != last; ++entry) {
    processes.push_back(entry->second);
  }
  return processes;
}

}  // namespace Vedev
