#include "shared/Tracker/Tracker.h"

#include <cstring>
#include <strings.h>

#include "shared/Tracker/TrackerState.h"

namespace Tracker {
namespace Detail {

State& GetState() {
  static State* const state = new State();
  return *state;
}

}  // namespace Detail

namespace {

using Detail::GetState;
using Detail::State;

std::string Kept(const char* text) {
  if (text == nullptr) return std::string();
  return std::string(text, strnlen(text, kMaxTextLength));
}

// The host of the locale's region, or null for a locale outside the table.
const std::string* RegionHost(const Endpoints& endpoints, const std::string& locale) {
  struct Region {
    const char* locales[6];
    const std::string Endpoints::*host;
  };
  static const Region kRegions[] = {
      {{"enUS", "esMX", "ptBR"}, &Endpoints::americas},
      {{"deDE", "enGB", "esES", "frFR", "ruRU", "ptPT"}, &Endpoints::europe},
      {{"koKR"}, &Endpoints::korea},
      {{"zhCN"}, &Endpoints::china},
      {{"zhTW"}, &Endpoints::taiwan},
  };
  for (const Region& region : kRegions) {
    for (const char* code : region.locales) {
      if (code != nullptr && strcasecmp(code, locale.c_str()) == 0) {
        return &(endpoints.*region.host);
      }
    }
  }
  return nullptr;
}

// With the state's lock held.
std::optional<std::string> SelectLocked(State& state, const char* locale) {
  state.locale = Kept(locale);
  if (state.endpoint) return state.endpoint;
  const std::string* host = RegionHost(state.endpoints, state.locale);
  if (host != nullptr && !host->empty()) {
    state.endpoint = "http://" + *host + ":" + std::to_string(state.endpoints.port) + "/announce";
  }
  return state.endpoint;
}

void Replace(std::unique_ptr<ReportV2::LogData> entry) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const std::string name = entry->Name();
  for (auto it = state.entries.begin(); it != state.entries.end(); ++it) {
    if ((*it)->Name() == name) {
      state.entries.erase(it);
      break;
    }
  }
  state.entries.push_back(std::move(entry));
}

std::string HeadLocked(const State& state) {
  return "&stats=app=" + state.applicationCode + ",ver=" + state.version +
         ",lang=" + state.locale;
}

}  // namespace

Endpoints DefaultEndpoints() {
  Endpoints endpoints;
  endpoints.americas = "us.tracker.sorvendale.net";
  endpoints.europe = "eu.tracker.sorvendale.net";
  endpoints.korea = "kr.tracker.sorvendale.net";
  endpoints.china = "cn.tracker.sorvendale.net";
  endpoints.taiwan = "tw.tracker.sorvendale.net";
  return endpoints;
}

void SetEndpoints(const Endpoints& endpoints) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.endpoints = endpoints;
}

void SetTimeout(uint32_t timeoutMs) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.timeoutMs = timeoutMs == 0 ? kDefaultTimeoutMs : timeoutMs;
}

std::optional<std::string> Init(const char* applicationCode, const char* version,
                                const char* locale) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.applicationCode = Kept(applicationCode);
  state.version = Kept(version);
  std::optional<std::string> endpoint = SelectLocked(state, locale);
  state.started = true;
  return endpoint;
}

std::optional<std::string> SelectAnnounceUrl(const char* locale) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return SelectLocked(state, locale);
}

void SetAnnounceUrl(const char* url) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.endpoint = url != nullptr ? std::optional<std::string>(url) : std::nullopt;
}

void SetInt(const char* name, int32_t value) {
  Replace(std::make_unique<ReportV2::TrackerData<int32_t>>(Kept(name), value));
}

void SetInt64(const char* name, int64_t value) {
  Replace(std::make_unique<ReportV2::TrackerData<long long>>(Kept(name), value));
}

void SetString(const char* name, const char* value) {
  Replace(std::make_unique<ReportV2::TrackerData<std::string>>(Kept(name), Kept(value)));
}

void RemoveData(const char* name) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const std::string wanted = Kept(name);
  for (auto it = state.entries.begin(); it != state.entries.end(); ++it) {
    if ((*it)->Name() == wanted) {
      state.entries.erase(it);
      return;
    }
  }
}

size_t FindData(const char* name) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const std::string wanted = Kept(name);
  for (size_t i = 0; i < state.entries.size(); ++i) {
    if (state.entries[i]->Name() == wanted) return i;
  }
  return state.entries.size();
}

void ClearReportData() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.entries.clear();
}

std::string AppendStats() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return HeadLocked(state);
}

std::optional<std::string> ReportText() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.started) return std::nullopt;
  std::string text = HeadLocked(state);
  for (const std::unique_ptr<ReportV2::LogData>& entry : state.entries) {
    text += ',';
    text += entry->Render();
  }
  return text;
}

void SendReport() {
  if (std::optional<std::string> text = ReportText()) Announce(*text);
}

void SendStage(int32_t stage, int32_t state, int32_t error) {
  std::string text = AppendStats() + ",stg=" + std::to_string(stage) +
                     ",sta=" + std::to_string(state);
  if (error != 0) text += ",err=" + std::to_string(error);
  Announce(text);
}

void SendStageText(const char* stage, int32_t state) {
  Announce(AppendStats() + ",stg=" + Kept(stage) + ",sta=" + std::to_string(state));
}

void SendMessage(const char* text) {
  Announce(AppendStats() + ",msg=" + Kept(text));
}

void ResetForTesting() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.applicationCode.clear();
  state.version.clear();
  state.locale.clear();
  state.endpoint.reset();
  state.endpoints = DefaultEndpoints();
  state.started = false;
  state.entries.clear();
  state.peerId.clear();
  state.key.clear();
  state.timeoutMs = kDefaultTimeoutMs;
}

}  // namespace Tracker
