#include "agent/service/auth/ProcessRegistry.h"

#include <sys/types.h>

#include <exception>
#include <utility>

#include "agent/service/auth/ClientToken.h"
#include "agent/service/base/Log.h"
#include "agent/service/resources/UriNode.h"
#include "core/System/Process/Process.h"
#include "core/System/String/String.h"
#include "core/System/String/StringHash.h"
#include "platform/ProcessInfo.h"

namespace Vedev {
namespace {

// The last component of an executable's path.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void RequestFlush() {
  Scoped<Database> database = Database::Instance();
  if (database) database->RequestFlush();
}

}  // namespace

class ProcessRegistry::WriteSection {
 public:
  explicit WriteSection(ProcessRegistry& registry)
      : m_registry(registry), m_guard(registry, kLockWrite) {
    ++m_registry.m_writeDepth;
  }
  ~WriteSection() {
    std::vector<std::string> unused;
    if (--m_registry.m_writeDepth == 0) unused.swap(m_registry.m_unused);
    if (unused.empty()) return;
    // Readers, the database's save among them, may go on; writers still wait.
    m_registry.Unlock(kLockRead);
    m_registry.DeleteUnusedResources(std::move(unused));
    m_registry.Lock(kLockRead);
  }
  WriteSection(const WriteSection&) = delete;
  WriteSection& operator=(const WriteSection&) = delete;

  const LockGuard& Guard() const { return m_guard; }

 private:
  ProcessRegistry& m_registry;
  LockGuard m_guard;
};

ProcessRegistry::ProcessRegistry() {
  for (const char* name : kBrowserNames) {
    m_browserNames.push_back(Quillmar::String::HashNoCase32(name));
  }
}

ProcessRegistry::~ProcessRegistry() = default;

bool ProcessRegistry::IsBrowser(const std::string& processName) const {
  // The hash finds the candidate; the names are then compared, so that a name that merely
  // hashes like a browser's is not refused.
  const uint32_t hash = Quillmar::String::HashNoCase32(processName.c_str());
  for (size_t i = 0; i < m_browserNames.size(); ++i) {
    if (m_browserNames[i] == hash &&
        Quillmar::String::EqualsNoCase(processName.c_str(), kBrowserNames[i])) {
      return true;
    }
  }
  return false;
}

bool ProcessRegistry::RegisterPeer(const Peer& peer, ClientToken& token, int32_t headerPid) {
  token = ClientToken();
  // Identified before the registry is locked: reading the descriptors of processes is slow.
  int32_t pid = Util::FindPeerPid(peer);
  if (pid < 1 && peer.kind == Peer::Kind::kTcp && peer.userKnown && peer.uid == 0 &&
      headerPid >= 1 && Util::IsRootProcess(headerPid)) {
    pid = headerPid;
  }
  if (pid < 1) {
    LogAndPrint(kLogGeneral, "Client refused: the requesting process cannot be identified\n");
    return false;
  }
  std::string name;
  if (!Quillmar::Platform::GetProcessName(static_cast<pid_t>(pid), &name)) {
    LogAndPrint(kLogGeneral, "Client refused: process %d has ended\n", pid);
    return false;
  }
  std::string executable;
  Quillmar::Platform::GetProcessExecutable(static_cast<pid_t>(pid), &executable);

  WriteSection section(*this);
  if (IsBrowser(name) || (!executable.empty() && IsBrowser(FileNameOf(executable)))) {
    LogAndPrint(kLogGeneral, "Client refused: %s (%d) is a web browser\n", name.c_str(), pid);
    return false;
  }
  CreateRecord(section.Guard(), name, token, pid);
  if (IsEmptyToken(token)) {
    LogAndPrint(kLogErrors, "Client refused: no random token could be made for %s (%d)\n",
                name.c_str(), pid);
    return false;
  }
  LogAndPrint(kLogGeneral, "Client registered: %s (%d)\n", name.c_str(), pid);
  return true;
}

void ProcessRegistry::CreateRecord(const LockGuard& writeLock, const std::string& processName,
                                   ClientToken& token, int32_t pid) {
  if (!NewClientToken(token)) return;
  Record& record = m_records[pid];
  // A process that registers again still follows what it followed: its URIs stay counted for
  // it, so they must stay listed, or their resources would outlive every client.
  std::vector<std::string> uris = std::move(record.uris);
  record = Record();
  record.token = token;
  record.pid = pid;
  record.processName = processName;
  record.uris = std::move(uris);
  RequestFlush();
}

bool ProcessRegistry::IsAuthorized(const ClientToken& token) {
  return ProcessOf(token) != -1;
}

