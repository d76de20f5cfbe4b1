/*
 * Queues reads of streamed files and works them off in order on one worker thread, or on the
 * caller's thread through Drain. Push adds a request, WaitForWork holds the worker until the front
 * is due, and ProcessFront gives it one pass and then removes it, leaves it for more, or sets a
 * time for the next try. The worker and the queue's methods share one state object with its own
 * mutex and wake event; where both mutexes are needed, the queue's is taken first. The end of the
 * file keeps the process-wide current queue.
 */
#include "archive/Packages/Streaming/internal/RequestQueue.h"

#include <algorithm>

#include "core/System/Time/Time.h"

namespace Quillmar::Streaming {

// ---- Requests ----

Request::Request(StreamedFile* streamedFile, uint64_t offsetIn, uint64_t lengthIn,
                 CompletionCallback* completionIn, int32_t priorityIn)
    : file(streamedFile),
      offset(offsetIn),
      length(lengthIn),
      completion(completionIn),
      priority(priorityIn) {
  Lock::EventCreate(&event);
  if (completion != nullptr) completion->AddRef();
}

// A request that ends in another state than complete clears the callback's success before letting
// it go, so dropped work does not pass for loaded data.
Request::~Request() {
  if (completion != nullptr) {
    if (status.load() != kRequestComplete) completion->ClearSuccess();
    completion->Release();
  }
  Lock::EventDestroy(&event);
}

void Request::Release(Request* request) {
  // fetch_sub answers the count before the subtraction, so 1 means this was the last reference.
  if (request != nullptr && request->references.fetch_sub(1) == 1) delete request;
}

// Uses up one reference of the caller. The outcome rests on whether the range is present once
// pending reaches zero, so a cancelled or failed request whose data is there anyway ends as
// complete.
void Request::Complete(Request* request, bool cancelled) {
  if (cancelled) request->status.store(kRequestCancelled);
  if (request->pending.fetch_sub(1) == 1) {
    if (request->file && request->file->IsRangePresent(static_cast<int64_t>(request->offset),
                                                       static_cast<int64_t>(request->length)))
      request->status.store(kRequestComplete);
    // Must come before Release, which may delete the request together with its event.
    Lock::EventSet(&request->event);
  }
  Release(request);
}

}  // namespace Quillmar::Streaming

namespace Quillmar::Util {

BlockingQueue::BlockingQueue()
    : maxFailedPasses(Streaming::BasicQueue::kDefaultMaxFailedPasses),
      firstRetryPauseMs(Streaming::BasicQueue::kFirstRetryPauseMilliseconds) {
  Lock::EventCreate(&wake);
}

BlockingQueue::~BlockingQueue() {
  Lock::EventDestroy(&wake);
}

}  // namespace Quillmar::Util

