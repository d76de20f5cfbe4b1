// Server lists, their scores, and downloads over several cpp-httplib servers on loopback.
#include "core/System/URL/ServerList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "core/System/URL/DownloadURL.h"
#include "core/System/URL/ServerURL.h"
#include "core/System/URL/tests/FixtureServer.h"
#include "core/System/URL/tests/RecordingCallback.h"

namespace Quillmar::URL {
namespace {

using ::testing::DoubleNear;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Testing::FixtureServer;
using Testing::PatternBytes;
using Testing::RecordingCallback;

// Copies the addresses under the lock, so that callers can compare them after it is released.
std::vector<std::string> Addresses(ServerList* list) {
  ScopedServerListLock lock(list);
  std::vector<std::string> out;
  for (const ServerEntry& e : list->Servers()) out.push_back(e.address);
  return out;
}

ServerEntry::Stats StatsOf(ServerList* list, const std::string& address) {
  ScopedServerListLock lock(list);
  auto it = list->Find(address.c_str());
  // EXPECT and not ASSERT, because gtest's ASSERT needs a function that returns void. The test
  // runs on after a miss, so the next line must not dereference end().
  EXPECT_NE(it, list->Servers().end()) << address;
  return it == list->Servers().end() ? ServerEntry::Stats{} : it->stats;
}

// Gives the entry a score of 0.01: every try failed and timed out, latency beyond the
// reference, some speed while the list has no best speed.
void MakeHopeless(ServerList* list, const std::string& address) {
  ScopedServerListLock lock(list);
  auto it = list->Find(address.c_str());
  ASSERT_NE(it, list->Servers().end());
  it->stats.requests = 10;
  it->stats.failures = 10;
  it->stats.timeouts = 10;
  // Latency is counted in nanoseconds, so this is a million seconds, far beyond the time-out
  // references used in these tests.
  it->stats.latency.Add(1e15);
  it->stats.speed.Add(1);
}

// Seeds rand() so that the next `count` shuffle weights are all above 0, which puts every fresh
// server before a hopeless one.
void SeedForNonZeroWeights(int count) {
  for (unsigned seed = 1;; ++seed) {
    std::srand(seed);
    bool ok = true;
    // Draws in the same way as the shuffle, a number from 0 to 99. The loop keeps drawing after a
    // zero, but ok then stays false.
    for (int i = 0; i < count; ++i) ok = ok && std::rand() % 100 != 0;
    if (ok) {
      // The trial used up the numbers, so the same seed is set again to replay them for the
      // shuffle. Any other call of rand() in between would shift the sequence.
      std::srand(seed);
      return;
    }
  }
}

TEST(MovingAverageTest, AveragesTheLastTwentySamples) {
  struct Case {
    int samples;  // adds 1, 2, ..., samples
    double average;
  };
  // Up to 20 samples all of them count. With 25 the window holds 6 to 25, average 15.5; with 41 it
  // holds 22 to 41, average 31.5, after the oldest samples have been replaced more than once over.
  const Case cases[] = {{1, 1.0}, {5, 3.0}, {20, 10.5}, {25, 15.5}, {41, 31.5}};
  for (const Case& c : cases) {
    MovingAverage average;
    for (int i = 1; i <= c.samples; ++i) average.Add(i);
    EXPECT_DOUBLE_EQ(average.Average(), c.average) << c.samples;
    // The count of samples is not capped at the twenty that are averaged.
    EXPECT_EQ(average.Added(), c.samples);
  }
}

TEST(ServerScoreTest, ScoreFollowsTheStatistics) {
  ServerList list;  // time-out reference 1000 ms
  struct Case {
    const char* name;
    double requests, failures, timeouts, latency, speed, best;
    double score;
  };
  // The scores fit 100 times four factors, each 1.1 less a share from 0 to 1 for failures,
  // time-outs, latency and lost speed. Nothing against a server gives 100 * 1.1^4 = 146.41; one
  // share of a half gives 100 * 1.1^3 * 0.6 = 79.86; one full share gives 13.31. A latency of 5e8
  // ns is half of the 1000 ms reference, and 2e9 ns is held at a full share.
  const Case cases[] = {
      {"fresh", 0, 0, 0, 0, 0, 0, 146.41},
      {"no failures", 10, 0, 0, 0, 0, 0, 146.41},
      {"every try failed", 10, 10, 0, 0, 0, 0, 13.31},
      {"half timed out", 10, 0, 5, 0, 0, 0, 79.86},
      {"half the reference latency", 10, 0, 0, 5e8, 0, 0, 79.86},
      {"latency beyond the reference", 10, 0, 0, 2e9, 0, 0, 13.31},
      {"half the best speed", 10, 0, 0, 0, 50, 100, 79.86},
      {"speed without a best speed", 10, 0, 0, 0, 50, 0, 13.31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerEntry entry;
    entry.stats.requests = c.requests;
    entry.stats.failures = c.failures;
    entry.stats.timeouts = c.timeouts;
    // A sample of 0 would still be a sample. A server never measured has to stay without any,
    // since it is scored as if nothing spoke against it.
    if (c.latency > 0) entry.stats.latency.Add(c.latency);
    if (c.speed > 0) entry.stats.speed.Add(c.speed);
    // Clear also puts the best speed back to 0. Without it the 100 of one case would carry over
    // into the next, which needs a list without a best speed.
    list.Clear();
    list.RaiseBestSpeed(c.best);
    EXPECT_THAT(list.ScoreServer(entry), DoubleNear(c.score, 1e-9));
  }
  // All else equal, ten failures in ten tries leave a server one eleventh of its score.
  ServerEntry good, bad;
  good.stats.requests = bad.stats.requests = 10;
  bad.stats.failures = 10;
  EXPECT_THAT(list.ScoreServer(bad) * 11, DoubleNear(list.ScoreServer(good), 1e-9));
}

TEST(ServerListTest, ShufflePrefersTheBetterServer) {
  ServerList list;
  list.AddServersFromURL("http://127.0.0.1:1/a/");
  list.AddServersFromURL("http://127.0.0.1:2/a/");
  // The server added first is made the bad one, so the good one can lead only if the shuffle moves
  // it there.
  MakeHopeless(&list, "http://127.0.0.1:1/a/");
  int goodFirst = 0;
  for (int i = 0; i < 200; ++i) {
    list.Shuffle();
    goodFirst += Addresses(&list)[0] == "http://127.0.0.1:2/a/";
  }
  // Only a weight of 0 (one draw in a hundred) puts the good server behind.
  EXPECT_GE(goodFirst, 185);
}

TEST(ServerListTest, ShuffleLeavesTheOrderWhenTheListIsBusy) {
  ServerList list;
  for (int port = 1; port <= 5; ++port) {
    list.AddServersFromURL(("http://127.0.0.1:" + std::to_string(port) + "/").c_str());
  }
  std::vector<std::string> before = Addresses(&list);
  list.Lock();
  // Shuffle has to run on another thread: the thread that owns the list may lock it again, as
  // Addresses does below while the lock is held. If Shuffle waited for the lock instead of giving
  // up, join would never return.
  std::thread other([&] {
    for (int i = 0; i < 20; ++i) list.Shuffle();  // gives up at once each time
  });
  other.join();
  EXPECT_EQ(Addresses(&list), before);
  list.Unlock();

  // Free, the list does get reordered (all servers are fresh: the weights alone decide).
  bool changed = false;
  // One shuffle of five servers may by chance give the old order again, so several are allowed.
  for (int i = 0; i < 20 && !changed; ++i) {
    list.Shuffle();
    changed = Addresses(&list) != before;
  }
  EXPECT_TRUE(changed);
}

TEST(ServerListTest, ServersFromURLs) {
  struct Case {
    const char* name;
    std::string url;
    const char* alternatives;  // null: the one-URL constructor
    std::string path;
    std::vector<std::string> servers;
    std::vector<std::string> hosts;
  };
  const Case cases[] = {
      {"last component is the path",
       "http://127.0.0.1:8/dir/file.bin",
       nullptr,
       "file.bin",
       {"http://127.0.0.1:8/dir/"},
       {"127.0.0.1:8"}},
      {"a name gives its addresses and itself",
       "http://localhost:8/dir/f",
       nullptr,
       "f",
       {"http://127.0.0.1:8/dir/", "http://localhost:8/dir/"},
       {"localhost:8", ""}},
      {"unresolved name stays",
       "http://no-such-host.invalid/d/f",
       nullptr,
       "f",
       {"http://no-such-host.invalid/d/"},
       {""}},
      {"no slash", "no-slash.invalid", nullptr, "", {"no-slash.invalid"}, {""}},
      {"mirrors",
       "http://127.0.0.1:8/dir/f",
       "127.0.0.1:8/dir/|127.0.0.2:8/dir/",
       "f",
       {"http://127.0.0.1:8/dir/", "http://127.0.0.2:8/dir/"},
       {"127.0.0.1:8", "127.0.0.2:8"}},
      {"mirror found second",
       "http://127.0.0.2:8/dir/sub/f",
       "x.invalid/|127.0.0.2:8/dir/",
       "sub/f",
       {"http://x.invalid/", "http://127.0.0.2:8/dir/"},
       {"", "127.0.0.2:8"}},
      {"no mirror in the url",
       "http://127.0.0.1:8/a/f",
       "x.invalid/|y.invalid/",
       "f",
       {"http://127.0.0.1:8/a/"},
       {"127.0.0.1:8"}},
      {"mirror without a prefix",
       "127.0.0.1:8/dir/f",
       "127.0.0.1:8/dir/",
       "f",
       {"127.0.0.1:8/dir/"},
       {"127.0.0.1:8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerURL url = c.alternatives ? ServerURL::ServerURLWithMirrors(c.url.c_str(), c.alternatives)
                                   : ServerURL(c.url.c_str());
    EXPECT_EQ(url.Url(), c.url);
    EXPECT_EQ(url.Path(), c.path);
    EXPECT_THAT(Addresses(url.List()), ElementsAreArray(c.servers));
    std::vector<std::string> hosts;
    // Servers() is walked directly here, so the lock is held until the end of the round.
    ScopedServerListLock lock(url.List());
    for (const ServerEntry& e : url.List()->Servers()) hosts.push_back(e.stats.hostName);
    EXPECT_THAT(hosts, ElementsAreArray(c.hosts));
  }
}

TEST(ServerListTest, FindStripAndClear) {
  ServerList list;
  list.AddServersFromURL("http://127.0.0.1:8/dir/");
  list.AddServersFromURL("http://127.0.0.1:8/dir/");  // no second entry
  list.AddServersFromURL("http://127.0.0.2:8/other/");
  EXPECT_THAT(Addresses(&list),
              ElementsAre("http://127.0.0.1:8/dir/", "http://127.0.0.2:8/other/"));
  // Find compares whole addresses, including the closing slash, and answers end() for one that is
  // not listed.
  EXPECT_EQ(list.Find("http://127.0.0.2:8/other/")->address, "http://127.0.0.2:8/other/");
  EXPECT_EQ(list.Find("http://127.0.0.3:8/"), list.Servers().end());
  // Takes a listed server's address off the front and leaves the path; a URL of an unlisted server
  // comes back unchanged.
  EXPECT_EQ(list.StripServer("http://127.0.0.2:8/other/sub/f"), "sub/f");
  EXPECT_EQ(list.StripServer("http://127.0.0.9/f"), "http://127.0.0.9/f");
  list.RaiseBestSpeed(5);
  list.Clear();
  EXPECT_TRUE(list.Servers().empty());
  EXPECT_EQ(list.BestSpeed(), 0);
}

class DownloadURLTest : public ::testing::Test {
 protected:
  // A list with one server per fixture (the base "http://127.0.0.1:PORT/").
  static Jobs::RefPtr<ServerList> Mirrors(const std::vector<FixtureServer*>& servers) {
    // The reference is counted, so the list lives as long as the test or anything else that holds
    // one.
    Jobs::RefPtr<ServerList> list(new ServerList());
    // The closing slash belongs to the address: paths such as "data/5000" are appended without
    // one, and StatsOf must be asked with it.
    for (FixtureServer* server : servers) list->AddServersFromURL((server->Base() + "/").c_str());
    return list;
  }
};

TEST_F(DownloadURLTest, WithoutAListItIsAPlainRequest) {
  FixtureServer server;
  RecordingCallback callback;
  // With no list, the second argument is a full URL and not a path below a server.
  ASSERT_TRUE(DownloadURL(nullptr, server.URL("/data/10").c_str(), &callback, 1000));
  EXPECT_EQ(callback.Wait(), kResultSuccess);
  EXPECT_EQ(callback.Data(), PatternBytes(0, 10));
}

TEST_F(DownloadURLTest, OneServerStartsAndReturnsAtOnce) {
  FixtureServer server;
  ServerURL url(server.URL("/delay/300").c_str());  // the server ".../delay/", the path "300"
  RecordingCallback callback;
  ASSERT_TRUE(DownloadURL(url.List(), url.Path().c_str(), &callback, 60000));
  EXPECT_FALSE(callback.Finished());  // the answer comes 300 ms later
  EXPECT_EQ(callback.Wait(), kResultSuccess);
  EXPECT_EQ(callback.Data(), "late");
  // Statistics are kept under the server's address including its directory, hence "/delay/" here.
  ServerEntry::Stats stats = StatsOf(url.List(), server.Base() + "/delay/");
  EXPECT_EQ(stats.requests, 1);
  EXPECT_EQ(stats.failures, 0);
  EXPECT_EQ(stats.latency.Added(), 1);
  EXPECT_EQ(stats.speed.Added(), 1);
  EXPECT_GT(url.List()->BestSpeed(), 0);
  // The time-out passed to DownloadURL becomes the reference against which the list scores
  // latency.
  EXPECT_EQ(url.List()->TimeoutReference(), 60000);
}

// A 404 is taken as the final answer and the second server is not asked, yet it counts as a
// failure of the server that gave it.
TEST_F(DownloadURLTest, NotFoundDoesNotFailOver) {
  FixtureServer a, b;
  auto list = Mirrors({&a, &b});
  RecordingCallback callback;
  ASSERT_TRUE(DownloadURL(list.Get(), "status/404", &callback, 5000));
  EXPECT_EQ(callback.Wait(), kResultNotFound);
  EXPECT_THAT(callback.Events(), ElementsAre("status 404", "finished 3"));
  EXPECT_EQ(a.Arrived() + b.Arrived(), 1u);
  // The shuffle decides which server is asked, so the test finds out afterwards.
  FixtureServer* asked = a.Arrived() == 1 ? &a : &b;
  FixtureServer* other = asked == &a ? &b : &a;
  EXPECT_EQ(StatsOf(list.Get(), asked->Base() + "/").failures, 1);
  EXPECT_EQ(StatsOf(list.Get(), other->Base() + "/").requests, 0);
}

TEST_F(DownloadURLTest, SilentServersAreLeftAfterTheTimeoutInTurn) {
  FixtureServer silent1(FixtureServer::Mode::kSilent);
  FixtureServer silent2(FixtureServer::Mode::kSilent);
  FixtureServer good;
  // The good server is listed first, so its place at the end comes from its score and not from the
  // order of adding.
  auto list = Mirrors({&good, &silent1, &silent2});
  MakeHopeless(list.Get(), good.Base() + "/");  // tried last
  // Three servers take three draws. A zero could put the good server ahead, and a silent one would
  // then never be asked.
  SeedForNonZeroWeights(3);
  RecordingCallback callback;
  ASSERT_TRUE(DownloadURL(list.Get(), "data/5000", &callback, 150));
  EXPECT_EQ(callback.Wait(), kResultSuccess);
  // The failed tries stay hidden from the caller, who sees a single request with one status and
  // one finish.
  EXPECT_THAT(callback.Events(), ElementsAre("status 200", "ok", "length 5000", "finished 0"));
  EXPECT_EQ(callback.Data(), PatternBytes(0, 5000));
  for (FixtureServer* silent : {&silent1, &silent2}) {
    ServerEntry::Stats stats = StatsOf(list.Get(), silent->Base() + "/");
    EXPECT_EQ(stats.requests, 1);
    EXPECT_EQ(stats.timeouts, 1);
    EXPECT_EQ(silent->Arrived(), 1u);
  }
  EXPECT_EQ(good.Arrived(), 1u);
  // The ten requests that MakeHopeless entered and the one made here.
  EXPECT_EQ(StatsOf(list.Get(), good.Base() + "/").requests, 11);
}

TEST_F(DownloadURLTest, DownloadsRotateThroughMirrors) {
  FixtureServer a, b, c;
  auto list = Mirrors({&a, &b, &c});
  for (int i = 0; i < 30; ++i) {
    RecordingCallback callback;
    ASSERT_TRUE(DownloadURL(list.Get(), "data/1000", &callback, 5000));
    ASSERT_EQ(callback.Wait(), kResultSuccess);
    EXPECT_EQ(callback.Data(), PatternBytes(0, 1000));
  }
  // Exactly one request per download: a mirror that answers leads to no second try elsewhere.
  EXPECT_EQ(a.Arrived() + b.Arrived() + c.Arrived(), 30u);
  for (FixtureServer* server : {&a, &b, &c}) EXPECT_GT(server->Arrived(), 0u);
}

TEST_F(DownloadURLTest, NumericAddressCarriesTheHostName) {
  FixtureServer server;
  std::string host = "localhost:" + std::to_string(server.Port());
  ServerURL url(("http://" + host + "/data/10").c_str());
  for (int i = 0; i < 4; ++i) {
    RecordingCallback callback;
    callback.headers = {{"X-Caller", "yes"}};
    ASSERT_TRUE(DownloadURL(url.List(), url.Path().c_str(), &callback, 5000));
    ASSERT_EQ(callback.Wait(), kResultSuccess);
    EXPECT_EQ(server.Last().Header("Host"), host);
    // The Host header is sent in addition to the caller's own headers, not in their place.
    EXPECT_EQ(server.Last().Header("X-Caller"), "yes");
  }
}

// A synchronous caller waits in OnRequestDone until its answer is complete.
class BlockingCallback : public RecordingCallback {
 public:
  bool IsSynchronous() override { return true; }
  void OnRequestDone() override {
    // Wait has released the mutex by the time it returns, so the base method can take it again.
    // Recording "done" only afterwards puts it behind "finished". If the answer were delivered on
    // this same thread, Wait would block it and end with -100.
    m_waited = Wait();
    RecordingCallback::OnRequestDone();
  }
  int32_t m_waited = -1;
};

TEST_F(DownloadURLTest, SynchronousCallerWaitsInOnRequestDone) {
  FixtureServer a, b;
  auto list = Mirrors({&a, &b});
  BlockingCallback callback;
  ASSERT_TRUE(DownloadURL(list.Get(), "data/200000", &callback, 5000));
  // Needs no further wait, because DownloadURL returns only after OnRequestDone has come back.
  EXPECT_EQ(callback.m_waited, kResultSuccess);
  EXPECT_EQ(callback.Data(), PatternBytes(0, 200000));
  EXPECT_EQ(callback.Events().back(), "done");
}

}  // namespace
}  // namespace Quillmar::URL
