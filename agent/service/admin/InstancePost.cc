#include "agent/service/admin/InstancePost.h"

#include "core/System/URL/URL.h"
#include "platform/ProcessIdentity.h"

namespace Vedev::Admin {
namespace {

// One synchronous POST: the body and token go out, the status and body come back.
class PostCallback final : public Quillmar::URL::DownloadCallback {
 public:
  PostCallback(const std::string& body, const std::string& token, uint32_t timeoutMs)
      : m_body(body), m_token(token), m_timeoutMs(timeoutMs) {
    m_headers["PID"] =
        std::to_string(Quillmar::Platform::GetProcessIdentity().CurrentProcessId());
  }

  uint32_t GetTimeout() override { return m_timeoutMs; }
  uint32_t GetDeadline() override { return m_timeoutMs; }
  const char* GetAuthorization() override { return m_token.empty() ? nullptr : m_token.c_str(); }
  const Quillmar::URL::HeaderMap* GetHeaders() override { return &m_headers; }
  bool IsSynchronous() override { return true; }
  const char* GetPostBody() override { return m_body.c_str(); }
  const char* GetContentType() override { return "application/json"; }
  const char* GetMethod() override { return "POST"; }
  void OnStatus(int32_t status) override { m_status = status; }
  bool OnData(const uint8_t* bytes, uint32_t length) override {
    m_answer.append(reinterpret_cast<const char*>(bytes), length);
    return true;
  }
  void OnFinished(int32_t result) override { m_result = result; }

  int32_t Status() const { return m_status; }
  int32_t Result() const { return m_result; }
  const std::string& Answer() const { return m_answer; }

 private:
  const std::string& m_body;
  const std::string& m_token;
  const uint32_t m_timeoutMs;
  Quillmar::URL::HeaderMap m_headers;
  int32_t m_status = 404;
  int32_t m_result = Quillmar::URL::kResultConnectionLost;
  std::string m_answer;
};

}  // namespace

int32_t PostToInstance(const std::string& url, const std::string& body, const std::string& token,
                       uint32_t timeoutMs, std::string* answer) {
  PostCallback callback(body, token, timeoutMs);
  const bool answered = Quillmar::URL::SendRequest(url.c_str(), &callback);
  if (!answered || callback.Result() != Quillmar::URL::kResultSuccess || callback.Status() < 200 ||
      callback.Status() > 299)
    return 500;
  if (answer != nullptr) *answer = callback.Answer();
  return callback.Status();
}

}  // namespace Vedev::Admin
