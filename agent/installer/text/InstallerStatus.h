// The outcome of one installer step (a phase, a command, a job, a table load), the lists and the
// locked queue that carry statuses, and their merge rule. Installer steps never throw: they answer
// an InstallerStatus, and callers combine the answers with Merge.
//
//   InstallerStatus result;
//   result.Merge(table.ReadTable(reader));      // a warning replaces ok...
//   result.Merge(parser.LoadFromFile(path));    // ...and an error replaces the warning
//   if (result.IsFailure()) return result;      // code above 2 stops the step
//
// A plain value: copied freely; any thread may hold its own copy.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/System/Jobs/ThreadSafeQueue.h"

namespace Installer {

// Status codes, ordered by severity.
inline constexpr int32_t kStatusOk = 0;
inline constexpr int32_t kStatusInformation = 1;
inline constexpr int32_t kStatusWarning = 2;
inline constexpr int32_t kStatusError = 3;
inline constexpr int32_t kStatusCancelled = 4;  // also a halt

// Detail codes. The engine passes details on without reading them.
inline constexpr int32_t kDetailNone = 100;         // the default detail
inline constexpr int32_t kDetailReadFailure = 102;  // detail text: the path read
inline constexpr int32_t kDetailWriteFailure = 104;
inline constexpr int32_t kDetailDiskSpace = 105;    // detail text: the missing byte count
inline constexpr int32_t kDetailFileProblem = 108;
inline constexpr int32_t kDetailScriptOrArchive = 111;  // the detail of InstallerStatus::Error

struct StatusDetail {
  int32_t code = kDetailNone;
  std::string text;
};

class InstallerStatus {
 public:
  // Ok, empty message, default detail.
  InstallerStatus() = default;
  explicit InstallerStatus(int32_t code) : m_code(code) {}
  InstallerStatus(int32_t code, std::string message, StatusDetail detail = {})
      : m_code(code),
        m_message(std::move(message)),
        m_detailCode(detail.code),
        m_detailText(std::move(detail.text)) {}

  // Copying makes an exact copy of all four fields.
  InstallerStatus(const InstallerStatus&) = default;
  InstallerStatus(InstallerStatus&&) noexcept = default;
  // Assigning copies the code and the message always, the detail only while this status still
  // has the default detail: the first detail other than the default that a variable receives
  // stays with it, even when later, more severe statuses are assigned. (So status lists are only
  // appended to: shifting their elements by assignment would keep the wrong details.)
  InstallerStatus& operator=(const InstallerStatus& other);
  InstallerStatus& operator=(InstallerStatus&& other) noexcept;

  // Code 3 with detail {111, empty}.
  static InstallerStatus Error(std::string message);
  static InstallerStatus ErrorFromText(std::string message) { return Error(std::move(message)); }
  // Code 3 with the given detail.
  static InstallerStatus ErrorWithDetail(std::string message, StatusDetail detail);
  // Code 2, 1 and 4 with the default detail.
  static InstallerStatus Warning(std::string message);
  static InstallerStatus Information(std::string message);
  static InstallerStatus Cancelled(std::string message);

  int32_t Code() const { return m_code; }
  const std::string& Message() const { return m_message; }
  int32_t DetailCode() const { return m_detailCode; }
  const std::string& DetailText() const { return m_detailText; }

  bool IsOk() const { return m_code == kStatusOk; }
  // Ok with no message and the default detail: what a default-made status holds.
  bool IsPlainOk() const {
    return m_code == kStatusOk && m_message.empty() && m_detailCode == kDetailNone &&
           m_detailText.empty();
  }
  // Code above 2: the step that receives it stops.
  bool IsFailure() const { return m_code > kStatusWarning; }

  // The merge rule of every step that combines statuses: `next` replaces this status (by the
  // assignment above) when its code is equal to or higher than this one's, so among equals the
  // later one wins.
  void Merge(const InstallerStatus& next);

 private:
  int32_t m_code = kStatusOk;
  std::string m_message;
  int32_t m_detailCode = kDetailNone;
  std::string m_detailText;
};

// The names of codes 0 to 4 when statuses are written as text ("SUCCESS", "MESSAGE", "WARNING",
// "  ERROR", " CANCEL"); "" for any other code.
const char* StatusName(int32_t code);

// An ordered list of statuses, appended to with a copy of each.
using StatusVector = std::vector<InstallerStatus>;
// Some status of the list is a failure.
bool AnyFailure(const StatusVector& statuses);

// The locked queue through which jobs on the worker pools hand statuses to the engine's worker
// thread; TryPop assigns with the rule above.
using StatusQueue = Quillmar::Util::ThreadSafeQueue<InstallerStatus>;

}  // namespace Installer
