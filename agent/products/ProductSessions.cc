// The product's game sessions, its uninstall and its on-update events.
#include <utility>

#include "agent/products/GameSession.h"
#include "agent/products/GameSessionLaunch.h"
#include "agent/products/OnUpdateEvent.h"
#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/products/ProductServices.h"
#include "agent/products/UninstallData.h"
#include "agent/service/base/Log.h"
#include "agent/service/resources/Database.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/Time/Time.h"
#include "platform/FileModes.h"
#include "platform/ProcessIdentity.h"

namespace Vedev {
namespace {

// The elevated instance's answers to running the uninstaller.
constexpr int32_t kElevatedDone = 3;
constexpr int32_t kElevatedNotStarted = 0;
constexpr int32_t kElevatedCancelled = 1;
constexpr int32_t kElevatedNoSecondLogon = 2;
constexpr int32_t kElevatedLaunchFailed = 4;

// What keeps a program named by a file from running for this Vedev's user: the program, or the
// file that named it, could have been written or replaced by another user. "" when neither.
std::string GuardProblem(const std::string& program, const std::string& namedBy) {
  const uint32_t uid = Quillmar::Platform::GetProcessIdentity().EffectiveUserId();
  std::string problem = Quillmar::Platform::ProgramGuardProblem(program, uid);
  if (problem.empty() && !namedBy.empty() && Quillmar::File::IsFile(namedBy.c_str())) {
    problem = Quillmar::Platform::ProgramGuardProblem(namedBy, uid);
  }
  return problem;
}

void AddNotice(std::string* notice, const std::string& text) {
  if (notice == nullptr) return;
  if (!notice->empty()) *notice += " ";
  *notice += text;
}

}  // namespace

Product::LeavingSessions::~LeavingSessions() {
  sessions.clear();
  if (!ended) {
    return;
  }
  if (Scoped<Database> database = Database::Instance()) {
    database->GetProcessRegistry().RemoveDeadProcesses();
  }
}

void Product::CollectEndedSessions(LeavingSessions& leaving) {
  for (auto entry = m_sessions.begin(); entry != m_sessions.end();) {
    if (entry->second->IsRunning()) {
      ++entry;
      continue;
    }
    // Released here, under the lock: its operation ends at once (taking the lock again), so the
    // admission that pruned already sees the game's kind 4 gone.
    leaving.ended = true;
    entry = m_sessions.erase(entry);
  }
}

void Product::PruneSessions() {
  LeavingSessions ended;
  Quillmar::Lock::ScopedRecursiveLock lock(m_operationMutex);
  CollectEndedSessions(ended);
}

bool Product::StartSession(Scoped<Operation> operation, bool use64,
                           std::vector<std::string> arguments, int32_t& number,
                           std::string* refusal) {
  LogAndPrint(kLogGeneral, "Vedev::Product::StartSession() - Begin Waiting\n");
  Quillmar::Lock::ScopedRecursiveLock object(m_objectMutex);
  LogAndPrint(kLogGeneral, "Vedev::Product::StartSession() - End Waiting\n");
  std::string launchPath;
  bool switcher = false;
  const std::string agentDb = MakeAgentDbPath();
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
    arguments.insert(arguments.end(), m_fields.launchArguments.begin(),
                     m_fields.launchArguments.end());
    launchPath = GetBinaryLaunchPath(use64);
    switcher = m_fields.switcher;
  }
  // The launch path may come from the folder's ".agent.db": run nothing another user planted.
  const std::string problem = GuardProblem(launchPath, agentDb);
  if (!problem.empty()) {
    LogAndPrint(kLogErrors, "Product: refused to start the game of %s: %s.\n", GetUid().c_str(),
                problem.c_str());
    if (refusal != nullptr) *refusal = "The game was not started: " + problem + ".";
    return false;
  }
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  Scoped<IGameSession> session;
  if (services->launchSession) {
    session = services->launchSession(launchPath, arguments, switcher);
  } else {
    session = GameSession::Launch(launchPath, arguments, switcher);
  }
  if (!session) {
    return false;
  }
  session->SetOperation(std::move(operation));
  Quillmar::Lock::ScopedRecursiveLock lock(m_operationMutex);
  int32_t free = static_cast<int32_t>(m_sessions.size()) + 1;
  while (free > 1 && m_sessions.count(free) != 0) {
    --free;
  }
  number = free;
  m_sessions[free] = std::move(session);
  return true;
}

