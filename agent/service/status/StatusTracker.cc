/*
 * Turns each event into a few temporary entries in the process-wide Tracker, renders them to a
 * text and announces that text once the entries are gone again. ReportStage goes through Start
 * first, so the endpoints and the report's head are in place before a failure is written. The
 * build id lives in state of its own, shared by all StatusTracker objects.
 */
#include "agent/service/status/StatusTracker.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "agent/service/base/Log.h"
#include "agent/service/settings/Settings.h"
#include "core/System/Time/Time.h"
#include "shared/Tracker/Tracker.h"

namespace Vedev {
namespace {

constexpr const char* kModifierSetting = "tracker_report_modifier";
constexpr int32_t kStageStart = 1000;
constexpr int32_t kStatusStarted = 0;
constexpr int32_t kStatusFailed = 3;
constexpr size_t kBuildIdSize = 8;  // at most 7 digits and the terminator

// Without a seed, rand() yields the same sequence in every process, and all of them would decide
// alike.
int32_t SeededDraw() {
  std::srand(Quillmar::Time::GetMilliseconds());
  return std::rand();
}

struct BuildId {
  std::mutex mutex;
  std::function<Version::Quad()> source;  // guarded by mutex
  std::optional<std::string> text;        // guarded by mutex
};

// Allocated once and never destroyed, so a call made while the process exits still finds the
// mutex.
BuildId& GetBuildIdState() {
  static BuildId* const state = new BuildId();
  return *state;
}

void Send(const std::optional<std::string>& text) {
  if (text) Tracker::Announce(*text);
}

}  // namespace

StatusTracker& StatusTracker::Instance() {
  static StatusTracker tracker(Settings::Instance(), Options());
  return tracker;
}

StatusTracker::StatusTracker(Settings& settings, Options options)
    : m_settings(settings), m_options(std::move(options)) {}

// Runs only from the Start that decides to report, so endpoint settings changed after that do not
// reach the Tracker.
void StatusTracker::ConfigureEndpoints() {
  const Tracker::Endpoints defaults = Tracker::DefaultEndpoints();
  Tracker::Endpoints endpoints;
  endpoints.americas = m_settings.GetString("tracker_host_us", defaults.americas.c_str());
  endpoints.europe = m_settings.GetString("tracker_host_eu", defaults.europe.c_str());
  endpoints.korea = m_settings.GetString("tracker_host_kr", defaults.korea.c_str());
  endpoints.china = m_settings.GetString("tracker_host_cn", defaults.china.c_str());
  endpoints.taiwan = m_settings.GetString("tracker_host_tw", defaults.taiwan.c_str());
  endpoints.port = m_settings.GetInt("tracker_port", defaults.port);
  Tracker::SetEndpoints(endpoints);
  Tracker::SetTimeout(m_options.timeoutMs);
}

bool StatusTracker::Start(const char* locale) {
  std::optional<std::string> report;
  {
    std::lock_guard<std::mutex> start(m_startMutex);
    if (m_started) return m_reporting;
    // Set before the outcome is known, so a refused modifier or a draw that misses is final too:
    // later calls return m_reporting, which is still false.
    m_started = true;
    const int32_t draw = m_options.draw ? m_options.draw() : SeededDraw();
    const int32_t modifier = m_settings.GetInt(kModifierSetting, kDefaultReportModifier);
    if (modifier <= 0) {
      Log(kLogGeneral, 0, "Status reports are off: %s %d refused\n", kModifierSetting, modifier);
      return false;
    }
    // With a modifier of 100, a draw of 200 leaves 0 and reports, while 150 leaves 50 and does
    // not.
    if (draw % modifier != 0) return false;
    m_reporting = true;

    // Taken while m_startMutex is held. ReportStage takes this mutex only after its Start has
    // returned, so the two are never locked in the opposite order.
    std::lock_guard<std::mutex> entries(m_reportMutex);
    ConfigureEndpoints();
    Tracker::SetInt("stg", kStageStart);
    Tracker::Init(kProgramCode, GetBuildId().c_str(), locale);
    Tracker::SetInt("sta", kStatusStarted);
    report = Tracker::ReportText();
    // Only the entries of this report go; the head set by Init stays for the later ones.
    Tracker::RemoveData("sta");
    Tracker::RemoveData("stg");
  }
  Send(report);
  return true;
}

void StatusTracker::ReportStage(int32_t stage, int32_t error) {
  if (!Start("enUS")) return;
  std::optional<std::string> report;
  {
    std::lock_guard<std::mutex> entries(m_reportMutex);
    Tracker::SetInt("sta", kStatusFailed);
    Tracker::SetInt("stg", stage);
    Tracker::SetInt("err", error);
    report = Tracker::ReportText();
    Tracker::RemoveData("sta");
    Tracker::RemoveData("stg");
    Tracker::RemoveData("err");
  }
  Send(report);
}

std::string StatusTracker::GetBuildId() {
  BuildId& state = GetBuildIdState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.text) {
    // The source runs under the mutex, which is not recursive, so it must not call back into
    // GetBuildId or SetVersionSource.
    Version::Quad version = state.source ? state.source() : Version::Quad();
    if (!version.IsValid()) version = Version::Quad(0, 0, 0, 0);
    char text[kBuildIdSize];
    // snprintf cuts to the buffer: 12345678 becomes "1234567".
    std::snprintf(text, sizeof text, "%d", version.Part(3));
    state.text = text;
  }
  return *state.text;
}

void StatusTracker::SetVersionSource(std::function<Version::Quad()> source) {
  BuildId& state = GetBuildIdState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.source = std::move(source);
}

void StatusTracker::ResetBuildIdForTesting() {
  BuildId& state = GetBuildIdState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.source = nullptr;
  state.text.reset();
}

}  // namespace Vedev
