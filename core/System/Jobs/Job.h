// Jobs of the data-flow job system: units of work with up to four inputs and one output, each
// handing its output to one input slot of one successor.
#pragma once

#include <cstdint>

#include "core/System/Lock/RefCounted.h"

namespace Quillmar::Jobs {

// The data that flows between jobs; subclasses add their payload. An empty JobData (of this
// class itself) marks an input whose producer had nothing to give. Shared by counted references.
class JobData : public Lock::RefCounted {
 public:
  ~JobData() override = default;
};

inline constexpr int32_t kMaxInputs = 4;

// Job is the base of every job: Run does the work on a pool thread (or inline), reading the
// inputs and possibly setting the output. Shared by counted references (the graph, the queues,
// the run item and the controller each hold one). Between runs only the controller's thread
// touches a job; while it runs, only the pool thread does.
class Job : public Lock::RefCounted {
 public:
  // `inputCount` slots are used, capped at kMaxInputs (and at least 0).
  explicit Job(int32_t inputCount);
  ~Job() override = default;

  // Does the work; answers success. A job that succeeds without an output makes its successor
  // skipped, as a failure does.
  virtual bool Run() = 0;
  // Selects the worker pool (see JobController::MapKeyToPool).
  virtual uint32_t GetPoolKey() = 0;
  // True when each used input slot holds a JobData.
  virtual bool IsReady();

  // Stores `data` in the slot (adding a reference) and releases the slot's old value. Slots out
  // of range are ignored.
  void SetInput(int32_t slot, JobData* data);
  void SetTarget(Job* target, int32_t slot);
  // Skipped: succeeded = false; else succeeded = Run(). Answers succeeded.
  bool Execute();

  int32_t InputCount() const { return m_inputCount; }
  JobData* GetInput(int32_t slot) const;
  // Lets go of every input (once the job ran: the last holder of a buffer frees it on the thread
  // that ran the job, outside the controller's rounds).
  void ReleaseInputs();
  JobData* GetOutput() const { return m_output.Get(); }
  void SetOutput(JobData* data) { m_output.Assign(data); }
  // Hands the output over to the caller (one reference) and clears it.
  RefPtr<JobData> TakeOutput();
  Job* GetTarget() const { return m_target.Get(); }
  int32_t GetTargetSlot() const { return m_targetSlot; }

  bool RunsInline() const { return m_runInline; }
  void SetRunInline(bool runInline) { m_runInline = runInline; }
  bool Succeeded() const { return m_succeeded; }
  void SetSucceeded(bool succeeded) { m_succeeded = succeeded; }
  bool Skipped() const { return m_skipped; }
  void SetSkipped(bool skipped) { m_skipped = skipped; }

 private:
  int32_t m_inputCount;
  RefPtr<JobData> m_inputs[kMaxInputs];
  RefPtr<JobData> m_output;
  RefPtr<Job> m_target;
  int32_t m_targetSlot = 0;
  bool m_runInline = false;
  bool m_succeeded = true;
  bool m_skipped = false;
};

namespace Connection {

// The edge step after `job` finished: when it succeeded with an output, the output moves into
// the target's slot; otherwise the target's slot gets an empty JobData and the target is marked
// skipped. Answers the target that received something, or null (no target, or a slot of 4 or
// more).
RefPtr<Job> Deliver(Job* job);

}  // namespace Connection

}  // namespace Quillmar::Jobs
