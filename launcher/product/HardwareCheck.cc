/*
 * Turns each video device of the machine into a record, judges it against the driver table's lines
 * and hands one verdict to the caller through the check block. CheckSystemStatus drives this part
 * through DeviceRecord, Judge and Report. ShowWarning is a separate step for the resulting record:
 * it builds the text, asks through the installed prompt and stores the key that WasWarned looks up
 * in later checks. The prompt pointer and the cached OS version are the state shared across calls.
 */
#include "launcher/product/HardwareCheck.h"

#include <QCoreApplication>

#include <cstdio>
#include <mutex>
#include <optional>

#include "core/System/Log/Log.h"
#include "launcher/product/DriverSettings.h"
#include "launcher/product/Game.h"
#include "launcher/product/LauncherLog.h"
#include "launcher/product/ProductRegistry.h"
#include "launcher/product/SystemInfo.h"
#include "platform/URLOpener.h"

namespace Corvane {
namespace HardwareAndDriverCheck {
namespace {

// The translation context: together with the English source text it is the lookup key, so changing
// either one loses the existing translations.
constexpr const char* kContext = "DriverCheck";
// WasWarned tests only that the key exists; this text merely gives the key a value.
constexpr const char* kWarnedValue = "warned";

// Not guarded by a lock, so it has to be set before a check can reach ShowWarning.
WarningPrompt g_prompt = nullptr;

std::mutex g_osMutex;
std::optional<OsVersionRecord> g_osVersion;  // guarded by g_osMutex

// The lock is held during the probe, so two first callers cannot both run it. The record is
// returned as a copy and can be used without the lock.
OsVersionRecord MachineOsVersion() {
  std::lock_guard<std::mutex> lock(g_osMutex);
  if (!g_osVersion) {
    OsVersionRecord record;
    SystemInfo::OsVersion(&record);
    g_osVersion = record;
  }
  return *g_osVersion;
}

QString Tr(const char* text) {
  return QCoreApplication::translate(kContext, text);
}

bool IsWarning(int32_t code) {
  return code == kVerdictDriverOutOfDate || code == kVerdictDriverIncompatible ||
         code == kVerdictDriverIncompatibleOlderCards || code == kVerdictPoorPerformance;
}

// A row of OS code 1 ("OSX") is for families 4 and 5, one of code 2 for families 1 to 3.
bool OsMatches(int32_t rowOs, int32_t family) {
  if (rowOs == kDriverOsMac) return family == 4 || family == 5;
  if (rowOs == kDriverOsWindows) return family >= 1 && family <= 3;
  // A row with another OS code fits no machine, and a machine with a family outside 1 to 5 fits no
  // row.
  return false;
}

// A condition describes the devices a row is meant for, so it holds when the requirement does not
// fail. An unknown category never holds and cannot make a row apply by itself.
bool ConditionHolds(const DriverRequirement& condition, const SystemCheckRecord& record) {
  switch (condition.category) {
    case kCategoryDriver:
      return !VersionRequirementFails(condition, record.driverVersion);
    case kCategoryShaderModel:
      return !VersionRequirementFails(condition, record.shadingLanguageVersion);
    case kCategoryRam:
      return !NumericRequirementFails(condition, record.videoMemory, "%d");
    case kCategoryDevice:
      return !NumericRequirementFails(condition, record.deviceId, "%X");
    case kCategoryRenderer:
      return !NumericRequirementFails(condition, record.rendererId, "%X");
    default:
      return false;
  }
}

// Count and order both matter: a finding for driver then RAM is not matched by a row listing RAM
// then driver. Only the categories are compared, not the values of the conditions.
bool SameReasons(const SystemCheckRecord& record, const DriverTableRow& row) {
  if (record.reasonCount != row.count) return false;
  for (uint32_t i = 0; i < row.count; ++i) {
    if (record.reasons[i] != row.conditions[i].category) return false;
  }
  return true;
}

SystemCheckRecord DeviceRecord(const VideoDeviceList& list, uint32_t i) {
  SystemCheckRecord record;
  record.hardwareType = kHardwareVideo;
  // A device starts as good, so one that no row applies to keeps that verdict.
  record.resultCode = kVerdictGood;
  record.vendorId = list.vendorId[i];
  record.deviceId = list.deviceId[i];
  record.rendererId = list.rendererId[i];
  record.model = list.model[i];
  record.driverName = list.driverName[i];
  // Four 32-bit numbers need at most 4 * 11 characters, 3 dots and a terminator, 48 bytes in all,
  // so the text is never cut.
  char version[64];
  std::snprintf(version, sizeof version, "%d.%d.%d.%d", list.driverVersion[i][0],
                list.driverVersion[i][1], list.driverVersion[i][2], list.driverVersion[i][3]);
  record.driverVersion = Version::Quad::FromString(version);
  record.videoMemory = list.videoMemoryMiB[i];
  record.shadingLanguageVersion =
      Version::Quad(list.shadingLanguage[i][0], list.shadingLanguage[i][1], 0, 0);
  return record;
}

}  // namespace

void SetWarningPrompt(WarningPrompt prompt) {
  g_prompt = prompt;
}

void ResetOsVersionForTesting() {
  std::lock_guard<std::mutex> lock(g_osMutex);
  g_osVersion.reset();
}

// The driver version and the result code are part of the key, so a new driver or a different
// verdict warns again. Vendor 0x1002 and device 0x73 give "1002;0073". Keys already stored match
// only while this format stays the same.
std::string ResultKey(const SystemCheckRecord& record) {
  char key[128];
  std::snprintf(key, sizeof key, "%d;%04X;%04X;%s;%d", record.hardwareType, record.vendorId,
                record.deviceId, record.driverVersion.ToString().c_str(), record.resultCode);
  return key;
}

bool WasWarned(const SystemCheckRecord& record, const Game& entry) {
  if (record.resultCode == kVerdictUnsupported) return false;
  return OpenDriverSettings(entry)->contains(QString::fromStdString(ResultKey(record)));
}

// Rows work in table order and a later match replaces an earlier one. Say a driver row applies
// first: a GOOD row with the driver category alone then clears it, and a following performance row
// may still set a new warning. Vendor 0xFFFFFFFF in a row stands for every vendor.
void Judge(SystemCheckRecord& record, const std::vector<std::string>& lines, const Game& entry) {
  const int32_t family = MachineOsVersion().family;
  for (const std::string& line : lines) {
    const DriverTableRow row(line);
    if (!row.valid || !OsMatches(row.os, family) || row.hardwareType != record.hardwareType ||
        (row.vendorId != 0xFFFFFFFFu && row.vendorId != record.vendorId)) {
      continue;
    }
    if (row.verdict == kVerdictGood) {
      // A GOOD row clears an earlier finding of the same reasons; it tests no condition.
      if (record.resultCode != kVerdictGood && SameReasons(record, row)) {
        record.resultCode = kVerdictGood;
      }
      continue;
    }
    bool applies = false;
    // One condition that holds is enough for the row to apply. A row without conditions never
    // does.
    for (uint32_t i = 0; i < row.count && !applies; ++i) {
      applies = ConditionHolds(row.conditions[i], record);
    }
    if (!applies) continue;
    record.supportAddress = row.supportAddress;
    record.hardwareType = row.hardwareType;
    record.reasonCount = row.count;
    for (uint32_t i = 0; i < row.count; ++i) record.reasons[i] = row.conditions[i].category;
    record.resultCode = row.verdict;
    // Must come after the result code is set, because the code is part of the key being looked up.
    record.shouldWarn = !WasWarned(record, entry);
    // Unsupported is final: leaving here keeps later rows, GOOD ones included, from replacing it.
    if (record.resultCode == kVerdictUnsupported) return;
  }
}

std::string ReportText(const SystemCheckRecord& record) {
  char compatibility[160];
  if (record.resultCode == kVerdictGood) {
    std::snprintf(compatibility, sizeof compatibility, "Compatibility: ---");
  } else {
    std::snprintf(compatibility, sizeof compatibility,
                  "Compatibility: %s (Reason: %d, Compatibility Code: %d)",
                  record.resultCode == kVerdictUnsupported ? "Failed" : "Warning",
                  record.reasons[0], record.resultCode);
  }
  char text[2048];
  std::snprintf(text, sizeof text,
                "[HardwareAndDriverCheck] Video Device:\n\tModel: %s\n\tVendor: %04X\n\tDevice: "
                "%04X\n\tRenderer: %X\n\tRAM: %d\n\tShader Model: %s\n\tDriver: %s\n\tDriver "
                "Version: %s\n\t%s\n",
                record.model.c_str(), record.vendorId, record.deviceId, record.rendererId,
                static_cast<int>(record.videoMemory),
                record.shadingLanguageVersion.ToString().c_str(), record.driverName.c_str(),
                record.driverVersion.ToString().c_str(), compatibility);
  return text;
}

void Report(const SystemCheckRecord& record) {
  // The text goes through "%s" because a model or driver name may contain a percent sign.
  Quillmar::Log::Printf(kLauncherLogChannel, GetLogPath(), "%s", ReportText(record).c_str());
}

QString WarningText(const SystemCheckRecord& record) {
  QString text;
  switch (record.resultCode) {
    case kVerdictDriverOutOfDate:
      text = Tr("We have detected that your video driver may be out of date which may cause "
                "performance issues when playing %1.");
      break;
    case kVerdictDriverIncompatible:
      text = Tr("We have detected that your video driver may be incompatible with %1.");
      break;
    case kVerdictDriverIncompatibleOlderCards:
      text = Tr("We have detected that your video driver may be incompatible with some older "
                "video cards when playing %1.");
      break;
    case kVerdictPoorPerformance:
      text = Tr("Your system does not meet our minimum recommended specs for %1 and the "
                "gameplay experience may be poor.");
      break;
    case kVerdictUnsupported: {
      bool driver = false;
      // One driver category among the reasons is enough for the driver wording; otherwise the text
      // blames the video card.
      for (uint32_t i = 0; i < record.reasonCount; ++i) {
        driver = driver || record.reasons[i] == kCategoryDriver;
      }
      text = driver ? Tr("We have detected that your video driver is not compatible with %1.")
                    : Tr("We have detected that your video card is not supported by %1.");
      break;
    }
    default:
      return QString();
  }
  // The product name is filled in before the OS and model are appended, so a "%1" inside those
  // names is not taken for the placeholder.
  text = text.arg(ProductName());
  if (IsWarning(record.resultCode)) {
    text += QLatin1Char(' ') +
            Tr("Do you want to visit the Quillmar support site for more information?");
  }
  text += QStringLiteral("\r\n\r\n") + Tr("Operating System") + Tr(": ") +
          QString::fromStdString(SystemInfo::OsVersionString(MachineOsVersion())) +
          QStringLiteral("\r\n") + Tr("Video Card") + Tr(": ") +
          QString::fromStdString(record.model);
  return text;
}

// The record's shouldWarn flag is not looked at here, so the caller has to test it before calling.
bool ShowWarning(const SystemCheckRecord& record, const Game& entry) {
  const QString text = WarningText(record);
  if (text.isEmpty()) return true;
  if (g_prompt == nullptr) {
    Quillmar::Log::Printf(kLauncherLogChannel, GetLogPath(),
                          "[HardwareAndDriverCheck] No prompt to show: %s\n",
                          text.toUtf8().constData());
    return true;
  }
  bool play = true;
  // The single Ok button of a failure also answers true, so it opens the support address and stops
  // the start.
  if (g_prompt(text, record.resultCode != kVerdictUnsupported)) {
    Quillmar::Platform::GetURLOpener().Open(record.supportAddress);
    play = false;
  }
  if (record.resultCode != kVerdictUnsupported) {
    OpenDriverSettings(entry)->setValue(QString::fromStdString(ResultKey(record)),
                                        QString::fromLatin1(kWarnedValue));
  }
  return play;
}

}  // namespace HardwareAndDriverCheck

namespace DriverCheck {

// The pointer must be a CheckBlock whose entry is set, as it is dereferenced at once. On an answer
// of 0 the block's result is left as the caller made it.
int32_t CheckSystemStatus(void* blockPointer) {
  using namespace HardwareAndDriverCheck;
  CheckBlock* block = static_cast<CheckBlock*>(blockPointer);
  int32_t answer = 0;
  const std::vector<std::string> lines = Tokenize(UpdateDriverInfoFile(*block->entry), '\n');
  if (!lines.empty()) {
    SimpleSystemCheckEngine engine;
    engine.videoDevices = VideoDeviceList();
    SystemInfo::VideoDevices(&engine.videoDevices);
    const VideoDeviceList& list = engine.videoDevices;
    if (list.count > 0) {
      SystemCheckRecord result;
      for (uint32_t i = 0; i < list.count; ++i) {
        SystemCheckRecord device = DeviceRecord(list, i);
        // Later devices are judged only while every one before them failed.
        if (i == 0 || result.resultCode == kVerdictUnsupported) {
          Judge(device, lines, *block->entry);
          result = device;
        }
        // Devices skipped by the judging are still logged, with the good verdict they started
        // with.
        Report(device);
      }
      block->result = result;
      answer = 1;
    }
  }
  // Every path has to reach this line, or a waiting thread would never wake. It comes after the
  // result is stored, and the block is not touched again afterwards.
  Quillmar::Lock::EventSet(&block->completion);
  return answer;
}

}  // namespace DriverCheck
}  // namespace Corvane
