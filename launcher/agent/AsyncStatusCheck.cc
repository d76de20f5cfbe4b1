#include "launcher/agent/AsyncStatusCheck.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>

#include "core/System/Process/Process.h"
#include "core/System/String/String.h"
#include "core/System/Thread/Sleep.h"
#include "core/System/Thread/Thread.h"
#include "core/System/Time/Time.h"
#include "core/System/URL/URL.h"
#include "launcher/agent/AgentLocator.h"

namespace Vedev {
namespace {

constexpr uint32_t kFirstPhaseTimeoutMs = 30000;
constexpr uint32_t kSecondPhaseMs = 30000;
constexpr uint32_t kFirstSecondPhaseTimeoutMs = 1000;
// The doubling time-out stops growing here (the core client's default), so that a long string of
// refused connections never turns it into a wait of days, or wraps it round to nothing.
constexpr uint32_t kLongestTimeoutMs = 60000;
constexpr uint32_t kPauseMs = 100;
constexpr size_t kVersionSize = 32;
constexpr size_t kTokenSize = 33;
constexpr size_t kTypeSize = 20;
constexpr const char* kInitThreadName = "Vedev Init";

std::mutex g_queryLock;
AsyncStatusCheck::StatusQuery g_query;  // guarded by g_queryLock

// One status query's sink: a synchronous GET with the attempt's time-out and the "PID" header.
class HttpCallback final : public Quillmar::URL::DownloadCallback {
 public:
  explicit HttpCallback(uint32_t timeoutMs) : m_timeoutMs(timeoutMs) {
    char pid[16];
    Quillmar::String::Format(pid, sizeof pid, "%d", static_cast<int>(getpid()));
    m_headers["PID"] = pid;
  }

  uint32_t GetTimeout() override { return m_timeoutMs; }
  const char* GetMethod() override { return "GET"; }
  bool IsSynchronous() override { return true; }
  const Quillmar::URL::HeaderMap* GetHeaders() override { return &m_headers; }
  void OnStatus(int32_t status) override { m_status = status; }
  bool OnData(const uint8_t* bytes, uint32_t length) override {
    if (bytes != nullptr && length > 0) m_body.append(reinterpret_cast<const char*>(bytes), length);
    return true;
  }
  void OnFinished(int32_t result) override { m_completion = result; }

  int32_t Status() const { return m_status; }
  std::string& Body() { return m_body; }

 private:
  const uint32_t m_timeoutMs;
  Quillmar::URL::HeaderMap m_headers;
  int32_t m_status = 0;
  int32_t m_completion = 0;
  std::string m_body;
};

AsyncStatusCheck::StatusAnswer SendStatusQuery(const std::string& url, uint32_t timeoutMs) {
  AsyncStatusCheck::StatusQuery query;
  {
    std::lock_guard<std::mutex> lock(g_queryLock);
    query = g_query;
  }
  if (query) return query(url, timeoutMs);
  HttpCallback callback(timeoutMs);
  AsyncStatusCheck::StatusAnswer answer;
  answer.ok = Quillmar::URL::SendRequest(url.c_str(), &callback) && callback.Status() == 200;
  answer.body = std::move(callback.Body());
  return answer;
}

// The Vedev's process id after "pid": the digits after any characters that are neither a digit,
// "." nor "-", negative after a "-". False when neither a "-" nor a digit was read, and when the
// digits do not fit 32 bits.
bool FindPid(const std::string& reply, int32_t* pid) {
  size_t at = reply.find("\"pid\"");
  if (at == std::string::npos) return false;
  at += 5;
  while (at < reply.size() && !isdigit(static_cast<unsigned char>(reply[at])) &&
         reply[at] != '.' && reply[at] != '-') {
    ++at;
  }
  bool negative = false;
  bool read = false;
  if (at < reply.size() && reply[at] == '-') {
    negative = true;
    read = true;
    ++at;
  }
  int64_t value = 0;
  while (at < reply.size() && isdigit(static_cast<unsigned char>(reply[at]))) {
    value = value * 10 + (reply[at] - '0');
    if (value > int64_t{INT32_MAX} + 1) return false;
    read = true;
    ++at;
  }
  if (!read) return false;
  value = negative ? -value : value;
  if (value > INT32_MAX) return false;
  *pid = static_cast<int32_t>(value);
  return true;
}

}  // namespace

class AsyncStatusCheck::Impl {
 public:
  Impl(std::string applicationPath, std::string locale, int32_t channel)
      : m_locator(std::move(applicationPath)), m_locale(std::move(locale)), m_channel(channel) {}

  bool Run();
  bool CheckStatus(uint32_t timeoutMs);
  bool LaunchAgent(uint32_t pauseMs);
  bool AcceptsType(const std::string& type) const;

  AgentLocator m_locator;
  const std::string m_locale;
  const int32_t m_channel;

