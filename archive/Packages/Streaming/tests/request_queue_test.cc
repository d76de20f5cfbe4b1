// The request queue: order, pausing, failing and cancelled requests, Clear and restart, shared
// completions, and the default queue.
#include <atomic>
#include <thread>

#include "archive/Packages/Streaming/internal/RequestQueue.h"
#include "archive/Packages/Streaming/tests/StreamedFileTestSupport.h"

namespace Quillmar::Streaming::Testing {
namespace {

constexpr uint32_t kLongWait = 60000;  // a bound that only a hung test reaches

// Counts OnComplete calls and the success flag at that moment; never deletes itself.
class CountingCompletion final : public CompletionCallback {
 public:
  std::atomic<int> calls{0};
  std::atomic<bool> success{false};

 protected:
  // The flag is stored before the count, so a thread that sees the new count also sees the outcome
  // that belongs to it. Both are atomic because a worker thread may be the one that gets here.
  void OnComplete() override {
    success.store(Succeeded());
    calls.fetch_add(1);
  }
};

class RequestQueueTest : public StreamedFileTest {
 protected:
  // Clear comes first: it ends the worker and makes the queue let go of its requests. After that
  // the references kept by NewRequest are released, and only then does the base fixture take down
  // what the files stand on.
  void TearDown() override {
    m_queue.Clear();
    for (Request* request : m_requests) Request::Release(request);
    StreamedFileTest::TearDown();
  }
  // A request we keep one reference of (released at TearDown).
  Request* NewRequest(StreamedFile* file, uint64_t offset, uint64_t length,
                      CompletionCallback* completion = nullptr) {
    m_requests.push_back(new Request(file, offset, length, completion, 0));
    // The extra reference keeps the request alive after the queue has let go of it, so a test can
    // still read its status and event.
    m_requests.back()->AddRef();
    return m_requests.back();
  }
  // The wait returns the event that fired, so a timeout shows as a different result. With 0 ms it
  // only asks whether the event is already set.
  static bool Signalled(Request* request, uint32_t ms = kLongWait) {
    return Lock::EventWaitTimeout(ms, &request->event) == &request->event;
  }

