// The Vedev that the two-process tests run as a parent: the Vedev program's own start-up, then
// one more step that starts the child Vedevs named on its command line, the way this Vedev
// starts a child (StartChildAgent: a permit, "--betaport=" with its port):
//
//   Vedev --port=6881 --startchild=/base1/Vedev.debug/Vedev.app/Contents/MacOS/Vedev,--port=6890
//
// Each "--startchild=" names the child's program and, after commas, its arguments.
#include <sstream>
#include <string>
#include <vector>

#include "agent/app/VedevSteps.h"
#include "agent/service/base/Log.h"
#include "agent/service/children/ChildLauncher.h"
#include "agent/service/children/SpawnedResources.h"
#include "agent/service/core/AgentState.h"
#include "agent/service/core/Application.h"
#include "agent/service/core/ServiceSteps.h"
#include "core/System/Process/Process.h"

namespace {

constexpr char kStartChild[] = "--startchild=";

bool StartChildren() {
  Quillmar::Process::ArgumentList arguments;
  if (!Quillmar::Process::GetArguments(&arguments)) return false;
  Vedev::Scoped<Vedev::SpawnedRootResource> registry = Vedev::FindSpawnedRoot();
  if (!registry) return false;
  for (const std::string& argument : arguments.texts) {
    if (argument.rfind(kStartChild, 0) != 0) continue;
    std::vector<std::string> parts;
    std::istringstream in(argument.substr(sizeof(kStartChild) - 1));
    for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
    if (parts.empty()) continue;
    const std::string program = parts.front();
    parts.erase(parts.begin());
    pid_t pid = -1;
    if (!Vedev::StartChildAgent(*registry, program, parts, Vedev::GetAgentPort()->load(), &pid)) {
      return false;
    }
    Vedev::LogAndPrint(Vedev::kLogGeneral, "Started the child Vedev %d\n", static_cast<int>(pid));
  }
  return true;
}

}  // namespace

int main() {
  Vedev::ServiceSteps steps;
  Vedev::AddVedevSteps(steps);
  steps.Add(Vedev::StepPhase::kInitialize, "children for testing", &StartChildren);
  return Vedev::RunApplication(steps);
}
