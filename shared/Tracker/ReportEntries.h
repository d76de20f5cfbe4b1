// The named report entries that the tracker statistics announce carries: each is sent as its
// name, "=" and its value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace ReportV2 {

// The longest rendering of an entry; longer ones are cut.
inline constexpr size_t kMaxRenderedLength = 255;

// One named entry. Owned by the tracker's entry list; plain values without locks.
class LogData {
 public:
  explicit LogData(std::string name) : m_name(std::move(name)) {}
  virtual ~LogData() = default;
  LogData(const LogData&) = delete;
  LogData& operator=(const LogData&) = delete;

  // "name=value", at most kMaxRenderedLength characters.
  virtual std::string Render() const = 0;
  std::string Name() const { return m_name; }

 protected:
  const std::string m_name;
};

// An entry of one value type: int32_t renders "%s=%d", int64_t "%s=%lld", a text "%s=%s".
template <class T>
class TrackerData final : public LogData {
 public:
  TrackerData(std::string name, T value) : LogData(std::move(name)), m_value(std::move(value)) {}
  std::string Render() const override;
  const T& Value() const { return m_value; }

 private:
  const T m_value;
};

template <>
std::string TrackerData<int32_t>::Render() const;
template <>
std::string TrackerData<long long>::Render() const;
template <>
std::string TrackerData<std::string>::Render() const;

}  // namespace ReportV2
