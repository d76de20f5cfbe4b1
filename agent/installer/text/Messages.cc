#include "agent/installer/text/Messages.h"

namespace Installer {

std::string PrettyValue(std::string_view value) {
  return LocalizeFormat(FormatString("{Pretty_%s}", value));
}

std::string FormatSize(uint64_t bytes, bool dashForZero) {
  if (dashForZero && bytes == 0) return "--";
  if (bytes <= 999999999ull) {
    return LocalizeFormat("{%.1fMB}", static_cast<double>(bytes) / 1000000.0);
  }
  return LocalizeFormat("{%.1fGB}", static_cast<double>(bytes) / 1000000000.0);
}

}  // namespace Installer
