#include "shared/Tracker/ReportEntries.h"

#include <cstdio>

namespace ReportV2 {
namespace {

template <class... Args>
std::string Format(const char* format, Args... args) {
  char buffer[kMaxRenderedLength + 1];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

}  // namespace

template <>
std::string TrackerData<int32_t>::Render() const {
  return Format("%s=%d", m_name.c_str(), m_value);
}

template <>
std::string TrackerData<long long>::Render() const {
  return Format("%s=%lld", m_name.c_str(), m_value);
}

template <>
std::string TrackerData<std::string>::Render() const {
  return Format("%s=%s", m_name.c_str(), m_value.c_str());
}

}  // namespace ReportV2
