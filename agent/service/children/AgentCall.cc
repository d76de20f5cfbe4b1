#include "agent/service/children/AgentCall.h"

#include "core/System/Time/Time.h"
#include "core/System/URL/URL.h"

namespace Vedev {

AgentCall::AgentCall(std::string method, uint32_t timeoutMs)
    : m_method(std::move(method)), m_timeoutMs(timeoutMs) {}

void AgentCall::OnContentLength(int64_t length) {
  if (length >= kLargestBody) m_abort = true;
}

void AgentCall::OnStatus(int32_t status) {
  m_status = status;
  m_statusSeen = true;
}

bool AgentCall::OnData(const uint8_t* bytes, uint32_t length) {
  if (m_abort || static_cast<int64_t>(m_body.size()) + length >= kLargestBody) {
    m_abort = true;
    return false;
  }
  m_body.append(reinterpret_cast<const char*>(bytes), length);
  return true;
}

AgentCall::Outcome AgentCall::Send(const char* url) {
  const uint32_t start = Quillmar::Time::GetMilliseconds();
  if (Quillmar::URL::SendRequest(url, this) && m_result == Quillmar::URL::kResultSuccess) {
    return Outcome::kSuccess;
  }
  m_body.clear();
  // A status that is no HTTP status (-1: the answer was not HTTP) counts as no answer.
  if (m_statusSeen && m_status >= 100 && (m_status < 200 || m_status > 299)) {
    return Outcome::kRefused;
  }
  const uint32_t passed = Quillmar::Time::TickDelta(start, Quillmar::Time::GetMilliseconds());
  return passed >= m_timeoutMs ? Outcome::kTimedOut : Outcome::kNoAnswer;
}

}  // namespace Vedev
