// What the Vedev sees of a running install, and how it stops one. InstallerProgress is the one
// process-wide record of a run's texts (progress message, notes, impediment, error, uninstall
// path), its last error code, the percent handed to the Vedev's progress sink with its throttle,
// the Vedev's two sinks and the stop handlers. ProgressStack turns the fraction done of the
// current step into the overall fraction through nested ranges; ProgressScope closes a range on
// every path.
//
//   InstallerProgress::Reset();
//   InstallerProgress::SetProgressSink([&](double f) { task.SetProgress(f); });
//   ... RunInstaller(...) on this thread; from any other thread:
//   std::string text = InstallerProgress::Get(InstallerProgress::kProgressMessage);
//   InstallerProgress::StopAll();
//
// Threads: every function may be called from any thread. The texts, codes and sinks sit under
// one lock, and Get answers a copy, so a reader never sees a text while it is being written. The
// sinks and the stop handlers are called on the reporting thread without the lock held: a sink
// may read the record. The Vedev keeps its sinks' targets alive until the run has returned.
//
// The ProgressStack belongs to the run: the engine's worker thread and the thread that prepares
// the run use it one after the other. It has its own lock so that the reads of the execute
// phase's stop percentage are sound, but callers never interleave pushes and pops.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Installer {

class InstallerProgress {
 public:
  enum TextKind : int32_t {
    kErrorMessage = 0,
    kImpedimentMessage = 1,
    kProgressNotes = 2,
    kProgressMessage = 3,
  };

  using ProgressSink = std::function<void(double fraction)>;
  using ImpedimentSink = std::function<void(int32_t code)>;
  // A stop handler is called with the engine it was registered for.
  using StopHandler = void (*)(void* engine);

  // Zeroes percent, report time, last error and impediment codes; empties the texts, the
  // requirement texts and the stop handlers; forgets both sinks.
  static void Reset();
  static void SetProgressSink(ProgressSink sink);
  static void SetImpedimentSink(ImpedimentSink sink);

  // A copy of the text of a kind; "" for a kind outside 0 to 3 or a text never set.
  static std::string Get(int32_t kind);
  static std::string GetUninstallPath();
  static int32_t LastErrorCode();
  static int32_t ImpedimentCode();
  static float LastPercent();
  // The requirement texts, set by the system requirement check.
  static std::string RequirementText(int index);

  // Calls every registered stop handler with its engine.
  static void StopAll();
  // Adds or replaces the entry of `handler`; removes it.
  static void RegisterStopHandler(StopHandler handler, void* engine);
  static void UnregisterStopHandler(StopHandler handler);

  static void SetProgressMessage(const std::string& text);
  static void SetProgressNotes(const std::string& text);
  // "progressMessage" := LocalizeFormat(key, file): the file text comes first, the key second.
  static void SetProgressMessageForFile(const std::string& file, const std::string& key);
  // Sets the impediment text and code, then tells the impediment sink (when set).
  static void SetImpediment(int32_t code, const std::string& text);
  static void ClearImpediment();
  // Sets "errorMessage"; a non-zero code also becomes the last error code.
  static void SetErrorMessage(int32_t code, const std::string& text);
  // "uninstall_path" := the folder joined with "Uninstall.exe".
  static void SetUninstallPath(const std::string& folder);
  // Replaces each requirement text whose new value is not empty.
  static void SetTexts(const std::string& first, const std::string& second,
                       const std::string& third);

  // Hands the overall fraction to the progress sink: a step of 0.01 or more (or the end, 1.0)
  // at once, a smaller step or a step back only when a second has passed since the last
  // report, never the same value twice in a row. Without a sink the value and time are still
  // recorded.
  static void SetPercent(float fraction);

  // The wall clock of the throttle, in nanoseconds. Null puts the system clock back.
  static void SetClockForTesting(int64_t (*now)());
};

// The nested progress ranges of a run. After a reset the stack holds one range (0, 1) and the
// value is 0. Every change of the position reports min(value + 0.001, 1) through
// InstallerProgress::SetPercent (the small lead keeps 0 from reading as "not started").
class ProgressStack {
 public:
  static void Reset();
  // Opens a range inside the innermost one: start and length are clamped to 0..1, the range
  // never reaches past its parent's end, and its position starts at 0.
  static void PushRange(float start, float length);
  // Drops the innermost range (the value stays). The outermost range is never dropped.
  static void PopRange();
  // Sets the position (clamped to 0..1) inside the innermost range.
  static void SetFraction(float fraction);
  // Adds to the position inside the innermost range (capped at 1).
  static void Advance(float delta);
  // The position inside the innermost range (0 when its scale is 0).
  static float CurrentFraction();
  // The overall value.
  static float Value();
  // The number of open ranges, the outermost included.
  static size_t Depth();
};

// A range opened for one step and closed on every path. Not copied.
class ProgressScope {
 public:
  ProgressScope() = default;
  ProgressScope(float start, float length) { Open(start, length); }
  ~ProgressScope() { End(false); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

  void Open(float start, float length) {
    End(false);
    ProgressStack::PushRange(start, length);
    m_open = true;
  }
  // When open: sets the fraction to 1 first when asked, pops the range, and closes; a closed
  // scope ignores the call.
  void End(bool setFull) {
    if (!m_open) return;
    if (setFull) ProgressStack::SetFraction(1.0f);
    ProgressStack::PopRange();
    m_open = false;
  }

 private:
  bool m_open = false;
};

}  // namespace Installer
