// The hardware and driver check run when the user presses Play: the machine's video devices
// (SystemInfo.h) judged against the product's driver table (DriverTable.h), one log line per
// device, and the prompt that names a warning the user has not seen yet or a failure.
//
// Threads: the GUI thread runs all of it synchronously (the table download, the probe, the
// modal prompt). The check block's completion event is set for callers that wait for it on
// another thread.
//
// Warnings are remembered per device, driver version and verdict in the driver check's settings
// store (DriverSettings.h) and shown once; failures are shown on every Play.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

#include "core/System/Lock/Event.h"
#include "launcher/product/DriverTable.h"
#include "shared/Version/Version.h"

namespace Corvane {

struct Game;

// The verdict on one video device.
struct SystemCheckRecord {
  int32_t hardwareType = kHardwareVideo;
  std::string model;
  uint32_t vendorId = 0;
  uint32_t deviceId = 0;
  uint32_t rendererId = 0;
  Version::Quad driverVersion;  // from the graphics stack (VideoDriverFields.h); 0.0.0.0 unknown
  uint32_t reasonCount = 0;
  int32_t reasons[kMaxDriverConditions] = {};
  int32_t resultCode = kVerdictNone;
  std::string supportAddress;
  bool shouldWarn = false;
  uint32_t videoMemory = 0;  // MiB
  std::string driverName;
  Version::Quad shadingLanguageVersion;
};

// What the UI controller hands to the check: made and owned by the caller.
struct CheckBlock {
  Quillmar::Lock::Event completion;  // created by the caller; set when the check ends
  SystemCheckRecord result;
  const Game* entry = nullptr;
};

namespace DriverCheck {
// Runs the check for the block's product: 1 when a verdict was stored in the block, 0 when
// there was no table or no video device. Sets the block's completion event in every case.
int32_t CheckSystemStatus(void* block);
}  // namespace DriverCheck

namespace HardwareAndDriverCheck {

// The Launcher's prompt dialog: shows the text modally, with yes and no buttons (`question`)
// or a single "Ok" button; true when the user pressed yes or Ok.
using WarningPrompt = bool (*)(const QString& text, bool question);
// Set by the interface layer at start-up. Without one no prompt is shown and nothing stored.
void SetWarningPrompt(WarningPrompt prompt);

// Shows the prompt the record's verdict needs: true to go on and play, false when the user
// chose the support page (which is then opened). A warning is remembered whatever the answer.
bool ShowWarning(const SystemCheckRecord& record, const Game& entry);
// The prompt's text of a warning (2, 3, 4, 6) or failure (5); empty for other codes.
QString WarningText(const SystemCheckRecord& record);
// Writes the record's log line; ReportText is its text.
void Report(const SystemCheckRecord& record);
std::string ReportText(const SystemCheckRecord& record);
// "%d;%04X;%04X;%s;%d": hardware type, vendor, device, driver version, result code.
std::string ResultKey(const SystemCheckRecord& record);
// False for a failed record; otherwise whether the store holds the record's key.
bool WasWarned(const SystemCheckRecord& record, const Game& entry);
// Judges one device record against the table's lines, in order.
void Judge(SystemCheckRecord& record, const std::vector<std::string>& lines, const Game& entry);
// The machine's OS version record, read once per process.
void ResetOsVersionForTesting();

}  // namespace HardwareAndDriverCheck
}  // namespace Corvane
