/*
 * Runs a single job and passes its result along one edge. Execute records success, and Deliver
 * reads that flag and the output to fill the target's slot. A skipped job does not call Run, so a
 * failure travels on with each delivery.
 */
#include "core/System/Jobs/Job.h"

#include <algorithm>

namespace Quillmar::Jobs {

// A count of 7 becomes 4 and -1 becomes 0, keeping loops over the used slots inside the array.
Job::Job(int32_t inputCount) : m_inputCount(std::clamp(inputCount, 0, kMaxInputs)) {}

bool Job::IsReady() {
  for (int32_t slot = 0; slot < m_inputCount; ++slot) {
    if (!m_inputs[slot]) return false;
  }
  return true;
}

void Job::SetInput(int32_t slot, JobData* data) {
  if (slot < 0 || slot >= kMaxInputs) return;
  m_inputs[slot].Assign(data);
}

void Job::SetTarget(Job* target, int32_t slot) {
  m_target.Assign(target);
  m_targetSlot = slot;
}

bool Job::Execute() {
  m_succeeded = m_skipped ? false : Run();
  return m_succeeded;
}

JobData* Job::GetInput(int32_t slot) const {
  return slot >= 0 && slot < kMaxInputs ? m_inputs[slot].Get() : nullptr;
}

void Job::ReleaseInputs() {
  for (RefPtr<JobData>& input : m_inputs) input = RefPtr<JobData>();
}

RefPtr<JobData> Job::TakeOutput() {
  return RefPtr<JobData>::Adopt(m_output.Detach());
}

namespace Connection {

RefPtr<Job> Deliver(Job* job) {
  Job* target = job->GetTarget();
  if (target == nullptr || job->GetTargetSlot() < 0 || job->GetTargetSlot() >= kMaxInputs) {
    return nullptr;
  }
  if (job->Succeeded() && job->GetOutput() != nullptr) {
    const RefPtr<JobData> output = job->TakeOutput();
    target->SetInput(job->GetTargetSlot(), output.Get());
  } else {
    // The empty data still fills the slot, so the skipped target can become ready and pass the
    // skip on.
    target->SetInput(job->GetTargetSlot(), new JobData);
    target->SetSkipped(true);
  }
  return RefPtr<Job>(target);
}

}  // namespace Connection

}  // namespace Quillmar::Jobs
