/*
 * Holds the body of one post and gathers what comes back. OnFinished stores the code and sets the
 * event that OnRequestDone then waits on.
 */
#include <string>
#include <utility>

#include "core/System/Lock/Event.h"
#include "shared/Reports/VersionReport.h"

namespace Version {

HttpPostCallback::HttpPostCallback(std::string body, size_t reservedAnswerSize)
    : m_body(std::move(body)) {
  Quillmar::Lock::EventCreate(&m_completion);
  m_answer.reserve(reservedAnswerSize);
}

HttpPostCallback::~HttpPostCallback() {
  Quillmar::Lock::EventDestroy(&m_completion);
}

void HttpPostCallback::OnRequestDone() {
  Quillmar::Lock::EventWaitTimeout(m_timeoutMs, &m_completion);
}

bool HttpPostCallback::OnData(const uint8_t* bytes, uint32_t length) {
  // Checked before the append, so a refused piece leaves the answer as it was; exactly
  // kLargestAnswer bytes still fit.
  if (m_answer.size() + length > kLargestAnswer) return false;
  if (length > 0) {
    m_answer.append(reinterpret_cast<const char*>(bytes), length);
    m_received += length;
  }
  return true;
}

void HttpPostCallback::OnFinished(int32_t result) {
  m_completionCode = result;
  Quillmar::Lock::EventSet(&m_completion);
}

void HttpPostCallback::ClearAnswer() {
  m_answer.clear();
  m_received = 0;
}

}  // namespace Version
