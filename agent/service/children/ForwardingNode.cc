#include "agent/service/children/ForwardingNode.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "agent/service/base/Log.h"
#include "agent/service/children/AgentCall.h"
#include "core/System/Hash/MD5.h"
#include "core/System/String/String.h"
#include "core/System/Thread/Thread.h"
#include "core/System/Time/Time.h"

namespace Vedev {
namespace {

const char* PathOf(const Request& request) {
  return request.path != nullptr ? request.path : "";
}

// The status that answers a request the child did not answer with 2xx.
int32_t FailureStatus(const AgentCall& call, AgentCall::Outcome outcome) {
  switch (outcome) {
    case AgentCall::Outcome::kRefused:
      return call.Status();
    case AgentCall::Outcome::kTimedOut:
      return ForwardingNode::kStatusTimedOut;
    default:
      return ForwardingNode::kStatusNoAnswer;
  }
}

void WriteBody(const std::string& body, int32_t status, Response& response) {
  response.status = status;
  if (!response.AppendBody(body.data(), body.size())) response.status = 500;
}

}  // namespace

ForwardingNode::ForwardingNode(const Uri& key, Scoped<SpawnedAgent> child)
    : UriNode(Uri(key.GetPath(), false)), m_path(key.GetPath()), m_child(std::move(child)) {}

ForwardingNode::~ForwardingNode() {
  std::unique_lock<std::mutex> lock(m_queryMutex);
  m_queryEnded.wait(lock, [this] { return !m_queryRunning; });
}

// ---- Requests other than GET ----

void ForwardingNode::Send(const char* verb, const char* method, const char* path, const char* body,
                          Response& response) {
  LogAndPrint(kLogGeneral, "Forwarding %s %s to %s\n", verb, path,
              m_child->GetServerAddress().c_str());
  AgentCall call(method, kRequestTimeoutMs);
  if (body != nullptr) call.SetBody(body);
  call.SetAuthorization(m_child->GetToken());
  char url[kUrlSize];
  Quillmar::String::FormatRaw(url, sizeof(url), "%s%s", m_child->GetServerAddress().c_str(), path);
  const AgentCall::Outcome outcome = call.Send(url);
  if (outcome == AgentCall::Outcome::kSuccess) {
    WriteBody(call.Body(), call.Status(), response);
  } else {
    response.status = FailureStatus(call, outcome);
  }
}

void ForwardingNode::Post(const Request& request, Response& response) {
  Send("POST", "POST", PathOf(request), request.body, response);
}

void ForwardingNode::Put(const Request& request, Response& response) {
  Send("PUT", "PUT", PathOf(request), request.body, response);
}

void ForwardingNode::Patch(const Request& request, Response& response) {
  // The child's resources take no PATCH: it gets the same body as a PUT.
  Send("PATCH", "PUT", PathOf(request), request.body, response);
}

bool ForwardingNode::Delete(const Request* request, Response* response) {
  // A deletion by the Vedev itself (no request) only ends the link.
  if (request != nullptr && response != nullptr) {
    Send("DELETE", "DELETE", PathOf(*request), nullptr, *response);
  }
  UnregisterAll();
  return true;
}

// ---- GET ----

void ForwardingNode::Get(const Request& request, Response& response) {
  bool fresh = false;
  {
    std::lock_guard<std::mutex> lock(m_queryMutex);
    if (!m_queryRunning) {
      if (IsCacheStale()) {
        StartQuery();
      } else {
        fresh = true;
      }
    }
  }
  const char* address = m_child->GetServerAddress().c_str();
  if (!fresh && WaitForQuery(kCacheWaitMs)) {
    LogAndPrint(kLogGeneral, "Forwarding GET %s to %s\n", PathOf(request), address);
  } else {
    LogAndPrint(kLogGeneral, "Timeout from %s%s, using cached response\n", address,
                PathOf(request));
  }
  AnswerFromCache(response);
}

bool ForwardingNode::IsCacheStale() const {
  if (!m_cache || m_cache->status != 200) return true;
  const uint32_t age = Quillmar::Time::TickDelta(m_cache->time, Quillmar::Time::GetMilliseconds());
  return age > kCacheLifetimeMs;
}

void ForwardingNode::StartQuery() {
  // The lock is held across the start, so the thread's end waits until the record is stored.
  Quillmar::Thread::Record* thread = nullptr;
  m_queryRunning = true;
  if (Quillmar::Thread::Create(&ForwardingNode::QueryThread, this, &thread, kQueryThreadName, false,
                               0) == 0) {
    m_queryRunning = false;
    LogAndPrint(kLogErrors, "Failed to create thread for processing the forwarded request");
    return;
  }
  m_queryThread = thread;
}

bool ForwardingNode::WaitForQuery(uint32_t limitMs) {
  // The limit is measured on the core clock, looked at every tenth of it; the end of the query
  // ends the wait at once.
  const uint32_t start = Quillmar::Time::GetMilliseconds();
  const std::chrono::milliseconds step(std::max<uint32_t>(1, limitMs / 10));
  std::unique_lock<std::mutex> lock(m_queryMutex);
  while (m_queryRunning) {
    if (Quillmar::Time::TickDelta(start, Quillmar::Time::GetMilliseconds()) >= limitMs) {
      return false;
    }
    m_queryEnded.wait_for(lock, step);
  }
  return true;
}

void ForwardingNode::AnswerFromCache(Response& response) {
  Scoped<CacheData> cache;
  int32_t failure = kStatusNoAnswer;
  {
    std::unique_lock<std::mutex> lock(m_queryMutex);
    if (!m_cache) m_queryEnded.wait(lock, [this] { return !m_queryRunning; });
    cache = m_cache;
    failure = m_failure;
  }
  if (!cache) {
    response.status = failure;
    return;
  }
  WriteBody(cache->body, cache->status, response);
}

uint32_t ForwardingNode::QueryThread(void* node) {
  static_cast<ForwardingNode*>(node)->RunQuery();
  return 0;
}

void ForwardingNode::RunQuery() {
  Scoped<CacheData> fresh = MakeScoped<CacheData>();
  AgentCall call("GET", kRequestTimeoutMs);
  call.SetAuthorization(m_child->GetToken());
  char url[kUrlSize];
  Quillmar::String::FormatRaw(url, sizeof(url), "%s%s", m_child->GetServerAddress().c_str(),
                              m_path.c_str());
  const AgentCall::Outcome outcome = call.Send(url);

  Quillmar::Thread::Record* thread = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_queryMutex);
    if (outcome == AgentCall::Outcome::kSuccess) {
      fresh->status = call.Status();
      fresh->body = call.TakeBody();
      UpdateCache(std::move(fresh));
    } else {
      m_failure = FailureStatus(call, outcome);
    }
    thread = m_queryThread;
    m_queryThread = nullptr;
    m_queryRunning = false;
    // Under the lock: once it is free the node may be gone.
    m_queryEnded.notify_all();
  }
  Quillmar::Thread::Release(thread);
}

void ForwardingNode::UpdateCache(Scoped<CacheData> fresh) {
  Quillmar::Util::MD5(fresh->digest, fresh->body.data(), fresh->body.size());
  fresh->time = Quillmar::Time::GetMilliseconds();
  if (m_cache && memcmp(m_cache->digest, fresh->digest, sizeof(fresh->digest)) == 0) return;
  m_cache = std::move(fresh);
}

}  // namespace Vedev
