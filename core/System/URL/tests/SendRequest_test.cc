// The HTTP client against a cpp-httplib server on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/System/Net/testing/RefusingPort.h"
#include "core/System/Time/Time.h"
#include "core/System/URL/URL.h"
#include "core/System/URL/tests/FixtureServer.h"
#include "core/System/URL/tests/RecordingCallback.h"
#include "platform/MonotonicClock.h"

namespace Quillmar::URL {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Testing::FixtureServer;
using Testing::PatternBytes;
using Testing::RecordingCallback;

// Waits (a bounded time) until the server has seen `count` requests arrive.
bool WaitForArrival(FixtureServer& server, size_t count) {
  // Up to 2000 sleeps of at least a millisecond each, so the wait gives up after two seconds or a
  // little more.
  for (int i = 0; i < 2000 && server.Arrived() < count; ++i) usleep(1000);
  // The count is read once more, so that a request arriving during the last sleep still counts.
  return server.Arrived() >= count;
}

// gtest builds a new fixture object for each test, so the counts and the last seen request of
// m_server start afresh. The server also outlives the callbacks a test declares in its body.
class SendRequestTest : public ::testing::Test {
 protected:
  // Runs an asynchronous request to completion; answers its result.
  int32_t Run(const std::string& url, RecordingCallback& callback) {
    // A result of -1 says that SendRequest refused to start, while -100 from Wait says that it
    // started but did not finish in time. This fits asynchronous requests only: a synchronous one
    // also answers false when it ran and failed.
    if (!SendRequest(url.c_str(), &callback)) return -1;
    return callback.Wait();
  }

