/*
 * Keeps the age of a versioner's last answer in one atomic time, where 0 means no answer and is
 * never fresh.
 */
#include "agent/products/RemoteVersioner.h"

#include "core/System/Time/Time.h"

namespace Vedev {

bool RemoteVersioner::IsFresh() const {
  const int64_t answered = m_answerTime.load();
  return answered != 0 && Quillmar::Time::GetNanoseconds() - answered < kFreshNanoseconds;
}

void RemoteVersioner::StampAnswer() {
  m_answerTime.store(Quillmar::Time::GetNanoseconds());
}

}  // namespace Vedev