  mutable std::mutex m_recordLock;
  AgentInfo m_record;  // guarded by m_recordLock
  std::atomic<uint32_t> m_port{kDefaultAgentPort};

  std::mutex m_runLock;  // held for a whole Run
  std::vector<uint32_t> m_timeouts;  // guarded by m_runLock
  uint32_t m_cachedPort = 0;         // guarded by m_runLock
  std::string m_statusUrl;           // guarded by m_runLock
  std::atomic<bool> m_cancel{false};

  std::mutex m_threadLock;
  Quillmar::Thread::Record* m_thread = nullptr;  // guarded by m_threadLock

 private:
  void SetLastError(int32_t error) {
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_record.lastError = error;
  }
};

bool AsyncStatusCheck::Impl::Run() {
  std::lock_guard<std::mutex> run(m_runLock);
  if (m_timeouts.empty()) m_timeouts.push_back(kFirstPhaseTimeoutMs);
  if (!m_cancel) {
    for (uint32_t timeout : m_timeouts) {
      if (CheckStatus(timeout)) return true;
      if (m_cancel) break;
    }
  }
  const uint32_t start = Quillmar::Time::GetMilliseconds();
  if (m_cancel) return false;
  if (!LaunchAgent(kPauseMs)) return false;
  uint32_t timeout = kFirstSecondPhaseTimeoutMs;
  for (;;) {
    if (CheckStatus(timeout)) return true;
    Quillmar::Thread::Sleep(kPauseMs);
    const uint32_t now = Quillmar::Time::GetMilliseconds();
    if (m_cancel) return false;
    timeout = std::min(timeout * 2, kLongestTimeoutMs);
    if (Quillmar::Time::TickDelta(start, now) > kSecondPhaseMs) break;
  }
  return CheckStatus(timeout);
}

bool AsyncStatusCheck::Impl::CheckStatus(uint32_t timeoutMs) {
  SetLastError(kCheckNoAnswer);
  uint32_t port = m_cachedPort;
  m_cachedPort = 0;
  if (port == 0) {
    port = m_locator.ReadPort();
    char url[1024];
    Quillmar::String::Format(url, sizeof url, "http://127.0.0.1:%d/agent", static_cast<int>(port));
    m_statusUrl = url;
  }
  const StatusAnswer answer = SendStatusQuery(m_statusUrl, timeoutMs);
  if (!answer.ok) return false;

  AgentInfo found;
  if (!FindJsonString(answer.body, "version", kVersionSize, &found.version)) return false;
  if (!FindPid(answer.body, &found.pid)) return false;
  if (!FindJsonString(answer.body, "authorization", kTokenSize, &found.token)) return false;
  // A Vedev that names no release type, or one too long to keep, is judged as a retail one.
  if (!FindJsonString(answer.body, "type", kTypeSize, &found.type)) found.type.clear();
  if (!AcceptsType(found.type.empty() ? "retail" : found.type)) return false;

  m_cachedPort = port;
  std::lock_guard<std::mutex> lock(m_recordLock);
  m_record.found = true;
  m_record.pid = found.pid;
  m_record.port = port;
  m_record.version = found.version;
  m_record.token = found.token;
  m_record.type = found.type;
  m_record.lastError = 0;
  m_port.store(port);
  return true;
}

bool AsyncStatusCheck::Impl::LaunchAgent(uint32_t pauseMs) {
  std::string bundle;
  if (!m_locator.FindAgent(&bundle)) {
    SetLastError(kCheckNoAgentApp);
    return false;
  }
  Quillmar::Process::LaunchParams params;
  // The switcher refuses an empty locale: without one the Vedev takes its own default.
  if (!m_locale.empty()) params.arguments.push_back("--locale=" + m_locale);
  switch (m_channel) {
    case kChannelBeta:
      params.arguments.push_back("--switcherbeta");
      break;
    case kChannelPublicTest:
      params.arguments.push_back("--switcherptr");
      break;
    case 0:
    case kChannelRetail:
      params.arguments.push_back("--switcherretail");
      break;
    default:
      break;
  }
  params.elevation = Quillmar::Process::kElevateNever;  // never with administrator rights
  params.reuse = true;
  if (!Quillmar::Process::LaunchChildProcess(bundle.c_str(), &params, nullptr)) {
    SetLastError(kCheckLaunchFailed);
    return false;
  }
  Quillmar::Thread::Sleep(pauseMs);
  return true;
}

bool AsyncStatusCheck::Impl::AcceptsType(const std::string& type) const {
  static const char* const kRetail[] = {"retail", "ptr", "beta", "debug", nullptr};
  static const char* const kPublicTest[] = {"ptr", "beta", "debug", nullptr};
  static const char* const kBeta[] = {"beta", "debug", nullptr};
  static const char* const kOther[] = {"debug", nullptr};
  const char* const* accepted = m_channel == kChannelRetail       ? kRetail
                                : m_channel == kChannelPublicTest ? kPublicTest
                                : m_channel == kChannelBeta       ? kBeta
                                                                  : kOther;
  for (; *accepted != nullptr; ++accepted) {
    if (Quillmar::String::EqualsNoCase(type.c_str(), *accepted)) return true;
  }
  return false;
}

AsyncStatusCheck::AsyncStatusCheck(std::string applicationPath, std::string locale)
    : AsyncStatusCheck(std::move(applicationPath), std::move(locale), kChannelRetail) {}

AsyncStatusCheck::AsyncStatusCheck(std::string applicationPath, std::string locale,
                                   int32_t channel)
    : m_impl(std::make_unique<Impl>(std::move(applicationPath), std::move(locale), channel)) {}

AsyncStatusCheck::AsyncStatusCheck(std::string applicationPath, std::string locale,
                                   const std::string& channel)
    : AsyncStatusCheck(std::move(applicationPath), std::move(locale),
                       Quillmar::String::EqualsNoCase(channel.c_str(), "beta")  ? kChannelBeta
                       : Quillmar::String::EqualsNoCase(channel.c_str(), "ptr") ? kChannelPublicTest
                                                                               : kChannelRetail) {}

AsyncStatusCheck::~AsyncStatusCheck() {
  m_impl->m_cancel = true;
  std::lock_guard<std::mutex> lock(m_impl->m_threadLock);
  if (m_impl->m_thread != nullptr) {
    Quillmar::Thread::Join(m_impl->m_thread);
    Quillmar::Thread::Release(m_impl->m_thread);
    m_impl->m_thread = nullptr;
  }
}

bool AsyncStatusCheck::Run() { return m_impl->Run(); }

bool AsyncStatusCheck::Start() {
  std::lock_guard<std::mutex> lock(m_impl->m_threadLock);
  if (m_impl->m_thread != nullptr) {
    if (Quillmar::Thread::IsRunning(m_impl->m_thread)) return false;
    Quillmar::Thread::Join(m_impl->m_thread);
    Quillmar::Thread::Release(m_impl->m_thread);
    m_impl->m_thread = nullptr;
  }
  auto body = [](void* argument) -> uint32_t {
    static_cast<Impl*>(argument)->Run();
    return 0;
  };
  return Quillmar::Thread::Create(body, m_impl.get(), &m_impl->m_thread, kInitThreadName, false,
                                  0) != 0;
}

bool AsyncStatusCheck::IsRunning() const {
  std::lock_guard<std::mutex> lock(m_impl->m_threadLock);
  return m_impl->m_thread != nullptr && Quillmar::Thread::IsRunning(m_impl->m_thread);
}

AgentInfo AsyncStatusCheck::GetInfo() const {
  std::lock_guard<std::mutex> lock(m_impl->m_recordLock);
  return m_impl->m_record;
}

uint32_t AsyncStatusCheck::GetPort() const { return m_impl->m_port.load(); }

void AsyncStatusCheck::SetTimeouts(std::vector<uint32_t> timeouts) {
  std::lock_guard<std::mutex> run(m_impl->m_runLock);
  m_impl->m_timeouts = std::move(timeouts);
}

bool AsyncStatusCheck::FindAgent(std::string* path) const {
  return m_impl->m_locator.FindAgent(path);
}

bool AsyncStatusCheck::FindJsonString(const std::string& reply, const char* key, size_t size,
                                      std::string* value) {
  const std::string quoted = std::string("\"") + key + "\"";
  size_t at = reply.find(quoted);
  if (at == std::string::npos) return false;
  at += quoted.size();
  // The Vedev writes a blank and a colon behind the key; a reply that ends there has no value.
  if (reply.size() - at < 2) return false;
  at += 2;
  const size_t open = reply.find('"', at);
  if (open == std::string::npos) return false;
  size_t close = open + 1;
  for (;; ++close) {
    close = reply.find('"', close);
    if (close == std::string::npos) return false;
    if (reply[close - 1] != '\\') break;
  }
  const size_t length = close - open - 1;
  if (length + 1 > size) return false;
  *value = reply.substr(open + 1, length);
  return true;
}

void AsyncStatusCheck::SetStatusQueryForTesting(StatusQuery query) {
  std::lock_guard<std::mutex> lock(g_queryLock);
  g_query = std::move(query);
}

}  // namespace Vedev

namespace Corvane {

const char* const* AgentLauncher::CrashReporterAppNames(int32_t* count) {
  static const char* const kNames[] = {"Error Reporter.app"};
  if (count != nullptr) *count = 1;
  return kNames;
}

std::string AgentLauncher::LauncherBundleName() {
  char name[1024];
  Quillmar::String::Format(name, sizeof name, "%s.app", "Quillmar Launcher");
  return name;
}

}  // namespace Corvane
