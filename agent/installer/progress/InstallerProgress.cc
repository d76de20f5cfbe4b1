#include "agent/installer/progress/InstallerProgress.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "agent/installer/text/Messages.h"
#include "core/System/File/Paths.h"
#include "core/System/Time/Time.h"

namespace Installer {

namespace {

// A small step is passed on only when this long has gone by since the last report.
constexpr int64_t kReportIntervalNs = 999'999'999;
// A step at least this large is passed on at once.
constexpr float kImmediateStep = 0.01f;

struct ProgressRecord {
  std::mutex lock;
  std::map<std::string, std::string> texts;
  float lastPercent = 0.0f;
  int64_t lastReportTime = 0;
  int32_t lastErrorCode = 0;
  int32_t impedimentCode = 0;
  std::array<std::string, 3> requirementTexts;
  std::map<InstallerProgress::StopHandler, void*> stopHandlers;
  InstallerProgress::ProgressSink progressSink;
  InstallerProgress::ImpedimentSink impedimentSink;
};

// Never destroyed: a worker or the Vedev may report during the process's exit.
ProgressRecord& Record() {
  static ProgressRecord* const record = new ProgressRecord();
  return *record;
}

std::atomic<int64_t (*)()> g_clock{nullptr};

int64_t Now() {
  int64_t (*clock)() = g_clock.load(std::memory_order_acquire);
  return clock != nullptr ? clock() : Quillmar::Time::GetNanoseconds();
}

constexpr const char* kTextKeys[] = {"errorMessage", "impedimentMessage", "progressNotes",
                                     "progressMessage"};

void SetText(const char* key, const std::string& text) {
  ProgressRecord& record = Record();
  std::lock_guard<std::mutex> hold(record.lock);
  record.texts[key] = text;
}

std::string GetText(const char* key) {
  ProgressRecord& record = Record();
  std::lock_guard<std::mutex> hold(record.lock);
  auto found = record.texts.find(key);
  return found == record.texts.end() ? std::string() : found->second;
}

void SetImpedimentAndTell(int32_t code, const std::string& text) {
  ProgressRecord& record = Record();
  InstallerProgress::ImpedimentSink sink;
  {
    std::lock_guard<std::mutex> hold(record.lock);
    record.texts["impedimentMessage"] = text;
    record.impedimentCode = code;
    sink = record.impedimentSink;
  }
  if (sink) sink(code);
}

}  // namespace

void InstallerProgress::Reset() {
  ProgressRecord& record = Record();
  std::lock_guard<std::mutex> hold(record.lock);
  record.texts.clear();
  record.lastPercent = 0.0f;
  record.lastReportTime = 0;
  record.lastErrorCode = 0;
  record.impedimentCode = 0;
  for (std::string& text : record.requirementTexts) text.clear();
  record.stopHandlers.clear();
  record.progressSink = nullptr;
  record.impedimentSink = nullptr;
}

void InstallerProgress::SetProgressSink(ProgressSink sink) {
  ProgressRecord& record = Record();
  std::lock_guard<std::mutex> hold(record.lock);
  record.progressSink = std::move(sink);
}

void InstallerProgress::SetImpedimentSink(ImpedimentSink sink) {
  ProgressRecord& record = Record();
  std::lock_guard<std::mutex> hold(record.lock);
  record.impedimentSink = std::move(sink);
}

std::string InstallerProgress::Get(int32_t kind) {
  if (kind < 0 || kind > kProgressMessage) return {};
  return GetText(kTextKeys[kind]);
}

std::string InstallerProgress::GetUninstallPath() {
  return GetText("uninstall_path");
}

int32_t InstallerProgress::LastErrorCode() {
  ProgressRecord& record = Record();
  std::lock_guard<std::mutex> hold(record.lock);
  return record.lastErrorCode;
}

int32_t InstallerProgress::ImpedimentCode() {
  ProgressRecord& record = Record();
  std::lock_guard<std::mutex> hold(record.lock);
  return record.impedimentCode;
}

float InstallerProgress::LastPercent() {
  ProgressRecord& record = Record();
  std::lock_guard<std::mutex> hold(record.lock);
  return record.lastPercent;
}

std::string InstallerProgress::RequirementText(int index) {
  if (index < 0 || index >= 3) return {};
  ProgressRecord& record = Record();
  std::lock_guard<std::mutex> hold(record.lock);
  return record.requirementTexts[static_cast<size_t>(index)];
}

void InstallerProgress::StopAll() {
  std::vector<std::pair<StopHandler, void*>> handlers;
  {
    ProgressRecord& record = Record();
    std::lock_guard<std::mutex> hold(record.lock);
    handlers.assign(record.stopHandlers.begin(), record.stopHandlers.end());
  }
  for (const auto& [handler, engine] : handlers) handler(engine);
}

void InstallerProgress::RegisterStopHandler(StopHandler handler, void* engine) {
  if (handler == nullptr) return;
  ProgressRecord& record = Record();
  std::lock_guard<std::mutex> hold(record.lock);
  record.stopHandlers[handler] = engine;
}

void InstallerProgress::UnregisterStopHandler(StopHandler handler) {
  ProgressRecord& record = Record();
  std::lock_guard<std::mutex> hold(record.lock);
  record.stopHandlers.erase(handler);
}

void InstallerProgress::SetProgressMessage(const std::string& text) {
  SetText("progressMessage", text);
}

void InstallerProgress::SetProgressNotes(const std::string& text) {
  SetText("progressNotes", text);
}

void InstallerProgress::SetProgressMessageForFile(const std::string& file,
                                                  const std::string& key) {
  SetText("progressMessage", LocalizeFormat(key, file));
}

void InstallerProgress::SetImpediment(int32_t code, const std::string& text) {
  SetImpedimentAndTell(code, text);
}

void InstallerProgress::ClearImpediment() {
  SetImpedimentAndTell(0, "");
}

void InstallerProgress::SetErrorMessage(int32_t code, const std::string& text) {
  ProgressRecord& record = Record();
  std::lock_guard<std::mutex> hold(record.lock);
  record.texts["errorMessage"] = text;
  if (code != 0) record.lastErrorCode = code;
}

void InstallerProgress::SetUninstallPath(const std::string& folder) {
  std::string path;
  Quillmar::File::PathJoinString(path, folder, "Uninstall.exe");
  SetText("uninstall_path", path);
}

void InstallerProgress::SetTexts(const std::string& first, const std::string& second,
                                 const std::string& third) {
  ProgressRecord& record = Record();
  std::lock_guard<std::mutex> hold(record.lock);
  const std::string* values[] = {&first, &second, &third};
  for (size_t i = 0; i < 3; ++i) {
    if (!values[i]->empty()) record.requirementTexts[i] = *values[i];
  }
}

void InstallerProgress::SetPercent(float fraction) {
  ProgressRecord& record = Record();
  ProgressSink sink;
  {
    std::lock_guard<std::mutex> hold(record.lock);
    const int64_t now = Now();
    const int64_t elapsed = now - record.lastReportTime;
    // The end is passed on at once: a last small step would otherwise leave the Vedev short of
    // 100% when the run is done.
    if (elapsed <= kReportIntervalNs && fraction - record.lastPercent < kImmediateStep &&
        fraction < 1.0f) {
      return;
    }
    if (fraction == record.lastPercent) return;
    record.lastReportTime = now;
    record.lastPercent = fraction;
    sink = record.progressSink;
  }
  if (sink) sink(static_cast<double>(fraction));
}

void InstallerProgress::SetClockForTesting(int64_t (*now)()) {
  g_clock.store(now, std::memory_order_release);
}

// ---- ProgressStack ----

namespace {

struct Range {
  float offset;
  float scale;
};

struct Stack {
  std::mutex lock;
  std::vector<Range> ranges{{0.0f, 1.0f}};
  float value = 0.0f;
};

Stack& TheStack() {
  static Stack* const stack = new Stack();
  return *stack;
}

float Clamp01(float value) {
  return std::clamp(value, 0.0f, 1.0f);
}

// Sets the position inside the innermost range; answers the value to report.
float SetFractionLocked(Stack& stack, float fraction) {
  const Range& range = stack.ranges.back();
  stack.value = Clamp01(fraction) * range.scale + range.offset;
  return std::min(stack.value + 0.001f, 1.0f);
}

float CurrentFractionLocked(const Stack& stack) {
  const Range& range = stack.ranges.back();
  if (!(range.scale > 0.0f)) return 0.0f;
  return (stack.value - range.offset) / range.scale;
}

}  // namespace

void ProgressStack::Reset() {
  Stack& stack = TheStack();
  std::lock_guard<std::mutex> hold(stack.lock);
  stack.ranges.assign(1, Range{0.0f, 1.0f});
  stack.value = 0.0f;
}

void ProgressStack::PushRange(float start, float length) {
  Stack& stack = TheStack();
  float report = 0.0f;
  {
    std::lock_guard<std::mutex> hold(stack.lock);
    start = Clamp01(start);
    length = Clamp01(length);
    const Range parent = stack.ranges.back();
    const float offset = parent.offset + start * parent.scale;
    const float scale = std::min(length * parent.scale, parent.scale - start * parent.scale);
    stack.ranges.push_back({offset, scale});
    report = SetFractionLocked(stack, 0.0f);
  }
  InstallerProgress::SetPercent(report);
}

void ProgressStack::PopRange() {
  Stack& stack = TheStack();
  std::lock_guard<std::mutex> hold(stack.lock);
  if (stack.ranges.size() > 1) stack.ranges.pop_back();
}

void ProgressStack::SetFraction(float fraction) {
  Stack& stack = TheStack();
  float report = 0.0f;
  {
    std::lock_guard<std::mutex> hold(stack.lock);
    report = SetFractionLocked(stack, fraction);
  }
  InstallerProgress::SetPercent(report);
}

void ProgressStack::Advance(float delta) {
  Stack& stack = TheStack();
  float report = 0.0f;
  {
    std::lock_guard<std::mutex> hold(stack.lock);
    report = SetFractionLocked(stack, std::min(CurrentFractionLocked(stack) + delta, 1.0f));
  }
  InstallerProgress::SetPercent(report);
}

float ProgressStack::CurrentFraction() {
  Stack& stack = TheStack();
  std::lock_guard<std::mutex> hold(stack.lock);
  return CurrentFractionLocked(stack);
}

float ProgressStack::Value() {
  Stack& stack = TheStack();
  std::lock_guard<std::mutex> hold(stack.lock);
  return stack.value;
}

size_t ProgressStack::Depth() {
  Stack& stack = TheStack();
  std::lock_guard<std::mutex> hold(stack.lock);
  return stack.ranges.size();
}

}  // namespace Installer
