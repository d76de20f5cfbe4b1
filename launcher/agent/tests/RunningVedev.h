// The Vedev program for the agent access tests: one per test suite, started in SetUpTestSuite
// with the demo game's data served by a loopback maker, and found by the Launcher's own client
// through the override file of an AgentEnvironment. Each test names the games it touches by uids
// of its own where one test's game would disturb another's.
//
// The exchanges the Launcher's transport performed (verb, path, status, reply) are kept while an
// ExchangeRecord lives, so that a test sees what reached the Vedev and what the Vedev answered.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/app/testing/DemoInstall.h"
#include "agent/app/testing/DemoVedev.h"
#include "launcher/agent/AgentClient.h"
#include "launcher/agent/Backend.h"
#include "launcher/agent/CommandResults.h"
#include "launcher/agent/Transport.h"
#include "launcher/agent/tests/AgentTestSupport.h"
#include "tools/maker/DemoData.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Corvane::Testing {

// The uid of the demo game the maker serves.
inline constexpr const char* kDemoUid = "qor_demo";

struct Exchange {
  std::string verb;
  std::string path;  // the URL without "http://127.0.0.1:<port>"
  int32_t status = 0;
  std::string reply;

  std::string Line() const { return verb + " " + path; }
};

class ExchangeRecord {
 public:
  ExchangeRecord() {
    Transport::SetReplyObserverForTesting(
        [this](const char* verb, const std::string& url, int32_t status, const std::string& reply) {
          const size_t host = url.find('/', std::string("http://").size());
          std::lock_guard<std::mutex> lock(m_mutex);
          m_exchanges.push_back(
              {verb, host == std::string::npos ? "/" : url.substr(host), status, reply});
        });
  }
  ~ExchangeRecord() { Transport::SetReplyObserverForTesting({}); }
  ExchangeRecord(const ExchangeRecord&) = delete;
  ExchangeRecord& operator=(const ExchangeRecord&) = delete;

  std::vector<Exchange> All() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_exchanges;
  }
  // "VERB /path" of each exchange, registrations at GET /agent left out when `registrations`
  // is false.
  std::vector<std::string> Lines(bool registrations = true) {
    std::vector<std::string> lines;
    for (const Exchange& exchange : All()) {
      if (registrations || exchange.Line() != "GET /agent") lines.push_back(exchange.Line());
    }
    return lines;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_exchanges.clear();
  }

 private:
  std::mutex m_mutex;
  std::vector<Exchange> m_exchanges;  // guarded by m_mutex
};

// The suite's Vedev and maker; Start in SetUpTestSuite, Stop in TearDownTestSuite.
class SuiteVedev {
 public:
  static bool Start() {
    Maker() = std::make_unique<Maker::Testing::TestMaker>();
    if (!Maker()->Started()) {
      ADD_FAILURE() << "the maker did not start: " << Maker()->Error();
      return false;
    }
    Program() = std::make_unique<Vedev::Testing::DemoVedev>(*Maker());
    return Program()->Start();
  }
  static void Stop() {
    Program().reset();
    Maker().reset();
  }
  static Vedev::Testing::DemoVedev& Get() { return *Program(); }
  static Maker::Testing::TestMaker& MakerOf() { return *Maker(); }

  // Points the environment's Launcher at the running Vedev's base folder.
  static void PointAt(const AgentEnvironment& environment) {
    std::ofstream(environment.Path("Launcher.DEBUG"))
        << "agentdir=" << Program()->run.Base().string() << "\n";
  }

  // The demo game installed under `uid` into a folder of its own, through the Launcher's install
  // handshake as its backend builds the bodies; true once the Vedev reports it done.
  static bool Install(AgentClient& client, const std::string& uid) {
    const std::string target = Maker()->Folder("Games-" + uid) + "/Tales of Emberfal";
    auto perform = [&](int32_t code, const std::string& body) {
      ByteBuffer buffer;
      return client.PerformOperation(CommandRecord(code, uid, {{"install_data", body}}), buffer);
    };
    const std::string instructions =
        "{\"uid\":\"" + uid + "\",\"config\":{\"update_method\":\"manual update\","
        "\"product\":\"qor\",\"binary_launch_path\":" +
        Vedev::Testing::Quoted(Maker::kGameProgram) + ",\"install_progress_info\":[1000000]}}";
    if (!perform(7, instructions) || !perform(8, Backend::BuildGameDirBody(uid, target)) ||
        !perform(9, Backend::BuildLanguageBody(uid, {"enUS"})) ||
        !perform(7, Backend::BuildInstallDataBody(uid, Maker()->Get().DataSet().TomePath())) ||
        !perform(5, Backend::BuildInstallTicketBody(uid, target, "\"enUS\"", false))) {
      return false;
    }
    const auto deadline = Vedev::Testing::Clock::now() + Vedev::Testing::kInstallPatience;
    while (Vedev::Testing::Clock::now() < deadline) {
      ByteBuffer buffer;
      if (client.PerformOperation(CommandRecord(10, uid), buffer)) {
        const auto& progress = CheckResult<UpdateProgressResult>(buffer);
        if (progress.done) return true;
        if (progress.HasError()) return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  static std::unique_ptr<Maker::Testing::TestMaker>& Maker() {
    static std::unique_ptr<Maker::Testing::TestMaker> maker;
    return maker;
  }
  static std::unique_ptr<Vedev::Testing::DemoVedev>& Program() {
    static std::unique_ptr<Vedev::Testing::DemoVedev> program;
    return program;
  }
};

}  // namespace Corvane::Testing