void Product::WriteSessions(json::Object& object) {
  json::Object sessions;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_operationMutex);
    for (const auto& [number, session] : m_sessions) {
      if (!session->IsRunning()) {
        continue;
      }
      json::Object stored;
      stored["pid"] = session->GetPid();
      stored["params"] = session->GetParameters();
      sessions[std::to_string(number)] = std::move(stored);
    }
  }
  if (!sessions.Empty()) {
    object["sessions"] = std::move(sessions);
  }
}

void Product::WriteSessionJson(int32_t number, json::Object& object) {
  Quillmar::Lock::ScopedRecursiveLock lock(m_operationMutex);
  auto found = m_sessions.find(number);
  if (found == m_sessions.end()) {
    object["pid"] = -1;
    object["launch_path"] = GetBinaryLaunchPath(false);
    return;
  }
  IGameSession& session = *found->second;
  if (session.IsRunning()) {
    object["pid"] = session.GetPid();
  } else {
    {
      Quillmar::Lock::ScopedRecursiveLock fields(m_fieldMutex);
      m_fields.lastPlayed = Quillmar::Time::GetNanoseconds();
    }
    object["pid"] = -1;
  }
  object["launch_path"] = session.GetLaunchPath();
  const std::string parameters = session.GetParameters();
  if (!parameters.empty()) {
    object["launch_arguments"] = parameters;
  }
}

void Product::EndSession(int32_t number, bool terminate) {
  LeavingSessions leaving;
  Quillmar::Lock::ScopedRecursiveLock lock(m_operationMutex);
  auto found = m_sessions.find(number);
  if (found == m_sessions.end()) {
    return;
  }
  if (terminate) {
    found->second->Terminate();
  }
  leaving.sessions.push_back(std::move(found->second));
  m_sessions.erase(found);
}

void Product::ForEachSession(ISessionRoot& root) {
  for (int32_t number : GetSessionNumbers()) {
    root.AddSession(*this, number);
  }
}

std::vector<int32_t> Product::GetSessionNumbers() {
  std::vector<int32_t> numbers;
  Quillmar::Lock::ScopedRecursiveLock lock(m_operationMutex);
  for (const auto& entry : m_sessions) {
    numbers.push_back(entry.first);
  }
  return numbers;
}

void Product::AdmitStoredSessions() {
  Quillmar::Lock::ScopedRecursiveLock lock(m_operationMutex);
  for (const auto& entry : m_sessions) {
    OperationRecord record;
    record.kind = kOperationGameSession;
    record.product = Scoped<Product>(this);
    m_runningKinds.push_back(kOperationGameSession);
    entry.second->SetOperation(MakeScoped<Operation>(std::move(record)));
  }
}