  BasicQueue m_queue;
  std::vector<Request*> m_requests;
};

TEST_F(RequestQueueTest, RequestsAreServedInArrivalOrderOnceResumed) {
  // Starting paused lets all three requests queue up before the first is served. The ids 3, 1, 2
  // are in neither rising nor falling order, so serving by id would be noticed below.
  ASSERT_TRUE(m_queue.Start(/*paused=*/true));
  std::vector<StreamedFileRef> files;
  std::vector<Request*> requests;
  for (int32_t id : {3, 1, 2}) {
    files.push_back(MakeFile(id, 2 * C));
    requests.push_back(NewRequest(files.back().Get(), 0, 2 * C));
    m_queue.Push(requests.back());
  }
  // Paused: nothing is served (a short look, not a wait for an outcome).
  EXPECT_FALSE(Signalled(requests[0], 20));
  EXPECT_EQ(m_queue.SizeForTesting(), 3u);
  m_queue.Resume();
  for (Request* request : requests) {
    ASSERT_TRUE(Signalled(request));
    EXPECT_EQ(request->status.load(), kRequestComplete);
  }
  std::vector<int32_t> order;
  for (const Fetch& fetch : FakeRemote::Get().Take()) order.push_back(fetch.fileId);
  EXPECT_EQ(order, (std::vector<int32_t>{3, 1, 2}));
  EXPECT_EQ(m_queue.SizeForTesting(), 0u);
}

TEST_F(RequestQueueTest, LocalRangeCompletesOnTheFirstPassWithoutTransfer) {
  StreamedFileRef file = MakeFile(1, 3 * C);
  MakeLocal(file.Get(), 1, 0, 3 * C);
  // The range is the middle third of a file that is wholly local, so no byte of it has to be
  // fetched.
  Request* request = NewRequest(file.Get(), C, C);
  m_queue.Push(request);
  m_queue.Drain();  // no worker: served on this thread
  ASSERT_TRUE(Signalled(request, 0));
  EXPECT_EQ(request->status.load(), kRequestComplete);
  EXPECT_TRUE(FakeRemote::Get().Take().empty());
}

TEST_F(RequestQueueTest, FailingFrontHoldsBackTheQueueUntilItsWaiterCancelsIt) {
  StreamedFileRef failing = MakeFile(1, 2 * C);
  StreamedFileRef good = MakeFile(2, 2 * C);
  FakeRemote::Get().failingFile.store(1);
  m_queue.SetMaxFailedPassesForTesting(1 << 30);  // only the waiter ends it
  // A pause of 1 ms before the first retry keeps the four failing rounds below short, even though
  // the pause doubles each time.
  m_queue.SetFirstRetryPauseForTesting(1);
  Request* front = NewRequest(failing.Get(), 0, C);
  Request* behind = NewRequest(good.Get(), 0, C);
  m_queue.Push(front);
  m_queue.Push(behind);
  ASSERT_TRUE(m_queue.Start(false));
  // Each failed pass signals its waiter with status 4.
  for (int round = 0; round < 4; ++round) {
    ASSERT_TRUE(Signalled(front));
    EXPECT_EQ(front->status.load(), kRequestFailedStatus);
  }
  // After four failures of the front the second request has not been touched: a failing request
  // keeps its place and is not passed over.
  EXPECT_EQ(behind->status.load(), kRequestWaiting);
  // The waiter gives up by setting this flag. The worker then drops the front and reaches the
  // request behind it, whose file can be fetched.
  front->cancel.store(1);
  ASSERT_TRUE(Signalled(behind));
  EXPECT_EQ(behind->status.load(), kRequestComplete);
  EXPECT_TRUE(good->IsRangePresent(0, C));
}

TEST_F(RequestQueueTest, FailingFrontIsTriedAgainAfterAPauseThatDoubles) {
  // The pause is the first one doubled for each further failure: the third is 100 * 2 * 2 = 400.
  // The fortieth would be 100 * 2^39, far beyond 32 bits, so it is held at the longest pause.
  EXPECT_EQ(BasicQueue::RetryPause(1, 100), 100u);
  EXPECT_EQ(BasicQueue::RetryPause(3, 100), 400u);
  EXPECT_EQ(BasicQueue::RetryPause(40, 100), BasicQueue::kLongestRetryPauseMilliseconds);
  StreamedFileRef failing = MakeFile(1, 2 * C);
  FakeRemote::Get().failingFile.store(1);
  m_queue.SetMaxFailedPassesForTesting(1 << 30);
  m_queue.SetFirstRetryPauseForTesting(50);  // then 100 ms before the third try
  Request* front = NewRequest(failing.Get(), 0, C);
  m_queue.Push(front);
  ASSERT_TRUE(m_queue.Start(false));
  ASSERT_TRUE(Signalled(front));
  m_queue.Resume();  // a wake-up does not end the pause
  ASSERT_TRUE(Signalled(front));
  // The first try runs at once and the second after 50 ms. A third would need another 100 ms, so a
  // larger number here means that the Resume above cut the pause short.
  EXPECT_EQ(FakeRemote::Get().Take().size(), 2u) << "one try per pause, not a try per pass";
  front->cancel.store(1);  // leaves at once, inside its next pause
  m_queue.Resume();
  // The worker removes the request on its own thread and nothing signals that it is gone, so the
  // size is polled. The count of rounds bounds the loop if the request never leaves.
  for (int i = 0; i < 1000000 && m_queue.SizeForTesting() != 0; ++i) std::this_thread::yield();
  EXPECT_EQ(m_queue.SizeForTesting(), 0u);
}

TEST_F(RequestQueueTest, FailingRequestNobodyCancelsLeavesAfterTheBound) {
  StreamedFileRef failing = MakeFile(1, 2 * C);
  StreamedFileRef good = MakeFile(2, 2 * C);
  FakeRemote::Get().failingFile.store(1);
  // With a bound of 3 the front fails three times and leaves with the failed status, after which
  // the request behind it is served. Drain does all of this on the calling thread, so the counts
  // are final when it returns.
  m_queue.SetMaxFailedPassesForTesting(3);
  Request* front = NewRequest(failing.Get(), 0, C);
  Request* behind = NewRequest(good.Get(), 0, C);
  m_queue.Push(front);
  m_queue.Push(behind);
  m_queue.Drain();
  EXPECT_EQ(front->status.load(), kRequestFailedStatus);
  EXPECT_EQ(behind->status.load(), kRequestComplete);
  size_t tries = 0;
  // The comparison adds 1 for each fetch of the failing file and 0 for those of the other.
  for (const Fetch& fetch : FakeRemote::Get().Take()) tries += fetch.fileId == 1;
  EXPECT_EQ(tries, 3u);
}

TEST_F(RequestQueueTest, ClearCancelsQueuedRequestsWakingTheirWaitersAndStartBringsUpANewWorker) {
  StreamedFileRef file = MakeFile(1, 2 * C);
  CountingCompletion completion;
  ASSERT_TRUE(m_queue.Start(/*paused=*/true));
  EXPECT_TRUE(m_queue.HasWorkerForTesting());
  auto* a = new Request(file.Get(), 0, C, &completion, 0);
  auto* b = new Request(file.Get(), C, C, &completion, 0);
  Request* waited = NewRequest(file.Get(), 0, 2 * C);  // a waiter holds this one
  m_queue.Push(a);  // the queue holds the only references
  m_queue.Push(b);
  m_queue.Push(waited);
  // Each request holds a reference to its file: three requests and the local variable make 4.
  // After Clear only the variable and the request still held by the test are left, hence 2.
  EXPECT_EQ(file->RefCount(), 4);
  m_queue.Clear();
  // The wait is 0 ms because Clear itself has to signal the cancelled request before it returns;
  // no worker is left to do so later.
  ASSERT_TRUE(Signalled(waited, 0));
  EXPECT_EQ(waited->status.load(), kRequestCancelled);
  EXPECT_FALSE(m_queue.HasWorkerForTesting());
  EXPECT_EQ(m_queue.SizeForTesting(), 0u);
  EXPECT_EQ(file->RefCount(), 2);
  // Requests a and b share the completion, so the end of both gives one call, and as they were
  // cancelled it reports no success.
  EXPECT_EQ(completion.calls.load(), 1);
  EXPECT_FALSE(completion.success.load());
  EXPECT_TRUE(FakeRemote::Get().Take().empty());

  ASSERT_TRUE(m_queue.Start(false));
  EXPECT_TRUE(m_queue.HasWorkerForTesting());
  Request* c = NewRequest(file.Get(), 0, 2 * C);
  m_queue.Push(c);
  ASSERT_TRUE(Signalled(c));
  EXPECT_EQ(c->status.load(), kRequestComplete);
}

// The completion is tied to the life of the requests, not to the moment they are served. It fires
// when the last request sharing it is destroyed, and one cancelled request is enough to make the
// joint outcome a failure.
TEST_F(RequestQueueTest, SharedCompletionFiresOnceAfterBothRequestsAndReportsBothOutcomes) {
  struct Case {
    const char* what;
    bool secondFails;
    bool success;
  } cases[] = {{"both whole", false, true}, {"one cancelled", true, false}};
  int32_t id = 1;
  for (const Case& c : cases) {
    StreamedFileRef file = MakeFile(id++, 2 * C);
    CountingCompletion completion;
    auto* first = new Request(file.Get(), 0, C, &completion, 0);
    auto* second = new Request(file.Get(), C, C, &completion, 0);
    first->AddRef();  // ours
    second->AddRef();
    m_queue.Push(first);
    m_queue.Push(second);
    // The flag is set before Drain runs, so the second request is already cancelled when its turn
    // comes.
    if (c.secondFails) second->cancel.store(1);
    m_queue.Drain();
    EXPECT_EQ(completion.calls.load(), 0) << c.what;  // we still hold both
    Request::Release(first);
    EXPECT_EQ(completion.calls.load(), 0) << c.what;
    Request::Release(second);
    EXPECT_EQ(completion.calls.load(), 1) << c.what;
    EXPECT_EQ(completion.success.load(), c.success) << c.what;
  }
}

// Discard leaves a request alone while somebody holds it, and its completion then waits for the
// last Release. A request that nobody holds is destroyed on the spot, which fires its completion
// inside the call.
TEST_F(RequestQueueTest, DiscardDestroysOnlyUnheldRequests) {
  StreamedFileRef file = MakeFile(1, C);
  CountingCompletion heldDone;
  CountingCompletion unheldDone;
  auto* held = new Request(file.Get(), 0, C, &heldDone, 0);
  held->AddRef();
  m_queue.Discard(held);
  EXPECT_EQ(held->references.load(), 1);
  EXPECT_EQ(heldDone.calls.load(), 0);
  Request::Release(held);
  EXPECT_EQ(heldDone.calls.load(), 1);
  auto* unheld = new Request(file.Get(), 0, C, &unheldDone, 0);
  m_queue.DiscardFailed(unheld);  // nobody holds it: destroyed, never whole, no success
  EXPECT_EQ(unheldDone.calls.load(), 1);
  EXPECT_FALSE(unheldDone.success.load());
  // Both requests have given back their reference to the file, so only the local variable is left.
  EXPECT_EQ(file->RefCount(), 1);
}

TEST_F(RequestQueueTest, DefaultQueueBecomesCurrentAndServesRequests) {
  ASSERT_TRUE(StartDefaultQueue());
  EXPECT_EQ(GetCurrentQueue(), &DefaultQueue());
  StreamedFileRef file = MakeFile(1, 2 * C);
  Request* request = NewRequest(file.Get(), 100, C);
  PauseQueue();
  GetCurrentQueue()->Push(request);
  ResumeQueue();
  ASSERT_TRUE(Signalled(request));
  EXPECT_EQ(request->status.load(), kRequestComplete);
  // The default queue outlives this test. It is taken out of use as the current queue first and
  // then cleared, so its worker does not run on into later tests.
  SetCurrentQueue(nullptr);
  DefaultQueue().Clear();
  EXPECT_FALSE(DefaultQueue().HasWorkerForTesting());
}

}  // namespace
}  // namespace Quillmar::Streaming::Testing
