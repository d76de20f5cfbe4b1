// The Vedev client's private part, shared by its source files.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "launcher/agent/AgentClient.h"
#include "launcher/agent/AsyncStatusCheck.h"

namespace Corvane {

struct AgentClient::Private {
  explicit Private(const AgentAccessSettings& settings_) : settings(settings_) {}

  const AgentAccessSettings settings;
  std::unique_ptr<Vedev::AsyncStatusCheck> check;
  mutable std::mutex tokenLock;
  std::string token;  // guarded by tokenLock
};

// A line of the Launcher's own log (core log channel 4).
void LogLauncherLine(const AgentAccessSettings& settings, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

namespace Detail {

enum class Verb { kGet, kPost, kDelete };

// Reads a parsed reply, given the reply's HTTP status.
using ReplyReader = std::function<bool(const json::Object& reply, int32_t httpStatus)>;

// One request with the client token and its reply: on success the reply is parsed (EngineException
// 7 "parseJSON failure" when it is not JSON) and `read` answers (a json::Exception out of it
// becomes EngineException 7 with the library's message). A failed request is reported through
// Transport::ReportError, which raises, or answers false for a quiet failure.
bool Exchange(AgentClient& client, Verb verb, const std::string& url, const char* body,
              const ReplyReader& read);

// A JSON number truncated toward zero into 32 bits, saturating at the ends (0 for not-a-number).
int32_t TruncateToInt32(double value);

}  // namespace Detail
}  // namespace Corvane