int32_t ProcessRegistry::ProcessOf(const ClientToken& token) {
  if (IsEmptyToken(token)) return -1;
  int32_t pid = -1;
  {
    LockGuard guard(*this, kLockRead);
    // Every token is compared, each in constant time: the time tells nothing of the bytes.
    for (const auto& [recordPid, record] : m_records) {
      const bool equal = EqualTokens(record.token, token);
      if (equal && pid == -1) pid = recordPid;
    }
  }
  return pid != -1 && Quillmar::Process::Exists(static_cast<pid_t>(pid)) ? pid : -1;
}

void ProcessRegistry::AddUri(const ClientToken& token, const std::string& uri) {
  WriteSection section(*this);
  for (auto& [pid, record] : m_records) {
    if (!EqualTokens(record.token, token)) continue;
    bool listed = false;
    for (const std::string& known : record.uris) {
      listed = listed || Quillmar::String::EqualsNoCase(known.c_str(), uri.c_str());
    }
    if (listed) continue;
    record.uris.push_back(uri);
    CountUri(uri);
  }
  RequestFlush();
}

void ProcessRegistry::CountUri(const std::string& uri) {
  ++m_interest[Uri(uri)];
}

void ProcessRegistry::RemoveUriIfUnused(const std::string& uri) {
  const auto found = m_interest.find(Uri(uri));
  if (found != m_interest.end()) {
    if (--found->second != 0) return;
    m_interest.erase(found);
  }
  m_unused.push_back(uri);
}

void ProcessRegistry::DeleteUnusedResources(std::vector<std::string> uris) {
  Scoped<Database> database = Database::Instance();
  if (!database) return;
  for (const std::string& uri : uris) {
    Scoped<UriNode> node = database->Find(Uri(uri));
    if (!node) continue;
    LogAndPrint(kLogGeneral, "Removing uri \"%s\" since it has no process interested in it.\n",
                uri.c_str());
    // Runs in a writer's unwinding: a failing resource is logged and the others still go.
    try {
      node->Delete(nullptr, nullptr);
    } catch (const std::exception& e) {
      LogAndPrint(kLogErrors, "Removing uri \"%s\" failed: %s\n", uri.c_str(), e.what());
    } catch (...) {
      LogAndPrint(kLogErrors, "Removing uri \"%s\" failed\n", uri.c_str());
    }
  }
}

template <class Choose>
void ProcessRegistry::RemoveRecords(Choose choose) {
  for (auto entry = m_records.begin(); entry != m_records.end();) {
    if (!choose(entry->second)) {
      ++entry;
      continue;
    }
    const std::vector<std::string> uris = entry->second.uris;
    for (const std::string& uri : uris) RemoveUriIfUnused(uri);
    entry = m_records.erase(entry);
  }
}

void ProcessRegistry::RemoveDeadProcesses() {
  WriteSection section(*this);
  RemoveRecords([](const Record& record) {
    return !Quillmar::Process::Exists(static_cast<pid_t>(record.pid));
  });
}

void ProcessRegistry::RemoveByToken(const ClientToken& token) {
  if (IsEmptyToken(token)) return;
  WriteSection section(*this);
  RemoveRecords([&](const Record& record) { return EqualTokens(record.token, token); });
}

bool ProcessRegistry::HasActiveClients() {
  LockGuard guard(*this, kLockRead);
  for (const auto& entry : m_records) {
    if (!entry.second.childAgent) return true;
  }
  return false;
}

void ProcessRegistry::MarkChildAgent(int32_t pid) {
  const auto found = m_records.find(pid);
  if (found != m_records.end()) found->second.childAgent = true;
}

void ProcessRegistry::WriteJson(json::Object& object) {
  json::Array processes;
  for (const auto& [pid, record] : m_records) {
    if (record.uris.empty()) continue;
    json::Object entry;
    entry["pid"] = json::Number(pid);
    entry["process_name"] = json::String(record.processName);
    json::Array uris;
    for (const std::string& uri : record.uris) uris.Insert(json::String(uri));
    entry["uris"] = std::move(uris);
    processes.Insert(std::move(entry));
  }
  object["active_processes"] = std::move(processes);
}

std::vector<ProcessRegistry::Record> ProcessRegistry::RecordsForTesting() {
  LockGuard guard(*this, kLockRead);
  std::vector<Record> records;
  for (const auto& entry : m_records) records.push_back(entry.second);
  return records;
}

int32_t ProcessRegistry::InterestForTesting(const std::string& uri) {
  LockGuard guard(*this, kLockRead);
  const auto found = m_interest.find(Uri(uri));
  return found != m_interest.end() ? found->second : 0;
}

std::unique_ptr<ProcessRegistryBase> MakeProcessRegistry() {
  return std::make_unique<ProcessRegistry>();
}

RegistryRef FindProcessRegistry() {
  RegistryRef ref;
  ref.database = Database::Instance();
  if (ref.database) {
    ref.registry = dynamic_cast<ProcessRegistry*>(&ref.database->GetProcessRegistry());
  }
  if (ref.registry == nullptr) ref.database = Scoped<Database>();
  return ref;
}

}  // namespace Vedev
