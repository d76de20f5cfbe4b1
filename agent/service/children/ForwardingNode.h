// A path of the parent's resource tree that a registered child Vedev answers: every request
// the router hands to the node goes to the child over HTTP, with the child's token, and the
// child's answer (status and body bytes, not parsed) is the answer.
//
// GET is answered from a cache of the child's last good answer, which a thread "Forward Query"
// refreshes: a GET that finds the cache missing, not 200 or older than kCacheLifetimeMs starts a
// query (at most one runs per node) and waits up to kCacheWaitMs for it, then answers from the
// cache; while a query runs, GETs wait for it the same way. The cache changes only when an
// answer with another body arrives (an answer with the same bytes keeps the cached one, with its
// time). With no cache at all a GET waits for the running query; when that gave nothing either,
// the answer is the child's own status (without a body), or 502 when the child gave no answer
// and 504 when it timed out.
//
// POST, PUT, PATCH (sent to the child as PUT) and DELETE go to the child at once, on the calling
// worker, for at most kRequestTimeoutMs. The child's 2xx answer comes back with its body; another
// status comes back as it is, without a body; no answer gives 502, a time-out 504. A forwarded
// DELETE also ends the forward link: the node leaves the database.
//
// The node is registered without the persistent flag and stores nothing, so agent.db never
// holds it. Waits and ages are measured on the core's monotonic clock (tests install the
// platform's fake clock).
//
// Ownership and threads: held in the database like any node; the verbs run on several workers
// at once. One mutex guards the query state (the running query and the cache); the child record
// and the path never change. The destructor waits for a running query to end (at most the
// request time-out).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "agent/service/base/Scoped.h"
#include "agent/service/children/SpawnedAgent.h"
#include "agent/service/resources/UriNode.h"
#include "core/System/Lock/RefCounted.h"

namespace Quillmar::Thread {
struct Record;
}

namespace Vedev {

// One GET answer of a child.
class CacheData : public Quillmar::Lock::RefCounted {
 public:
  uint32_t time = 0;  // core milliseconds when it arrived
  int32_t status = 404;
  std::string body;
  uint8_t digest[16] = {};  // MD5 of the body
};

class ForwardingNode : public UriNode {
 public:
  static constexpr uint32_t kRequestTimeoutMs = 2000;
  static constexpr uint32_t kCacheWaitMs = 100;
  static constexpr uint32_t kCacheLifetimeMs = 250;
  // The URL of a forwarded request is cut to this many bytes with its terminator.
  static constexpr size_t kUrlSize = 1024;
  static constexpr const char* kQueryThreadName = "Forward Query";
  // The answers of a request the child did not answer.
  static constexpr int32_t kStatusNoAnswer = 502;
  static constexpr int32_t kStatusTimedOut = 504;

  ForwardingNode(const Uri& key, Scoped<SpawnedAgent> child);
  ~ForwardingNode() override;

  void Get(const Request& request, Response& response) override;
  void Patch(const Request& request, Response& response) override;
  void Put(const Request& request, Response& response) override;
  void Post(const Request& request, Response& response) override;
  bool Delete(const Request* request, Response* response) override;
  void WriteJson(json::Object& object) override {}

  // True when the node forwards to that very record.
  bool ForwardsTo(const SpawnedAgent* child) const { return m_child.Get() == child; }
  const Scoped<SpawnedAgent>& Child() const { return m_child; }

 private:
  // Forwards a request other than GET and writes the child's answer.
  void Send(const char* verb, const char* method, const char* path, const char* body,
            Response& response);
  // Lock held.
  bool IsCacheStale() const;
  void StartQuery();
  void UpdateCache(Scoped<CacheData> fresh);
  // Waits while a query runs, at most `limitMs`; true when none runs any more.
  bool WaitForQuery(uint32_t limitMs);
  void AnswerFromCache(Response& response);
  static uint32_t QueryThread(void* node);
  void RunQuery();

  const std::string m_path;
  const Scoped<SpawnedAgent> m_child;

  std::mutex m_queryMutex;
  std::condition_variable m_queryEnded;
  bool m_queryRunning = false;                        // guarded by m_queryMutex
  Quillmar::Thread::Record* m_queryThread = nullptr;  // guarded by m_queryMutex
  Scoped<CacheData> m_cache;                          // guarded by m_queryMutex
  // The answer of the last query that failed; guarded by m_queryMutex.
  int32_t m_failure = kStatusNoAnswer;
};

}  // namespace Vedev
