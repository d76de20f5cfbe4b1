// Forwarded GETs of a polled status resource, as a client polls a child's status through the
// parent: the parent's router hands each GET to the forwarding node, which answers from its
// cache and refreshes it on its "Forward Query" thread. The child is a cpp-httplib server on
// loopback whose answer changes at every request (a progress that moves) or never changes.
//
// The reference is the same GET sent by the Vedev's HTTP client straight to the child, one per
// poll. The counter "child/GET" says how many requests reached the child per forwarded GET.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "agent/service/children/AgentCall.h"
#include "agent/service/children/ForwardingNode.h"
#include "agent/service/children/SpawnedAgent.h"
#include "agent/service/resources/Database.h"
#include "bench/QuietOutput.h"
#include "core/System/Log/Log.h"
#include "core/Testing/LoopbackServer.h"

namespace {

// The child: "/status" answers a small status text, the same one or a new one each time.
class Child {
 public:
  explicit Child(bool changing)
      : m_changing(changing), m_server([this](httplib::Server& server) {
          server.Get("/status", [this](const httplib::Request&, httplib::Response& response) {
            const int count = ++m_requests;
            const std::string progress = m_changing ? std::to_string(count) : "50";
            response.set_content("{\"state\": 1003, \"progress\": " + progress + "}", "text/plain");
          });
        }) {}
  int Port() const { return m_server.Port(); }
  int Requests() const { return m_requests.load(); }

 private:
  const bool m_changing;
  std::atomic<int> m_requests{0};
  Quillmar::Testing::LoopbackServer m_server;
};

using Quiet = Bench::QuietOutput;

bool ForwardedGet() {
  Vedev::Request request;
  request.method = Vedev::kMethodGet;
  request.path = "/status";
  Vedev::Response response;
  response.Init(&realloc);
  Vedev::RouteRequest(request, response);
  const bool ok = response.status == 200 && response.body != nullptr;
  response.Free();
  return ok;
}

void Forwarded(benchmark::State& state, bool changing) {
  Quiet quiet;
  Child child(changing);
  Vedev::Database::Open("/nonexistent/agent.db", false, false, false);
  {
    Vedev::Scoped<Vedev::SpawnedAgent> record = Vedev::MakeScoped<Vedev::SpawnedAgent>();
    record->SetPort(child.Port());
    record->SetToken("00112233445566778899AABBCCDDEEFF");
    Vedev::Scoped<Vedev::ForwardingNode> node =
        Vedev::MakeScoped<Vedev::ForwardingNode>(Vedev::Uri("/status"), record);
    Vedev::Database::Instance()->Insert(Vedev::Uri("/status"), node.Get());
  }
  int64_t gets = 0;
  for (auto _ : state) {
    if (!ForwardedGet()) {
      state.SkipWithError("no answer");
      break;
    }
    ++gets;
  }
  state.counters["child/GET"] = static_cast<double>(child.Requests()) / std::max<int64_t>(1, gets);
  Vedev::Database::ResetForTesting();
}

void BM_ForwardedGetOfAChangingStatus(benchmark::State& state) {
  Forwarded(state, true);
}
BENCHMARK(BM_ForwardedGetOfAChangingStatus)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ForwardedGetOfAnUnchangingStatus(benchmark::State& state) {
  Forwarded(state, false);
}
BENCHMARK(BM_ForwardedGetOfAnUnchangingStatus)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_DirectGetReference(benchmark::State& state) {
  Child child(true);
  const std::string url = "http://127.0.0.1:" + std::to_string(child.Port()) + "/status";
  for (auto _ : state) {
    Vedev::AgentCall call("GET", 2000);
    if (call.Send(url.c_str()) != Vedev::AgentCall::Outcome::kSuccess) {
      state.SkipWithError("no answer");
      break;
    }
  }
}
BENCHMARK(BM_DirectGetReference)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