  // Tests that need a second host declare another FixtureServer of their own.
  FixtureServer m_server;
};

// A request that cannot be made is turned down by the return value alone, with no notification. A
// caller that gets false here must not wait for OnFinished.
TEST_F(SendRequestTest, RefusesAtOnceWithoutAnyCall) {
  struct Case {
    const char* name;
    std::string url;
    int64_t first, last;
  };
  // A range of (-1, -1) means that no range is asked for, so the last two cases fail by their URL
  // alone. With first at 0, a last of -1 is not read as an open end but as a range that runs
  // backwards.
  const Case cases[] = {
      {"first after last", m_server.URL("/data/10"), 100, 99},
      {"(0, -1) is first after last too", m_server.URL("/data/10"), 0, -1},
      {"no scheme", "not a url", -1, -1},
      {"empty", "", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both modes are tried because a synchronous request that ran would at least record "done";
    // the empty event list rules out that call too.
    for (bool synchronous : {false, true}) {
      RecordingCallback callback;
      callback.synchronous = synchronous;
      callback.rangeFirst = c.first;
      callback.rangeLast = c.last;
      EXPECT_FALSE(SendRequest(c.url.c_str(), &callback));
      EXPECT_TRUE(callback.Events().empty());
    }
  }
  EXPECT_FALSE(SendRequest(nullptr, nullptr));
  // Checked after all the cases, so not one of them may have reached the server, whatever it
  // answered.
  EXPECT_EQ(m_server.Count(), 0u);
}

// An answer such as 304 or 404 is still a complete exchange: the callback gets the status and then
// the result, but neither "ok" nor a length nor data.
TEST_F(SendRequestTest, StatusesOutsideTwoHundredEndWithTheirResult) {
  struct Case {
    int status;
    int32_t result;
  };
  // Only some statuses have a result of their own. 401 and 500 share kResultFailure, so a caller
  // that must tell them apart has to look at OnStatus.
  const Case cases[] = {{304, kResultNotModified}, {404, kResultNotFound}, {403, kResultForbidden},
                        {400, kResultBadRequest},  {500, kResultFailure},  {401, kResultFailure}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    RecordingCallback callback;
    EXPECT_EQ(Run(m_server.URL("/status/" + std::to_string(c.status)), callback), c.result);
    EXPECT_THAT(callback.Events(), ElementsAre("status " + std::to_string(c.status),
                                               "finished " + std::to_string(c.result)));
    // Data blocks leave no entry in the events, so their absence needs its own check.
    EXPECT_EQ(callback.Blocks(), 0);
  }
}

TEST_F(SendRequestTest, SuccessHandsOverHeadersThenDataInOrder) {
  RecordingCallback callback;
  EXPECT_EQ(Run(m_server.URL("/lastmod"), callback), kResultSuccess);
  // The headers come in the answer's order, which the server chooses.
  std::vector<std::string> events = callback.Events();
  // An assertion that stops the test, because the lines below index up to events[4].
  ASSERT_EQ(events.size(), 5u);
  EXPECT_THAT(std::vector<std::string>(events.begin(), events.begin() + 2),
              ElementsAre("status 200", "ok"));
  EXPECT_THAT(
      std::vector<std::string>(events.begin() + 2, events.begin() + 4),
      ::testing::UnorderedElementsAre("last-modified Tue, 15 Nov 1994 12:45:26 GMT", "length 10"));
  EXPECT_EQ(events[4], "finished 0");
  EXPECT_EQ(callback.Data(), "0123456789");

  // A chunked answer carries no Content-Length, so no "length" event may appear between "ok" and
  // the finish, though 30 bytes arrive.
  RecordingCallback chunked;
  EXPECT_EQ(Run(m_server.URL("/chunked"), chunked), kResultSuccess);
  EXPECT_THAT(chunked.Events(), ElementsAre("status 200", "ok", "finished 0"));
  EXPECT_EQ(chunked.Data(), "012345678901234567890123456789");
}

// 5368709120 is 5 times 2^30 and so above 2^32. Kept in 32 bits it would come out as 1073741824,
// and the expected event would not match.
TEST_F(SendRequestTest, ContentLengthBeyondThirtyTwoBits) {
  RecordingCallback callback;
  // HEAD gets the headers without the body, so the large length can be tested without sending that
  // many bytes.
  callback.wantsBody = false;  // HEAD
  EXPECT_EQ(Run(m_server.URL("/huge"), callback), kResultSuccess);
  EXPECT_THAT(callback.Events(),
              ElementsAre("status 200", "ok", "length 5368709120", "finished 0"));
  EXPECT_EQ(m_server.Last().method, "HEAD");
}

// Both ends of a range are inclusive: 1000 to 1999 is 1000 bytes, which is why the length event
// and the count given to PatternBytes are 1000 and not 999.
TEST_F(SendRequestTest, RangeAsksForThoseBytesAndGets206) {
  RecordingCallback callback;
  callback.rangeFirst = 1000;
  callback.rangeLast = 1999;
  EXPECT_EQ(Run(m_server.URL("/data/100000"), callback), kResultSuccess);
  EXPECT_THAT(callback.Events(), ElementsAre("status 206", "ok", "length 1000", "finished 0"));
  EXPECT_EQ(callback.Data(), PatternBytes(1000, 1000));
  EXPECT_EQ(m_server.Last().Header("Range"), "bytes=1000-1999");

  // With the range left at (-1, -1) no Range header goes out at all and the status is not
  // restricted to 206.
  RecordingCallback whole;
  EXPECT_EQ(Run(m_server.URL("/data/5000"), whole), kResultSuccess);
  EXPECT_FALSE(m_server.Last().Has("Range"));
  EXPECT_EQ(whole.Data(), PatternBytes(0, 5000));
}

TEST_F(SendRequestTest, BodyOnlyWithPostPutAndDelete) {
  struct Case {
    std::optional<std::string> method;
    const char* contentType;
    std::string seenMethod;
    std::string seenBody;
    std::string seenType;
  };
  // With no method set, having a body makes the request a POST. A text body gets CR LF added, so
  // "a=b" arrives as five bytes, and text/html is the type when the callback names none. GET and
  // OPTIONS go out without the body and without its type.
  const Case cases[] = {
      {std::nullopt, nullptr, "POST", "a=b\r\n", "text/html"},
      {"POST", "application/json", "POST", "a=b\r\n", "application/json"},
      {"PUT", nullptr, "PUT", "a=b\r\n", "text/html"},
      {"DELETE", nullptr, "DELETE", "a=b\r\n", "text/html"},
      {"GET", nullptr, "GET", "", ""},
      {"OPTIONS", nullptr, "OPTIONS", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seenMethod);
    RecordingCallback callback;
    callback.method = c.method;
    callback.body = "a=b";
    callback.contentType = c.contentType;
    EXPECT_EQ(Run(m_server.URL("/echo"), callback), kResultSuccess);
    Testing::SeenRequest seen = m_server.Last();
    EXPECT_EQ(seen.method, c.seenMethod);
    EXPECT_EQ(seen.body, c.seenBody);
    EXPECT_EQ(seen.Header("Content-Type"), c.seenType);
  }
}

// A raw body wins over the text body, which is set here as well, and gets no CR LF added.
TEST_F(SendRequestTest, ARawBodyGoesOutByteForByte) {
  RecordingCallback callback;
  callback.method = "PUT";
  // The length of 8 has to be given: built from the literal alone, the string would end at the
  // leading zero byte. The zero, the 0xff and the line break in the middle would each show a body
  // treated as text.
  callback.rawBody = std::string("\0\x01\xff\r\nend", 8);
  callback.body = "ignored";
  callback.contentType = "application/x-binary";
  EXPECT_EQ(Run(m_server.URL("/echo"), callback), kResultSuccess);
  Testing::SeenRequest seen = m_server.Last();
  EXPECT_EQ(seen.method, "PUT");
  EXPECT_EQ(seen.body, *callback.rawBody);
  EXPECT_EQ(seen.Header("Content-Type"), "application/x-binary");
}

TEST_F(SendRequestTest, RequestHeadersFromTheCallback) {
  RecordingCallback callback;
  callback.authorization = "0123456789abcdef0123456789abcdef";
  callback.ifModifiedSince = "Tue, 15 Nov 1994 12:45:26 GMT";
  callback.cookieName = "session";
  callback.cookieValue = "42";
  // The value of X-Bad contains a line break that would start a second header. The whole header is
  // left out, not just cut at the break, and the other headers still go out.
  callback.headers = {{"X-One", "1"}, {"X-Two", "2"}, {"X-Bad", "a\r\nX-Injected: yes"}};
  EXPECT_EQ(Run(m_server.URL("/echo"), callback), kResultSuccess);
  Testing::SeenRequest seen = m_server.Last();
  // The authorization goes out exactly as the callback gives it, with no scheme put in front.
  EXPECT_EQ(seen.Header("Authorization"), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(seen.Header("If-Modified-Since"), "Tue, 15 Nov 1994 12:45:26 GMT");
  EXPECT_EQ(seen.Header("Cookie"), "session=42");
  EXPECT_EQ(seen.Header("X-One"), "1");
  EXPECT_EQ(seen.Header("X-Two"), "2");
  EXPECT_FALSE(seen.Has("X-Bad"));
  EXPECT_FALSE(seen.Has("X-Injected"));

  RecordingCallback plain;
  plain.authorization = "";
  // The cookie value stays null here; a name without a value sends no Cookie header.
  plain.cookieName = "only-a-name";
  EXPECT_EQ(Run(m_server.URL("/echo"), plain), kResultSuccess);
  EXPECT_FALSE(m_server.Last().Has("Authorization"));
  EXPECT_FALSE(m_server.Last().Has("Cookie"));
}

// IsCancelled turns true once OnData has counted a block. Exactly one block shows that the client
// asks again before handing over the next one.
TEST_F(SendRequestTest, CancelAfterFirstBlockEndsWithNine) {
  RecordingCallback callback;
  callback.cancelAfterFirstBlock = true;
  EXPECT_EQ(Run(m_server.URL("/blocks/4096"), callback), kResultCancelled);
  EXPECT_EQ(callback.Blocks(), 1);
  EXPECT_EQ(callback.Events().back(), "finished 9");
}

TEST_F(SendRequestTest, RefusedDataEndsWithFive) {
  RecordingCallback callback;
  // OnData counts the block before it answers false, so the refused block itself is the one
  // counted below.
  callback.refuseData = true;
  EXPECT_EQ(Run(m_server.URL("/blocks/4096"), callback), kResultRefused);
  EXPECT_EQ(callback.Blocks(), 1);
}

TEST_F(SendRequestTest, BrokenTransfersMapOntoTheResults) {
  FixtureServer other;
  const Net::Testing::RefusingPort refusing;
  const int closed = refusing.Port();
  struct Case {
    const char* name;
    std::string url;
    uint32_t timeoutMs;
    int32_t result;
  };
  // The two cases meant to time out allow 200 ms; the others allow 5000 ms, so that the expected
  // result comes from the broken transfer and not from the clock. A redirect to ftp or file must
  // end in failure instead of being followed.
  const Case cases[] = {
      {"body cut short", m_server.URL("/cut"), 5000, kResultConnectionLost},
      {"close in mid-body", m_server.URL("/cut-chunked"), 5000, kResultConnectionLost},
      {"never answers", m_server.URL("/hang"), 200, kResultTimeout},
      {"answers too late", m_server.URL("/delay/3000"), 200, kResultTimeout},
      {"no listener", "http://127.0.0.1:" + std::to_string(closed) + "/", 5000, kResultFailure},
      {"host not found", "http://no-such-host.invalid/file", 5000, kResultHostNotFound},
      {"redirect to ftp", m_server.URL("/redirect?to=ftp://127.0.0.1/x"), 5000, kResultFailure},
      {"redirect to file", m_server.URL("/redirect?to=file:///etc/passwd"), 5000, kResultFailure},
      {"not http", "file:///etc/passwd", 5000, kResultFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCallback callback;
    callback.timeoutMs = c.timeoutMs;
    EXPECT_EQ(Run(c.url, callback), c.result);
    auto events = callback.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "finished " + std::to_string(c.result));
    // Matching by prefix also catches "finished again", which the callback records for a second
    // OnFinished, so a double notification makes the count 2.
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) { return e.rfind("finished", 0) == 0; }),
              1);
  }
}

