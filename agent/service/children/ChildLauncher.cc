#include "agent/service/children/ChildLauncher.h"

#include "agent/service/base/Log.h"
#include "agent/service/children/SpawnedResources.h"
#include "core/System/Process/Process.h"
#include "platform/ProcessSpawner.h"

namespace Vedev {

bool StartChildAgent(SpawnedRootResource& registry, const std::string& program,
                     const std::vector<std::string>& arguments, int32_t parentPort, pid_t* pid) {
  ChildPermits& permits = registry.Permits();
  const std::string secret = permits.Issue(ChildKind::kChild);
  if (secret.empty()) {
    LogAndPrint(kLogErrors, "Could not start the child Vedev \"%s\": no secret.\n",
                program.c_str());
    return false;
  }
  Quillmar::Platform::SpawnRequest request;
  request.executable = program;
  request.arguments = arguments;
  request.arguments.push_back("--betaport=" + std::to_string(parentPort));
  request.environment.push_back(std::string(kParentSecretVariable) + "=" + secret);
  pid_t child = -1;
  const int error = Quillmar::Platform::GetProcessSpawner().Spawn(request, &child, nullptr);
  if (error != 0) {
    permits.Withdraw(secret);
    LogAndPrint(kLogErrors, "Could not start the child Vedev \"%s\" (error %d).\n", program.c_str(),
                error);
    return false;
  }
  permits.BindProcess(secret, child);
  Quillmar::Process::StartMonitor(child, -1, nullptr, nullptr);
  if (pid != nullptr) *pid = child;
  return true;
}

}  // namespace Vedev
