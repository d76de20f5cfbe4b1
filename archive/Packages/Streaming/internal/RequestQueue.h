// The streaming request queue: byte ranges of streamed files that are to be made local in the
// background. Producers (the archive layer's make-local operations) push fetch requests; one
// worker thread, "StreamingProcessThread", serves them in arrival order, one missing run of the
// front request per pass, and signals each request's event when it is whole or a pass failed.
// Requests may share a completion callback that fires when the last of them is gone.
//
// Ownership: requests and completions are counted; the queue holds one reference of each queued
// request. The default queue is one process-wide BasicQueue made on first use; the current
// queue is a process-wide pointer set by streaming start-up.
// Threads: Push, Discard and the producers on any thread; only the worker pops, except Drain
// and Clear. A front request whose pass failed is tried again after a pause that doubles with
// each failure (Drain does not pause).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "archive/Packages/Streaming/StreamedFile.h"
#include "core/System/Lock/Event.h"
#include "core/System/Lock/Mutex.h"
#include "core/System/Thread/Thread.h"

namespace Quillmar::Streaming {

inline constexpr const char* kStreamingProcessThreadName = "StreamingProcessThread";

// A reference-counted notification: OnComplete runs when the last reference is released, and
// the object is then responsible for itself (a subclass that is done deletes itself). The
// success flag is cleared by every request that ends without its range whole.
class CompletionCallback {
 public:
  CompletionCallback() = default;
  virtual ~CompletionCallback() = default;
  CompletionCallback(const CompletionCallback&) = delete;
  CompletionCallback& operator=(const CompletionCallback&) = delete;

  void AddRef() { m_references.fetch_add(1); }
  void Release() {
    if (m_references.fetch_sub(1) == 1) OnComplete();
  }
  bool Succeeded() const { return m_success.load() != 0; }
  void ClearSuccess() { m_success.store(0); }

 protected:
  virtual void OnComplete() = 0;

 private:
  std::atomic<uint8_t> m_success{1};
  std::atomic<int32_t> m_references{0};
};

// The states of a request.
enum RequestStatus : int32_t {
  kRequestComplete = 1,
  kRequestWaiting = 2,
  kRequestGivenUp = 3,
  kRequestFailedStatus = 4,
  kRequestCancelled = 5,
};

// A fetch request: a range of a streamed file, an event signalled when it is finished or a pass
// failed, and the status the waiter reads after the event. Made with no reference (as every
// counted object: its first holder adds one; Push adds the queue's) and a pending count of 1.
struct Request {
  Request(StreamedFile* file, uint64_t offset, uint64_t length, CompletionCallback* completion,
          int32_t priority);
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  void AddRef() { references.fetch_add(1); }
  // Drops a reference; the last destroys the request (a status other than 1 clears the
  // completion's success flag before the completion is released).
  static void Release(Request* request);
  // One completion of the request: cancelled sets status 5; the last owed completion sets
  // status 1 when the range is whole and signals the event. Drops the caller's reference.
  static void Complete(Request* request, bool cancelled);

  StreamedFileRef file;
  uint64_t offset;
  uint64_t length;
  Lock::Event event;
  std::atomic<int32_t> status{kRequestWaiting};
  std::atomic<uint8_t> cancel{0};
  CompletionCallback* completion;
  int32_t priority;
  std::atomic<int32_t> references{0};
  std::atomic<int32_t> pending{1};
  int32_t failedPasses = 0;  // the worker's count of failed passes in a row
};

class IQueue {
 public:
  virtual ~IQueue() = default;
  virtual void Push(Request* request) = 0;
  virtual void Discard(Request* request) = 0;
  virtual void DiscardFailed(Request* request) = 0;
  virtual bool Start(bool paused) = 0;
  virtual void Clear() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual void Drain() = 0;
};

}  // namespace Quillmar::Streaming

namespace Quillmar::Util {

// The state of a running queue: the requests, the paused and stop flags, the wake event (never
// counting beyond one) and the worker thread. The mutex guards the requests.
struct BlockingQueue {
  BlockingQueue();
  ~BlockingQueue();
  BlockingQueue(const BlockingQueue&) = delete;
  BlockingQueue& operator=(const BlockingQueue&) = delete;

  std::deque<Streaming::Request*> requests;  // guarded by mutex
  std::atomic<uint8_t> paused{0};
  std::atomic<uint8_t> stop{0};
  Lock::Event wake;
  Thread::Record* worker = nullptr;  // guarded by the owning queue's mutex
  Lock::RecursiveMutex mutex;
  // Failed passes after which a request nobody cancelled is dropped as failed.
  int32_t maxFailedPasses;
  // After a failed pass the worker leaves the front alone until this monotonic time (in
  // milliseconds; 0: at once); the pause doubles with each failed pass in a row.
  std::atomic<uint64_t> retryAtMs{0};
  uint32_t firstRetryPauseMs;
};

}  // namespace Quillmar::Util

namespace Quillmar::Streaming {

// The queue with its own worker thread. Start makes the state on first use; Clear stops the
// worker and empties the queue, completing every queued request as cancelled (its waiter wakes),
// but keeps the state, so a later Start brings up a new worker.
class BasicQueue final : public IQueue {
 public:
  // The longest single wait of the worker for work, and the default bound of failed passes.
  static constexpr uint32_t kWaitStepMilliseconds = 100;
  static constexpr int32_t kDefaultMaxFailedPasses = 64;
  // The pause before a failed front request is tried again: the first, doubled after each
  // further failed pass, never longer than the last.
  static constexpr uint32_t kFirstRetryPauseMilliseconds = 100;
  static constexpr uint32_t kLongestRetryPauseMilliseconds = 10000;
  static uint32_t RetryPause(int32_t failedPasses, uint32_t firstPause);

  BasicQueue() = default;
  ~BasicQueue() override;

  void Push(Request* request) override;
  void Discard(Request* request) override;
  void DiscardFailed(Request* request) override;
  // Starts the worker when none runs; false (and no state) when the thread cannot be made.
  bool Start(bool paused) override;
  void Clear() override;
  void Pause() override;
  void Resume() override;
  // Serves the queue on the calling thread until it is empty.
  void Drain() override;

  size_t SizeForTesting();
  bool HasWorkerForTesting();
  // Sets the failed-pass bound and the first retry pause (each makes the state when missing).
  void SetMaxFailedPassesForTesting(int32_t passes);
  void SetFirstRetryPauseForTesting(uint32_t milliseconds);

 private:
  static uint32_t Worker(void* state);
  static bool WaitForWork(Util::BlockingQueue* state);
  static void ProcessFront(Util::BlockingQueue* state);

  std::unique_ptr<Util::BlockingQueue> m_state;  // made by the first Start
  Lock::RecursiveMutex m_mutex;                  // guards Start and Clear
};

// The current queue (null while streaming is off) and the default queue.
IQueue* GetCurrentQueue();
void SetCurrentQueue(IQueue* queue);
BasicQueue& DefaultQueue();
// Makes the default queue when needed, starts it not paused and makes it current.
bool StartDefaultQueue();
// Pause, Resume and Drain on the current queue (nothing without one).
void PauseQueue();
void ResumeQueue();
void DrainQueue();

}  // namespace Quillmar::Streaming