TEST_F(SendRequestTest, RedirectToAnotherHostCarriesOnlyTheHeadersMarkedSafe) {
  FixtureServer other;
  RecordingCallback callback;
  callback.authorization = "secret-token";
  callback.cookieName = "session";
  callback.cookieValue = "s3cr3t";
  callback.headers = {{"X-Private", "mine"}, {"X-Public", "anyone"}};
  callback.safeForOtherHosts = {"X-Public"};
  callback.rangeFirst = 10;
  callback.rangeLast = 19;
  std::string target = other.URL("/data/100");
  EXPECT_EQ(Run(m_server.URL("/redirect?to=" + target), callback), kResultSuccess);
  // A single status appears: the redirect's own answer is not reported, only that of the place it
  // leads to.
  EXPECT_THAT(callback.Events(), ElementsAre("status 206", "ok", "length 10", "finished 0"));
  EXPECT_EQ(callback.Data(), PatternBytes(10, 10));
  for (const char* name : {"Authorization", "Cookie", "X-Private", "X-Public"}) {
    EXPECT_TRUE(m_server.Last().Has(name)) << name;
  }
  // Also guards the next line, which needs a request to have reached the second server.
  ASSERT_EQ(other.Count(), 1u);
  const Testing::SeenRequest seen = other.Last();
  for (const char* name : {"Authorization", "Cookie", "X-Private"}) {
    EXPECT_FALSE(seen.Has(name)) << name << " went to another host";
  }
  EXPECT_EQ(seen.Header("X-Public"), "anyone");
  EXPECT_EQ(seen.Header("Range"), "bytes=10-19");  // what is asked for goes along

  // The same host keeps them all.
  RecordingCallback same;
  same.authorization = "secret-token";
  same.headers = {{"X-Private", "mine"}};
  EXPECT_EQ(Run(m_server.URL("/redirect?to=/echo"), same), kResultSuccess);
  // Makes sure that the last request seen is the one after the redirect. Without this, the two
  // header checks below could pass on the first request.
  EXPECT_EQ(m_server.Last().path, "/echo");
  EXPECT_EQ(m_server.Last().Header("Authorization"), "secret-token");
  EXPECT_EQ(m_server.Last().Header("X-Private"), "mine");

  // A POST sent on by 302 asks for the new place with GET, without the body.
  RecordingCallback posted;
  posted.body = "form";
  EXPECT_EQ(Run(m_server.URL("/redirect?to=/echo"), posted), kResultSuccess);
  EXPECT_EQ(m_server.Last().method, "GET");
  EXPECT_EQ(m_server.Last().body, "");
}

