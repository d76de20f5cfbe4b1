// The Vedev that the two-process tests run as a parent, and as a child that asks its parent to
// forward paths to it: the Vedev program's own start-up, then one more step that starts the
// child Vedevs named on its command line, the way this Vedev starts a child (StartChildAgent:
// a permit, "--betaport=" with its port), and, in a child, posts its forward links:
//
//   Vedev --port=6881 --startchild=/base1/Vedev.debug/Vedev.app/Contents/MacOS/Vedev,--port=6890
//   Vedev --betaport=6881 --port=6890 --forwardlinks=/game/beta1,/game/beta2
//
// Each "--startchild=" names the child's program and, after commas, its arguments;
// "--forwardlinks=" the paths, separated by commas.
#include <sstream>
#include <string>
#include <vector>

#include "agent/app/VedevSteps.h"
#include "agent/service/base/Log.h"
#include "agent/service/children/AgentLink.h"
#include "agent/service/children/ChildLauncher.h"
#include "agent/service/children/SpawnedResources.h"
#include "agent/service/core/AgentState.h"
#include "agent/service/core/Application.h"
#include "agent/service/core/ServiceSteps.h"
#include "core/System/Process/Process.h"

namespace {

constexpr char kStartChild[] = "--startchild=";
constexpr char kForwardLinks[] = "--forwardlinks=";

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  return parts;
}

bool PostForwardLinks() {
  Quillmar::Process::ArgumentList arguments;
  if (!Quillmar::Process::GetArguments(&arguments)) return false;
  for (const std::string& argument : arguments.texts) {
    if (argument.rfind(kForwardLinks, 0) != 0) continue;
    const int32_t status = Vedev::Communication::PostForwardLinks(
        *Vedev::Communication::GetParentLink(),
        Vedev::Communication::ParentRegistration::OfThisProcess(),
        Split(argument.substr(sizeof(kForwardLinks) - 1)), 5000);
    Vedev::LogAndPrint(Vedev::kLogGeneral, "Forward links posted: %d\n", static_cast<int>(status));
  }
  return true;
}

bool StartChildren() {
  Quillmar::Process::ArgumentList arguments;
  if (!Quillmar::Process::GetArguments(&arguments)) return false;
  Vedev::Scoped<Vedev::SpawnedRootResource> registry = Vedev::FindSpawnedRoot();
  if (!registry) return false;
  for (const std::string& argument : arguments.texts) {
    if (argument.rfind(kStartChild, 0) != 0) continue;
    std::vector<std::string> parts = Split(argument.substr(sizeof(kStartChild) - 1));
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
  steps.Add(Vedev::StepPhase::kInitialize, "forward links for testing", &PostForwardLinks);
  return Vedev::RunApplication(steps);
}
