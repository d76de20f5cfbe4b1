// The driver information table: the per-product list of rules that judge video devices, one
// rule per line (format notes: DriverTableFormat.md), how the Launcher fetches it when it
// changed and keeps a local copy with its date, and how one line is read into a rule.
//
// Threads: everything runs on the GUI thread; the fetch blocks it for at most its 3000 ms
// time-out. The parsing functions keep no state and any thread may call them.
//
// Failures: nothing here logs or shows a message. A line that does not have the rule's shape
// gives a row that is not valid; a failed download keeps the local copy; a missing or unreadable
// local copy gives an empty table.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/Version/Version.h"

namespace Corvane {

struct Game;

// OS codes of a row.
inline constexpr int32_t kDriverOsUnknown = 0;
inline constexpr int32_t kDriverOsMac = 1;      // "OSX"
inline constexpr int32_t kDriverOsWindows = 2;  // "WIN", "WIN32"
// "WINXP" 3 ... "WIN8_64" 14: Windows versions, which match no family of this platform.

inline constexpr int32_t kHardwareVideo = 1;

// Requirement categories.
inline constexpr int32_t kCategoryNone = 0;
inline constexpr int32_t kCategoryDriver = 1;
inline constexpr int32_t kCategoryRam = 2;
inline constexpr int32_t kCategoryShaderModel = 3;
inline constexpr int32_t kCategoryDevice = 4;
inline constexpr int32_t kCategoryRenderer = 5;

// Verdicts, also the result codes of the hardware check.
inline constexpr int32_t kVerdictNone = 0;
inline constexpr int32_t kVerdictGood = 1;
inline constexpr int32_t kVerdictDriverOutOfDate = 2;
inline constexpr int32_t kVerdictDriverIncompatible = 3;
inline constexpr int32_t kVerdictDriverIncompatibleOlderCards = 4;
inline constexpr int32_t kVerdictUnsupported = 5;  // driver or hardware: a failure
inline constexpr int32_t kVerdictPoorPerformance = 6;

// Requirement operators: what the machine's value x must be for the requirement to hold.
inline constexpr int32_t kOperatorAtLeast = 1;  // "+": x >= value
inline constexpr int32_t kOperatorAtMost = 2;   // "-": x <= value
inline constexpr int32_t kOperatorNot = 3;      // "*": x != value
inline constexpr int32_t kOperatorEqual = 4;    // none: x == value
inline constexpr int32_t kOperatorBetween = 5;  // "_": value <= x <= upper bound

inline constexpr size_t kMaxDriverConditions = 5;
// The most the fetch keeps of a table; a larger answer is refused and the local copy stays.
inline constexpr size_t kMaxDriverTableBytes = 4 * 1024 * 1024;

struct DriverRequirement {
  int32_t category = kCategoryNone;
  std::string value;
  std::string upperBound;
  int32_t op = kOperatorEqual;
};

// One line of the table, parsed.
struct DriverTableRow {
  explicit DriverTableRow(const std::string& line);

  DriverRequirement conditions[kMaxDriverConditions];
  uint32_t count = 0;
  int32_t os = kDriverOsUnknown;
  int32_t hardwareType = 0;
  uint32_t vendorId = 0;  // 0xFFFFFFFF for any vendor ("*")
  int32_t verdict = kVerdictNone;
  std::string supportAddress;
  bool valid = false;  // the line was read whole (at most five conditions)
};

int32_t DriverOsCode(const std::string& name);
int32_t CategoryCode(const std::string& name);
int32_t VerdictCode(const std::string& name);

// Fetches the current product's table (web link 13) with the stored date as If-Modified-Since;
// a new table replaces the local copy and its date. Answers the local copy's text (empty when
// there is none); a failed or refused download keeps the copy there was.
std::string UpdateDriverInfoFile(const Game& entry);

namespace HardwareAndDriverCheck {

// "Launcher.DriverInfo-<code>", built on the first call and kept (one product per process).
const QString& DriverInfoName(const Game& entry);
const char* MakerFolder();  // "Quillmar"
// The folder "Support" beside the Launcher's application bundle.
std::string SupportFolder();
void SetSupportFolderForTesting(const std::string& folder);
// The support folder joined with "<code>-driverinfo.txt".
std::string DriverInfoFile(const Game& entry);
// Replaces the local copy with the text (written beside and renamed over; the folder is made
// when missing). A failure writes nothing and is not reported.
void SaveDriverInfo(const char* text, size_t length, const Game& entry);
std::string ReadDriverInfo(const Game& entry);
// The stored date; none when the local copy is missing or no date is stored.
std::optional<std::string> ReadModifiedDate(const Game& entry);
void WriteModifiedDate(const std::string& date, const Game& entry);

// Splits at every separator: empty pieces at the start and between two separators are kept,
// an empty rest after the last separator gives none ("a||b" three, "a|" one, "" none).
std::vector<std::string> Tokenize(const std::string& text, char separator);
// The line's fourth ":" subfield is "*".
bool IsAnyVendorLine(const std::string& line);
// The value of a requirement text with its operator: the first of "*", "-", "+", "_" found
// decides and cuts the text there; after "_" comes the upper bound.
DriverRequirement ParseRequirement(const std::string& text);
// True when the version requirement does not hold for the machine's version (a zero version,
// a driver whose version was not found, satisfies none).
bool VersionRequirementFails(const DriverRequirement& requirement, const Version::Quad& machine);
// True when the numeric requirement does not hold; `format` is "%d" (memory) or "%X" (ids).
// A machine value of 0 satisfies none.
bool NumericRequirementFails(const DriverRequirement& requirement, uint32_t machine,
                             const char* format);

}  // namespace HardwareAndDriverCheck
}  // namespace Corvane