namespace Quillmar::Streaming {

namespace {

// A monotonic clock, so setting the system time neither shortens nor stretches a retry pause.
uint64_t NowMs() {
  return Time::GetMonotonicNanoseconds2() / 1000000;
}

// Pops the front when it is still `request` (Drain may run beside the worker); the next front is
// tried at once.
bool PopFront(Util::BlockingQueue* state, Request* request) {
  Lock::ScopedRecursiveLock lock(state->mutex);
  if (state->requests.empty() || state->requests.front() != request) return false;
  state->requests.pop_front();
  state->retryAtMs.store(0);
  return true;
}

}  // namespace

BasicQueue::~BasicQueue() {
  // Joins the worker first, as it works on a plain pointer to the state freed next.
  Clear();
  m_state.reset();
}

void BasicQueue::Push(Request* request) {
  Lock::ScopedRecursiveLock guard(m_mutex);
  if (!m_state) m_state = std::make_unique<Util::BlockingQueue>();
  // The queue's own reference, taken before the worker can see the request. It ends in Release or
  // Complete when the request leaves.
  request->AddRef();
  {
    Lock::ScopedRecursiveLock lock(m_state->mutex);
    m_state->requests.push_back(request);
  }
  // While paused the worker is left asleep; Resume sends the signal. Without a worker the request
  // waits for Start or Drain.
  if (m_state->paused.load() == 0) Lock::EventSet(&m_state->wake);
}

// Taking and dropping a reference deletes a request that nobody holds and leaves a held one as it
// was.
void BasicQueue::Discard(Request* request) {
  request->AddRef();
  Request::Release(request);
}

void BasicQueue::DiscardFailed(Request* request) {
  Discard(request);
}

// With a worker already running this just sets the pause flag. One that has ended is joined and
// released before a new one is made.
bool BasicQueue::Start(bool paused) {
  Lock::ScopedRecursiveLock guard(m_mutex);
  if (!m_state) m_state = std::make_unique<Util::BlockingQueue>();
  Util::BlockingQueue* state = m_state.get();
  if (state->worker == nullptr || !Thread::IsRunning(state->worker)) {
    if (state->worker != nullptr) {
      Thread::Join(state->worker);
      Thread::Release(state->worker);
      state->worker = nullptr;
    }
    // Clear leaves the flag at 1, and a new worker would end at once. The pause flag too is set
    // before the thread starts, so a queue started paused does not process its front.
    state->stop.store(0);
    state->paused.store(paused ? 1 : 0);
    if (Thread::Create(&Worker, state, &state->worker, kStreamingProcessThreadName, false, 0) !=
        1) {
      state->worker = nullptr;
      m_state.reset();
      return false;
    }
  }
  state->paused.store(paused ? 1 : 0);
  if (!paused) Lock::EventSet(&state->wake);
  return true;
}

void BasicQueue::Clear() {
  Lock::ScopedRecursiveLock guard(m_mutex);
  if (!m_state) return;
  Util::BlockingQueue* state = m_state.get();
  // Set before the signal: a worker woken with the flag still 0 would go back to sleep. A pass
  // that is under way is finished before the join returns.
  state->stop.store(1);
  Lock::EventSet(&state->wake);  // the worker need not wait out its time-out
  if (state->worker != nullptr) {
    Thread::Join(state->worker);
    Thread::Release(state->worker);
    state->worker = nullptr;
  }
  std::deque<Request*> dropped;
  {
    Lock::ScopedRecursiveLock lock(state->mutex);
    // Taken out under the lock but completed outside it, so callbacks and deletions do not run
    // while the list is locked.
    dropped.swap(state->requests);
    state->retryAtMs.store(0);
  }
  // Completed as cancelled: every waiter wakes at once instead of waiting out its rounds.
  for (Request* request : dropped) Request::Complete(request, true);
}

// A pass already begun goes on; the worker sees the flag in its next WaitForWork.
void BasicQueue::Pause() {
  Lock::ScopedRecursiveLock guard(m_mutex);
  if (m_state) m_state->paused.store(1);
}

void BasicQueue::Resume() {
  Lock::ScopedRecursiveLock guard(m_mutex);
  if (!m_state) return;
  m_state->paused.store(0);
  Lock::EventSet(&m_state->wake);
}

// Works on the calling thread and heeds neither the pause flag nor the retry time, so a front that
// keeps failing is tried again without delay until its bound removes it.
void BasicQueue::Drain() {
  Util::BlockingQueue* state = nullptr;
  {
    Lock::ScopedRecursiveLock guard(m_mutex);
    state = m_state.get();
  }
  if (state == nullptr) return;
  for (;;) {
    {
      Lock::ScopedRecursiveLock lock(state->mutex);
      if (state->requests.empty()) return;
    }
    ProcessFront(state);
  }
}

uint32_t BasicQueue::Worker(void* argument) {
  auto* state = static_cast<Util::BlockingQueue*>(argument);
  while (state->stop.load() == 0) {
    if (WaitForWork(state)) ProcessFront(state);
  }
  return 0;
}

bool BasicQueue::WaitForWork(Util::BlockingQueue* state) {
  auto hasWork = [state] {
    Lock::ScopedRecursiveLock lock(state->mutex);
    return !state->requests.empty();
  };
  // Work that may be done now: not paused, and not inside a failed front's pause.
  auto frontCancelled = [state] {
    Lock::ScopedRecursiveLock lock(state->mutex);
    return !state->requests.empty() && state->requests.front()->cancel.load() != 0;
  };
  // Also sets how long to sleep when nothing is due: the time left until the retry, at most one
  // wait step. The cap makes the worker look at the flags again even without a signal.
  auto due = [state, &hasWork, &frontCancelled](uint32_t* wait) {
    *wait = kWaitStepMilliseconds;
    if (state->paused.load() != 0 || !hasWork()) return false;
    const uint64_t at = state->retryAtMs.load();
    if (at != 0 && frontCancelled()) return true;  // a front its waiter gave up leaves at once
    const uint64_t now = NowMs();
    if (at <= now) return true;
    *wait = static_cast<uint32_t>(std::min<uint64_t>(at - now, kWaitStepMilliseconds));
    return false;
  };
  uint32_t wait = 0;
  while (state->stop.load() == 0) {
    if (due(&wait)) return true;
    Lock::EventWaitTimeout(wait, &state->wake);
  }
  return false;
}

// Doubles with each failed pass: a first pause of 100 gives 100, 200 and 400 for passes 1, 2 and
// 3, up to the longest pause. The 64-bit value keeps the last doubling from wrapping before it is
// cut.
uint32_t BasicQueue::RetryPause(int32_t failedPasses, uint32_t firstPause) {
  uint64_t pause = firstPause;
  for (int32_t i = 1; i < failedPasses && pause < kLongestRetryPauseMilliseconds; ++i) pause *= 2;
  return static_cast<uint32_t>(std::min<uint64_t>(pause, kLongestRetryPauseMilliseconds));
}

void BasicQueue::ProcessFront(Util::BlockingQueue* state) {
  Request* request = nullptr;
  {
    Lock::ScopedRecursiveLock lock(state->mutex);
    if (state->requests.empty()) return;
    request = state->requests.front();
  }
  if (request->cancel.load() != 0) {
    // The waiter has given up, so the reference is dropped without setting a status or the event.
    if (PopFront(state, request)) Request::Release(request);
    return;
  }
  const int32_t step =
      request->file ? request->file->ProcessRequest(*request) : int32_t{kRequestFailed};
  if (step == kRequestDone) {
    if (PopFront(state, request)) Request::Complete(request, false);
    return;
  }
  if (step == kRequestMore) {
    // Progress clears the count, so the bound applies to failures in a row. The request stays at
    // the front for its next pass.
    request->failedPasses = 0;
    return;
  }
  // Waiters learn of the failure now, although the request may stay queued and still succeed
  // later.
  request->status.store(kRequestFailedStatus);
  Lock::EventSet(&request->event);
  // A request nobody gives up on would hold back the queue for ever: after the bound it
  // leaves as failed. Until then it is tried again after a pause, not at once.
  if (++request->failedPasses >= state->maxFailedPasses && PopFront(state, request)) {
    // Not marked as cancelled: the failed status stays unless the range turns out to be present.
    Request::Complete(request, false);
    return;
  }
  state->retryAtMs.store(NowMs() + RetryPause(request->failedPasses, state->firstRetryPauseMs));
}

size_t BasicQueue::SizeForTesting() {
  Lock::ScopedRecursiveLock guard(m_mutex);
  if (!m_state) return 0;
  Lock::ScopedRecursiveLock lock(m_state->mutex);
  return m_state->requests.size();
}

bool BasicQueue::HasWorkerForTesting() {
  Lock::ScopedRecursiveLock guard(m_mutex);
  return m_state && m_state->worker != nullptr && Thread::IsRunning(m_state->worker);
}

void BasicQueue::SetMaxFailedPassesForTesting(int32_t passes) {
  Lock::ScopedRecursiveLock guard(m_mutex);
  // Makes the state if needed, so a bound set before Start applies to the worker started later.
  if (!m_state) m_state = std::make_unique<Util::BlockingQueue>();
  m_state->maxFailedPasses = passes;
}

void BasicQueue::SetFirstRetryPauseForTesting(uint32_t milliseconds) {
  Lock::ScopedRecursiveLock guard(m_mutex);
  if (!m_state) m_state = std::make_unique<Util::BlockingQueue>();
  m_state->firstRetryPauseMs = milliseconds;
}

// ---- The current and default queues ----

namespace {
// A plain pointer without ownership: whoever sets a queue must keep it alive while it is current.
std::atomic<IQueue*> g_currentQueue{nullptr};
}  // namespace

IQueue* GetCurrentQueue() {
  return g_currentQueue.load();
}

void SetCurrentQueue(IQueue* queue) {
  g_currentQueue.store(queue);
}

BasicQueue& DefaultQueue() {
  static BasicQueue queue;
  return queue;
}

bool StartDefaultQueue() {
  BasicQueue& queue = DefaultQueue();
  // The queue becomes current after its worker runs; a failed start leaves the former one in
  // place.
  if (!queue.Start(false)) return false;
  SetCurrentQueue(&queue);
  return true;
}

void PauseQueue() {
  // Read once into a local, so a change of the current queue between test and call does no harm.
  // Without a current queue nothing happens.
  if (IQueue* queue = GetCurrentQueue()) queue->Pause();
}

void ResumeQueue() {
  if (IQueue* queue = GetCurrentQueue()) queue->Resume();
}

void DrainQueue() {
  if (IQueue* queue = GetCurrentQueue()) queue->Drain();
}

}  // namespace Quillmar::Streaming
