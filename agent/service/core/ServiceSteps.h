// The steps the Vedev's start-up runs and its shutdown undoes, registered by the modules that own
// them.
//
// The process life (ProcessLife.h) knows the order of the start-up but not its pieces: the
// crash reporter, the storage factory, the download engine, the garbage collector, the database,
// the resource tree, the HTTP server with its port file and pipe, the periodic events. Each of
// those modules hands the program's ServiceSteps one step, in the order the start-up needs them:
//
//   steps.Add(StepPhase::kInitialize, "database",
//             [] { return OpenDatabase(); }, [] { CloseDatabase(); });
//
// Phases:
//   kPrepare     runs before the options are read; undone last, whatever happened after it.
//   kInitialize  runs after the options are read and accepted; undone by the shutdown. Once the
//                exit flag is set (an instance of the same build already serves, a shutdown
//                signal came) the steps after it do not run and the start-up still counts as
//                done: the main loop then runs no pass and the shutdown follows at once.
//
// Every step whose Start ran is stopped exactly once, in reverse order, also one whose Start
// failed, so Stop must tolerate a half-done Start. A step that throws has failed; the exception
// does not leave the step.
//
// Threads: the main loop thread runs every Start and Stop; steps are added before the program's
// threads start. Not copyable.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace Vedev {

class IServiceStep {
 public:
  virtual ~IServiceStep() = default;
  // The step's name, for the error log.
  virtual const char* Name() const = 0;
  // Starts this step's part of the service. False fails the start-up; the step logs why.
  virtual bool Start() = 0;
  // Undoes Start.
  virtual void Stop() = 0;
};

enum class StepPhase { kPrepare, kInitialize };

class ServiceSteps {
 public:
  ServiceSteps() = default;
  ServiceSteps(const ServiceSteps&) = delete;
  ServiceSteps& operator=(const ServiceSteps&) = delete;

  void Add(StepPhase phase, std::unique_ptr<IServiceStep> step);
  // A step made of two functions; `stop` may be empty. `name` must outlive the steps.
  void Add(StepPhase phase, const char* name, std::function<bool()> start,
           std::function<void()> stop = {});

  // Runs the phase's steps in the order they were added, until one fails (false) or, in
  // kInitialize, the exit flag is set. Answers false when a step failed.
  bool Start(StepPhase phase);
  // Stops the phase's started steps, last started first. A second call does nothing.
  void Stop(StepPhase phase);

 private:
  struct Phase {
    std::vector<std::unique_ptr<IServiceStep>> steps;
    size_t started = 0;  // steps[0, started) ran Start and wait for Stop
  };
  Phase& Of(StepPhase phase) { return m_phases[phase == StepPhase::kPrepare ? 0 : 1]; }

  Phase m_phases[2];
};

}  // namespace Vedev
