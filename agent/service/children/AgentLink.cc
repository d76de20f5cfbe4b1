#include "agent/service/children/AgentLink.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "agent/service/base/Log.h"
#include "agent/service/children/AgentCall.h"
#include "agent/service/children/ChildPermits.h"
#include "agent/service/children/JsonNumber.h"
#include "agent/service/core/AgentState.h"
#include "agent/service/core/Options.h"
#include "agent/service/util/Json.h"
#include "agent/service/util/Util.h"
#include "core/System/Process/Process.h"
#include "core/System/String/Hex.h"
#include "core/System/String/String.h"
#include "core/System/Thread/Sleep.h"
#include "core/System/Time/Time.h"
#include "platform/ProcessIdentity.h"
#include "shared/Json/Writer.h"
#include "shared/System/System.h"

namespace Vedev {

ForcedShutdownEvent::ForcedShutdownEvent()
    : AgentEvent(Uri(Communication::kForcedShutdownEventName)) {}

bool ForcedShutdownEvent::Run() {
  GetAgentState()->RequestExit();
  return true;
}

namespace Communication {
namespace {

constexpr size_t kTextSize = 1024;
constexpr int32_t kFailed = 500;
constexpr const char* kAgentUrl = "http://127.0.0.1:%d/agent";
constexpr const char* kSpawnedUrl = "http://127.0.0.1:%d/spawned";
constexpr const char* kForcedShutdownBody = "{\r\n\t\"forced_shutdown\": true\r\n}\r\n";

std::string UrlOf(const char* format, int32_t port) {
  char url[kTextSize];
  Quillmar::String::FormatRaw(url, sizeof(url), format, static_cast<int>(port));
  return url;
}

bool IsNamed(const std::string& name, const char* expected) {
  return strcasecmp(name.c_str(), expected) == 0;
}

int32_t Call(const char* method, const char* url, const std::string& body, const char* token,
             uint32_t timeoutMs, const Quillmar::URL::HeaderMap& headers, std::string* answer) {
  AgentCall call(method, timeoutMs);
  call.SetBody(body);
  if (token != nullptr) call.SetAuthorization(token);
  call.SetHeader("PID",
                 std::to_string(Quillmar::Platform::GetProcessIdentity().CurrentProcessId()));
  for (const auto& [name, value] : headers) call.SetHeader(name, value);
  if (call.Send(url) != AgentCall::Outcome::kSuccess) return kFailed;
  if (answer != nullptr) *answer = call.TakeBody();
  return call.Status();
}

// The permit's secret that "--parentsecret=" gives: on standard input ("-"), read once for the
// life of the process, or the argument's value itself.
std::string SecretOfTheCommandLine() {
  static const std::string secret = [] {
    Quillmar::Process::ArgumentList arguments;
    if (!Quillmar::Process::GetArguments(&arguments)) return std::string();
    const size_t length = strlen(kParentSecretArgument);
    for (size_t i = 1; i < arguments.texts.size(); ++i) {
      const std::string& argument = arguments.texts[i];
      if (strncasecmp(argument.c_str(), kParentSecretArgument, length) != 0) continue;
      const std::string value = argument.substr(length);
      return value == kParentSecretOnInput ? ReadParentSecretLine(STDIN_FILENO) : value;
    }
    return std::string();
  }();
  return secret;
}

}  // namespace

AgentLink* GetParentLink() {
  static AgentLink* const link = new AgentLink();
  return link;
}

ParentRegistration ParentRegistration::OfThisProcess() {
  ParentRegistration registration;
  registration.pid = Quillmar::Platform::GetProcessIdentity().CurrentProcessId();
  registration.port = GetAgentPort()->load();
  registration.version = *GetAgentVersion();
  registration.channel = *GetAgentChannel();
  registration.admin = ::IsRunningAsRoot();
  registration.processName = Util::GetBundleName();
  // A child this Vedev's parent started itself has it in its environment; the elevated
  // instance, started through the switcher and the privilege helper (which clears the
  // environment), on its standard input.
  if (const char* secret = getenv(kParentSecretVariable)) {
    registration.secret = secret;
    return registration;
  }
  registration.secret = SecretOfTheCommandLine();
  return registration;
}

std::string RegistrationBody(const ParentRegistration& registration, const std::string& token) {
  char body[kTextSize];
  Quillmar::String::FormatRaw(
      body, sizeof(body),
      "{\r\n\t\"pid\": %d,\r\n\t\"version\": \"%s\",\r\n\t\"admin\": %s,\r\n\t\"port\": %d,\r\n"
      "\t\"authorization\": \"%s\",\r\n\t\"type\": \"%s\"\r\n}\r\n",
      static_cast<int>(registration.pid), registration.version.c_str(),
      registration.admin ? "true" : "false", static_cast<int>(registration.port), token.c_str(),
      registration.channel.c_str());
  return body;
}

int32_t Get(const char* url, const char* token, uint32_t timeoutMs, std::string* answer) {
  return Call("GET", url, std::string(), token, timeoutMs, {}, answer);
}

int32_t Post(const char* url, const std::string& body, const char* token, uint32_t timeoutMs,
             std::string* answer) {
  return Call("POST", url, body, token, timeoutMs, {}, answer);
}

int32_t Delete(const char* url, const std::string& body, const char* token, uint32_t timeoutMs,
               std::string* answer) {
  return Call("DELETE", url, body, token, timeoutMs, {}, answer);
}

bool QueryAgent(AgentLink& link, uint32_t timeoutMs) {
  std::string answer;
  if (Get(UrlOf(kAgentUrl, link.port).c_str(), nullptr, timeoutMs, &answer) != 200) return false;
  json::Object object;
  if (!ParseJson(answer, object)) return false;
  for (const json::Object::Member& member : object) {
    const json::UnknownElement& value = member.element;
    if (value.IsString()) {
      const std::string& text = value.ConstCast<json::String>().Value();
      if (IsNamed(member.name, "authorization")) {
        link.token = text;
      } else if (IsNamed(member.name, "type")) {
        link.type = text;
      } else if (IsNamed(member.name, "version")) {
        link.version = text;
      }
    } else if (value.IsNumber()) {
      const int32_t number = CutToInt32(value.ConstCast<json::Number>().Value());
      if (IsNamed(member.name, "port")) {
        link.port = number;
      } else if (IsNamed(member.name, "pid")) {
        link.pid = number;
      }
    }
  }
  return link.pid != -1 && !link.token.empty();
}

bool IsSameAgent(AgentLink& link, const std::string& type, const std::string& version) {
  return QueryAgent(link, kSameAgentTimeoutMs) &&
         strcasecmp(link.type.c_str(), type.c_str()) == 0 &&
         strcasecmp(version.c_str(), link.version.c_str()) == 0;
}

bool RegisterWithParent(AgentLink& link, uint32_t timeoutMs,
                        const ParentRegistration& registration) {
  const std::string url = UrlOf(kSpawnedUrl, link.port);
  ClientToken token;
  if (!registration.createParentRecord ||
      !registration.createParentRecord(link.pid, registration.processName, token)) {
    LogAndPrint(kLogErrors,
                "AgentCommunication: No client record could be made for the parent "
                "Vedev (pid %d).\n",
                static_cast<int>(link.pid));
    return false;
  }
  link.issuedToken = token;
  const std::string digits = Quillmar::String::BytesToHexText(token.bytes, sizeof(token.bytes),
                                                              Quillmar::String::HexCase::kUpper);
  Quillmar::URL::HeaderMap headers;
  if (!registration.secret.empty()) headers[kChildSecretHeader] = registration.secret;
  std::string answer;
  const int32_t result = Call("POST", url.c_str(), RegistrationBody(registration, digits),
                              link.token.c_str(), timeoutMs, headers, &answer);
  if (result != 200) {
    LogAndPrint(kLogGeneral,
                "AgentCommunication: Received %d when posting child data to parent "
                "Vedev.\n",
                static_cast<int>(result));
    return false;
  }
  json::Object object;
  link.registeredPath.clear();
  if (ParseJson(answer, object)) {
    for (const json::Object::Member& member : object) {
      if (member.element.IsString() && IsNamed(member.name, "response_uri")) {
        link.registeredPath = member.element.ConstCast<json::String>().Value();
      }
    }
  }
  return true;
}

int32_t PostForwardLinks(const AgentLink& link, const ParentRegistration& registration,
                         const std::vector<std::string>& paths, uint32_t timeoutMs) {
  if (link.registeredPath.empty() || link.registeredPath[0] != '/') return kFailed;
  json::Array links;
  for (const std::string& path : paths) links.Insert(json::String(path));
  json::Object object;
  object["forward_links"] = links;
  std::string body;
  json::Writer::Write(object, body);
  Quillmar::URL::HeaderMap headers;
  if (!registration.secret.empty()) headers[kChildSecretHeader] = registration.secret;
  const std::string url = UrlOf("http://127.0.0.1:%d", link.port) + link.registeredPath;
  return Call("POST", url.c_str(), body, link.token.c_str(), timeoutMs, headers, nullptr);
}

bool ConnectToParent(AgentLink& link, const ParentRegistration* registration) {
  const uint32_t start = Quillmar::Time::GetMilliseconds();
  uint32_t timeout = kConnectFirstTimeoutMs;
  for (;;) {
    if (QueryAgent(link, timeout)) {
      if (registration == nullptr || RegisterWithParent(link, timeout, *registration)) {
        return true;
      }
      LogAndPrint(kLogGeneral,
                  "AgentCommunication: Could not send process information to "
                  "parent Vedev. Trying again.\n");
    } else {
      LogAndPrint(kLogGeneral,
                  "AgentCommunication: Could not establish a connection to parent "
                  "Vedev. Trying again.\n");
    }
    Quillmar::Thread::Sleep(kConnectPauseMs);
    if (GetAgentState()->ExitRequested()) {
      // A shutdown signal came while the start-up waits: the Vedev ends instead.
      LogAndPrint(kLogErrors,
                  "AgentCommunication: Stopped waiting for the parent Vedev on port "
                  "%d.\n",
                  static_cast<int>(link.port));
      return false;
    }
    const uint32_t passed = Quillmar::Time::TickDelta(start, Quillmar::Time::GetMilliseconds());
    if (passed > kConnectLimitMs) {
      LogAndPrint(kLogErrors,
                  "AgentCommunication: Failed to establish a connection to the "
                  "parent Vedev on port %d.\n",
                  static_cast<int>(link.port));
      return false;
    }
    timeout = NextConnectTimeout(timeout, passed);
  }
}

uint32_t NextConnectTimeout(uint32_t timeoutMs, uint32_t passedMs) {
  if (passedMs >= kConnectLimitMs) return 1;
  const uint64_t doubled = uint64_t{timeoutMs} * 2;
  return static_cast<uint32_t>(
      std::max<uint64_t>(1, std::min<uint64_t>(doubled, kConnectLimitMs - passedMs)));
}

void ForceShutdownRetail(int32_t port) {
  AgentLink link;
  link.SetPort(port);
  if (!ConnectToParent(link, nullptr) || strcasecmp(link.type.c_str(), "retail") != 0) return;
  const int32_t result = Delete(UrlOf(kAgentUrl, port).c_str(), kForcedShutdownBody,
                                link.token.c_str(), kShutdownTimeoutMs, nullptr);
  if (result == 200) {
    LogAndPrint(kLogGeneral,
                "Performed Forced Shutdown of Retail Vedev (pid %d) running on port "
                "%d.\n",
                static_cast<int>(link.pid), static_cast<int>(port));
  } else {
    LogAndPrint(kLogErrors,
                "Failed Forced Shutdown of Retail Vedev (pid %d) running on port "
                "%d.\n",
                static_cast<int>(link.pid), static_cast<int>(port));
  }
}

bool StartParentLink(int32_t parentPort, const ParentRegistration& registration) {
  AgentLink* link = GetParentLink();
  link->SetPort(parentPort);
  if (!ConnectToParent(*link, &registration)) return false;
  RegisterForcedShutdown();
  return true;
}

int32_t ForcedShutdownMs() {
  return Util::ShortenedWaitMs(kForcedShutdownVariable, kForcedShutdownMs);
}

void RegisterForcedShutdown() {
  const int32_t period = ForcedShutdownMs();
  GetEventManager()->RegisterPeriodic(MakeScoped<ForcedShutdownEvent>(), period, period);
}

void ResetForcedShutdownTimer() {
  GetEventManager()->ResetTimer(Uri(kForcedShutdownEventName));
}

}  // namespace Communication
}  // namespace Vedev
