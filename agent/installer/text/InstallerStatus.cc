#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

InstallerStatus& InstallerStatus::operator=(const InstallerStatus& other) {
  if (this == &other) return *this;
  m_code = other.m_code;
  m_message = other.m_message;
  if (m_detailCode == kDetailNone) {
    m_detailCode = other.m_detailCode;
    m_detailText = other.m_detailText;
  }
  return *this;
}

InstallerStatus& InstallerStatus::operator=(InstallerStatus&& other) noexcept {
  if (this == &other) return *this;
  m_code = other.m_code;
  m_message = std::move(other.m_message);
  if (m_detailCode == kDetailNone) {
    m_detailCode = other.m_detailCode;
    m_detailText = std::move(other.m_detailText);
  }
  return *this;
}

InstallerStatus InstallerStatus::Error(std::string message) {
  return InstallerStatus(kStatusError, std::move(message), {kDetailScriptOrArchive, {}});
}

InstallerStatus InstallerStatus::ErrorWithDetail(std::string message, StatusDetail detail) {
  return InstallerStatus(kStatusError, std::move(message), std::move(detail));
}

InstallerStatus InstallerStatus::Warning(std::string message) {
  return InstallerStatus(kStatusWarning, std::move(message));
}

InstallerStatus InstallerStatus::Information(std::string message) {
  return InstallerStatus(kStatusInformation, std::move(message));
}

InstallerStatus InstallerStatus::Cancelled(std::string message) {
  return InstallerStatus(kStatusCancelled, std::move(message));
}

void InstallerStatus::Merge(const InstallerStatus& next) {
  if (next.m_code >= m_code) *this = next;
}

const char* StatusName(int32_t code) {
  static const char* const kNames[] = {"SUCCESS", "MESSAGE", "WARNING", "  ERROR", " CANCEL"};
  return code >= kStatusOk && code <= kStatusCancelled ? kNames[code] : "";
}

bool AnyFailure(const StatusVector& statuses) {
  for (const InstallerStatus& status : statuses) {
    if (status.IsFailure()) return true;
  }
  return false;
}

}  // namespace Installer