TEST_F(SendRequestTest, SlowOrEndlessServersEndWithATimeOut) {
  struct Case {
    const char* name;
    std::string path;
    uint32_t timeoutMs;
    uint32_t lowSpeedBytes;
    uint32_t deadlineMs;
  };
  // Each server keeps sending for longer than the test waits: only a limit can end it.
  const Case cases[] = {
      {"a byte now and then, never idle", "/trickle/1000/50", 300, 1024, 0},
      {"fast enough, but past the deadline", "/trickle/100000/5", 1000, 16, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCallback callback;
    callback.timeoutMs = c.timeoutMs;
    callback.lowSpeedBytes = c.lowSpeedBytes;
    callback.deadlineMs = c.deadlineMs;
    ASSERT_TRUE(SendRequest(m_server.URL(c.path).c_str(), &callback));
    EXPECT_EQ(callback.Wait(std::chrono::seconds(4)), kResultTimeout);
    // Shows that the time-out struck a transfer under way and not a server that never answered.
    EXPECT_GT(callback.Blocks(), 0) << "data was flowing";
  }
  RecordingCallback synchronous;
  synchronous.synchronous = true;
  synchronous.timeoutMs = 300;
  EXPECT_FALSE(SendRequest(m_server.URL("/trickle/1000/50").c_str(), &synchronous));
  // The server did answer and send data, yet neither the status nor a block is reported: a
  // synchronous request passes nothing on from an answer that never completes.
  EXPECT_THAT(synchronous.Events(), ElementsAre("finished 8", "done"));
}

TEST_F(SendRequestTest, CancellingASilentRequestEndsItAtOnce) {
  RecordingCallback callback;  // the default time-out: a minute
  ASSERT_TRUE(SendRequest(m_server.URL("/hang").c_str(), &callback));
  // The cancel must hit a request that is already waiting for its answer, not one still to be
  // sent.
  ASSERT_TRUE(WaitForArrival(m_server, 1));
  // cancelNow is atomic because IsCancelled may read it on the connection thread while the test
  // writes it here.
  callback.cancelNow = true;
  // Two seconds is far below the default time-out of a minute, so only the cancel can end the
  // request within it.
  EXPECT_EQ(callback.Wait(std::chrono::seconds(2)), kResultCancelled);
  EXPECT_THAT(callback.Events(), ElementsAre("finished 9"));
}

TEST_F(SendRequestTest, ExceptionsOfTheCallbackEndTheRequestAndNothingElse) {
  for (bool synchronous : {false, true}) {
    SCOPED_TRACE(synchronous ? "synchronous" : "asynchronous");
    RecordingCallback status;
    status.synchronous = synchronous;
    status.throwOnStatus = true;
    // A synchronous request has already failed when SendRequest returns, so it answers false; an
    // asynchronous one has merely been started and answers true.
    if (synchronous) {
      EXPECT_FALSE(SendRequest(m_server.URL("/data/10").c_str(), &status));
    } else {
      ASSERT_TRUE(SendRequest(m_server.URL("/data/10").c_str(), &status));
    }
    // Works in both modes: after a synchronous request OnFinished has already come, and Wait
    // returns at once.
    EXPECT_EQ(status.Wait(), kResultFailure);

    RecordingCallback data;
    data.synchronous = synchronous;
    // OnData throws while it holds the callback's mutex. The lock guard frees it as the exception
    // passes, so OnFinished can still take it afterwards.
    data.throwOnData = true;
    SendRequest(m_server.URL("/blocks/64").c_str(), &data);
    EXPECT_EQ(data.Wait(), kResultFailure);
    const std::vector<std::string> events = data.Events();
    // The exception must lead to exactly one OnFinished, with result 1, and not to a second one
    // from the clean-up.
    EXPECT_EQ(std::count(events.begin(), events.end(), "finished 1"), 1);
  }
  RecordingCallback after;  // the connection thread lives on
  EXPECT_EQ(Run(m_server.URL("/data/10"), after), kResultSuccess);
}

TEST_F(SendRequestTest, IdleTimeOutRunsOnThePlatformClock) {
  Quillmar::Platform::FakeMonotonicClock clock(1);
  Quillmar::Platform::ScopedMonotonicClockForTesting installed(&clock);
  Quillmar::Time::ResetForTesting();
  RecordingCallback callback;  // a minute of silence allowed
  ASSERT_TRUE(SendRequest(m_server.URL("/hang").c_str(), &callback));
  // The clock may move only once the request has arrived; time that passed before it was sent
  // would not count as silence.
  ASSERT_TRUE(WaitForArrival(m_server, 1));
  clock.AdvanceMilliseconds(30 * 1000);
  // Wait runs on real time, not on the fake clock: 300 ms pass for real, and -100 means that the
  // request is still open after 30 of its 60 seconds.
  EXPECT_EQ(callback.Wait(std::chrono::milliseconds(300)), -100) << "half the time-out";
  // 30 and 31 seconds make 61, just past the limit of 60.
  clock.AdvanceMilliseconds(31 * 1000);
  EXPECT_EQ(callback.Wait(std::chrono::seconds(2)), kResultTimeout);
  Quillmar::Time::ResetForTesting();
}

TEST_F(SendRequestTest, SynchronousHandsTheWholeBodyOverOnce) {
  struct Case {
    std::string path;
    bool answer;
    std::vector<std::string> events;
    int blocks;
  };
  // Only full success answers true. The 300000 bytes come in a single block, because the body is
  // collected before it is handed over. A body cut short reports no status and no data, and "done"
  // comes last in each case.
  const Case cases[] = {
      {"/data/300000", true, {"status 200", "ok", "length 300000", "finished 0", "done"}, 1},
      {"/status/404", false, {"status 404", "finished 3", "done"}, 0},
      {"/status/304", false, {"status 304", "finished 4", "done"}, 0},
      {"/cut", false, {"finished 8", "done"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RecordingCallback callback;
    callback.synchronous = true;
    // The call returns after "done", so the events can be compared without waiting.
    EXPECT_EQ(SendRequest(m_server.URL(c.path).c_str(), &callback), c.answer);
    EXPECT_THAT(callback.Events(), ElementsAreArray(c.events));
    EXPECT_EQ(callback.Blocks(), c.blocks);
  }

  RecordingCallback refusing;
  refusing.synchronous = true;
  refusing.refuseData = true;
  EXPECT_FALSE(SendRequest(m_server.URL("/data/10").c_str(), &refusing));
  EXPECT_EQ(refusing.Events().back(), "done");
  // Refusing the data turns a complete answer into result 5. OnRequestDone is still called, so a
  // caller may rely on it for its clean-up.
  EXPECT_THAT(refusing.Events(), ::testing::Contains("finished 5"));
}

// The time-out holds for a blocked caller as well, and the result is recorded before "done".
TEST_F(SendRequestTest, SynchronousRequestToASilentServerTimesOut) {
  RecordingCallback callback;
  callback.synchronous = true;
  callback.timeoutMs = 200;
  EXPECT_FALSE(SendRequest(m_server.URL("/hang").c_str(), &callback));
  EXPECT_THAT(callback.Events(), ElementsAre("finished 8", "done"));
}

TEST_F(SendRequestTest, ManyAsynchronousRequestsAtOnce) {
  // Held by pointer so that each callback keeps its address while the vector grows; the requests
  // already running use that address.
  std::vector<std::unique_ptr<RecordingCallback>> callbacks;
  for (int i = 0; i < 16; ++i) {
    callbacks.push_back(std::make_unique<RecordingCallback>());
    // Each request asks for its own hundred bytes, for example 300 to 399 for i = 3, so an answer
    // handed to the wrong callback would show in the data.
    callbacks.back()->rangeFirst = i * 100;
    callbacks.back()->rangeLast = i * 100 + 99;
    ASSERT_TRUE(SendRequest(m_server.URL("/data/100000").c_str(), callbacks.back().get()));
  }
  // Waiting starts only after all 16 have been started, which lets them overlap.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(callbacks[i]->Wait(), kResultSuccess);
    EXPECT_EQ(callbacks[i]->Data(), PatternBytes(i * 100, 100));
  }
}

}  // namespace
}  // namespace Quillmar::URL
