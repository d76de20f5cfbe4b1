#include "agent/service/core/ServiceSteps.h"

#include <exception>
#include <utility>

#include "agent/service/base/Log.h"
#include "agent/service/core/AgentState.h"

namespace Vedev {
namespace {

class FunctionStep final : public IServiceStep {
 public:
  FunctionStep(const char* name, std::function<bool()> start, std::function<void()> stop)
      : m_name(name), m_start(std::move(start)), m_stop(std::move(stop)) {}

  const char* Name() const override { return m_name; }
  bool Start() override { return m_start ? m_start() : true; }
  void Stop() override {
    if (m_stop) m_stop();
  }

 private:
  const char* m_name;
  std::function<bool()> m_start;
  std::function<void()> m_stop;
};

void LogThrown(const char* what, const IServiceStep& step, const char* reason) {
  LogAndPrint(kLogErrors, "%s of \"%s\" failed: %s\n", what, step.Name(), reason);
}

}  // namespace

void ServiceSteps::Add(StepPhase phase, std::unique_ptr<IServiceStep> step) {
  if (step) Of(phase).steps.push_back(std::move(step));
}

void ServiceSteps::Add(StepPhase phase, const char* name, std::function<bool()> start,
                       std::function<void()> stop) {
  Add(phase, std::make_unique<FunctionStep>(name, std::move(start), std::move(stop)));
}

bool ServiceSteps::Start(StepPhase phase) {
  Phase& steps = Of(phase);
  while (steps.started < steps.steps.size()) {
    if (phase == StepPhase::kInitialize && GetAgentState()->ExitRequested()) return true;
    IServiceStep& step = *steps.steps[steps.started++];
    bool started = false;
    try {
      started = step.Start();
    } catch (const std::exception& error) {
      LogThrown("Start", step, error.what());
    } catch (...) {
      LogThrown("Start", step, "unknown exception");
    }
    if (!started) return false;
  }
  return true;
}

void ServiceSteps::Stop(StepPhase phase) {
  Phase& steps = Of(phase);
  while (steps.started > 0) {
    IServiceStep& step = *steps.steps[--steps.started];
    try {
      step.Stop();
    } catch (const std::exception& error) {
      LogThrown("Stop", step, error.what());
    } catch (...) {
      LogThrown("Stop", step, "unknown exception");
    }
  }
}

}  // namespace Vedev