bool Product::RunUninstall(std::string* notice) {
  LogAndPrint(kLogGeneral, "Vedev::Product::RunUninstall() - Begin Waiting\n");
  Quillmar::Lock::ScopedRecursiveLock object(m_objectMutex);
  LogAndPrint(kLogGeneral, "Vedev::Product::RunUninstall() - End Waiting\n");
  std::string uninstaller;
  std::string folder;
  bool installedByVedev = false;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
    uninstaller = m_fields.uninstallPath;
    folder = m_fields.installDir;
    installedByVedev = m_fields.installedByVedev;
  }
  bool done = false;
  std::string problem;
  if (!uninstaller.empty() && Quillmar::File::IsFile(uninstaller.c_str())) {
    problem = GuardProblem(uninstaller, MakeAgentDbPath());
  }
  if (!problem.empty()) {
    LogAndPrint(kLogErrors, "Product: refused to run the uninstaller of %s: %s.\n",
                GetUid().c_str(), problem.c_str());
    AddNotice(notice, "The uninstaller was not run: " + problem + ".");
  } else if (!uninstaller.empty() && Quillmar::File::IsFile(uninstaller.c_str())) {
    const int32_t answer = ExecuteElevated(uninstaller, {"--noui=1"});
    switch (answer) {
      case kElevatedDone:
        done = true;
        break;
      case kElevatedNotStarted:
        LogAndPrint(kLogGeneral, "Product: Failed to launch Zizer Uduzozuv.\n");
        break;
      case kElevatedCancelled:
        LogAndPrint(kLogGeneral,
                    "Product: User pressed cancel when attempting to uninstall '%s'.\n",
                    GetUid().c_str());
        break;
      case kElevatedNoSecondLogon:
        LogAndPrint(kLogGeneral,
                    "Product: Disabled Second Logon service prevents running uninstaller.\n");
        break;
      case kElevatedLaunchFailed:
        LogAndPrint(kLogGeneral,
                    "Product: RavedUzAzivo present, however failed to launch uninstaller through "
                    "RavedUzAzivo.\n");
        LogAndPrint(kLogGeneral, "Product: Uninstaller failed to launch through Vedev Admin.\n");
        break;
      default:
        break;
    }
  }
  if (!done && !installedByVedev && Quillmar::File::IsDirectory(folder.c_str())) {
    // A registered folder may be any folder of the user's (or /etc): only what an install of
    // this Vedev made is removed whole. Of another, only what its uninstall data lists.
    std::string why;
    const uint32_t uid = Quillmar::Platform::GetProcessIdentity().EffectiveUserId();
    if (RemoveListedEntries(folder, uid, &why)) {
      LogAndPrint(kLogGeneral, "Product: removed what the uninstall data of %s lists.\n",
                  folder.c_str());
      AddNotice(notice, "The folder '" + folder +
                            "' was not installed by the Vedev: only what its uninstall data "
                            "lists was removed.");
    } else {
      LogAndPrint(kLogGeneral,
                  "Product: %s was not installed by the Vedev (%s); its files are kept.\n",
                  folder.c_str(), why.c_str());
      AddNotice(notice, "The folder '" + folder +
                            "' was not installed by the Vedev: its files were left in place.");
    }
    done = true;
  }
  if (!done) {
    LogAndPrint(kLogGeneral, "Product: Deleting directory manually.\n");
    if (!Quillmar::File::IsDirectory(folder.c_str())) {
      done = true;
    } else if (Quillmar::File::RemoveDirectoryTree(folder.c_str(), false)) {
      done = true;
    } else {
      done = DeleteFolderElevated(folder) == kElevatedDone;
    }
  }
  LogAndPrint(kLogGeneral, "Product: %s %s.\n", done ? "Successfully uninstalled" : "Failed to uninstall",
              GetUid().c_str());
  return done;
}

bool Product::ReadOnUpdateEvents(const json::Array& array) {
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  std::vector<Scoped<OnUpdateEvent>> events;
  for (const json::UnknownElement& element : array) {
    if (!element.IsObject() || !services->makeOnUpdateEvent) {
      continue;
    }
    if (Scoped<OnUpdateEvent> event =
            services->makeOnUpdateEvent(element.ConstCast<json::Object>())) {
      events.push_back(std::move(event));
    }
  }
  const bool handled = array.Empty() || !events.empty();
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  m_onUpdateEvents.swap(events);
  return handled;
}

bool Product::RunOnUpdateEvents() {
  std::vector<Scoped<OnUpdateEvent>> events;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
    events = m_onUpdateEvents;
  }
  for (const Scoped<OnUpdateEvent>& event : events) {
    if (!event->Execute(*this)) {
      return false;
    }
  }
  return true;
}

}  // namespace Vedev
