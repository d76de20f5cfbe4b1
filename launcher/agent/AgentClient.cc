/*
 * Sends the client's direct requests to the Vedev: the agent-running query, the probes for a
 * running game or backfill, and the sign-off. The status check supplies the port and the private
 * part keeps the token, so a request joins an address made at that moment with a copy of the
 * token. CheckAgentRunning lets the status check succeed before it queries. The query is where a
 * new token comes in, and requests made after it carry that token.
 */
#include "launcher/agent/AgentClient.h"

#include <cstdarg>

#include "core/System/Log/Log.h"
#include "core/System/String/String.h"
#include "launcher/agent/AgentClientPrivate.h"
#include "launcher/agent/Transport.h"
#include "launcher/product/LauncherLog.h"

namespace Corvane {
namespace {

constexpr int32_t kClientLogChannel = 2;

}  // namespace

void LogLauncherLine(const AgentAccessSettings& settings, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* log =
      settings.launcherLog.empty() ? Corvane::GetLogPath() : settings.launcherLog.c_str();
  Quillmar::Log::VPrintf(kLauncherLogChannel, log, format, args);
  va_end(args);
}

AgentClient::AgentClient(const AgentAccessSettings& settings)
    : m_private(std::make_unique<Private>(settings)) {
  Transport::GlobalInit();
  m_private->check =
      std::make_unique<Vedev::AsyncStatusCheck>(settings.applicationPath, settings.locale);
}

AgentClient::~AgentClient() {
  Transport::GlobalCleanup();
  m_private->check.reset();
}

std::string AgentClient::Token() const {
  std::lock_guard<std::mutex> lock(m_private->tokenLock);
  return m_private->token;
}

Vedev::AsyncStatusCheck& AgentClient::StatusCheck() { return *m_private->check; }

const char* AgentClient::GetLogPath() { return Transport::LogPath(); }

std::string AgentClient::MakeUrl(bool slash) const {
  char url[1024];
  Quillmar::String::Format(url, sizeof url, "http://127.0.0.1:%d",
                           static_cast<int>(m_private->check->GetPort()));
  std::string text = url;
  if (slash) text += '/';
  return text;
}

bool AgentClient::HttpGet(const std::string& url) {
  std::string reply;
  CURLcode result = CURLE_FAILED_INIT;
  int32_t status = 0;
  // Token() returns a copy made under the lock, so the lock is free again before the request waits
  // on the network.
  const std::string token = Token();
  return Transport::Get(token.c_str(), url, &reply, &result, &status) && status != 404;
}

void AgentClient::AddInstallData(const CommandRecord& record, std::string* out) {
  auto found = record.options.find("install_data");
  if (found == record.options.end()) throw EngineException(kErrorMissingData, "Missing Install Data");
  *out = found->second;
}

bool AgentClient::AgentRunning() {
  const CommandRecord record(1, std::string());
  ByteBuffer buffer;
  try {
    const bool answer = Detail::Exchange(
        *this, Detail::Verb::kGet, MakeUrl(true) + "agent", nullptr,
        [&](const json::Object& reply, int32_t status) {
          return ParseAgentRunning(reply, record, buffer, status);
        });
    // The cast gives null when the buffer holds no AgentPresentResult. In that case, or when the
    // answer named no authorization, the token already held stays in use.
    const auto* present = dynamic_cast<const AgentPresentResult*>(buffer.Result());
    if (present != nullptr && !present->authorization.empty()) {
      std::lock_guard<std::mutex> lock(m_private->tokenLock);
      m_private->token = present->authorization;
    }
    return answer;
  } catch (const EngineException& e) {
    Quillmar::Log::Printf(kClientLogChannel, GetLogPath(), "AgentRunning Engine Exception: %s\n\n",
                          e.Message());
    return false;
  }
}

bool AgentClient::CheckAgentRunning() {
  if (!m_private->check->Run()) return false;
  return AgentRunning();
}

void AgentClient::StopAgent(const CommandRecord& record) {
  const AgentAccessSettings& settings = m_private->settings;
  LogLauncherLine(settings, "[AgentClient] Checking gamesession + backfill...\n");
  // Either probe answering true leaves the Vedev running, and the sign-off below is not sent. A
  // probe that fails counts as nothing running.
  if (HttpGet(MakeUrl(true) + "gamesession/" + record.uid)) return;
  if (HttpGet(MakeUrl(true) + "backfill/" + record.uid)) return;
  LogLauncherLine(settings, "[AgentClient] Stopping agent.\n");
  std::string reply;
  CURLcode result = CURLE_FAILED_INIT;
  int32_t status = 0;
  const std::string token = Token();
  // The sign-off's outcome changes nothing: a Vedev that did not hear it ends once it finds
  // the Launcher gone.
  Transport::Delete(token.c_str(), MakeUrl(true) + "agent", &reply, &result, &status);
}

}  // namespace Corvane
