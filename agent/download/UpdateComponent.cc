/*
 * Keeps the source id and thresholds that a starter hands down, all under one mutex, so one thread
 * can read them while another sets them.
 */
#include "agent/download/UpdateComponent.h"

namespace Vedev {

void IUpdateComponent::SetThresholds(const std::vector<int32_t>& thresholds) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_thresholds = thresholds;
  // Set even for an empty list, so HasThresholds tells an empty hand-down from none.
  m_hasThresholds = true;
}

void IUpdateComponent::SetSource(int32_t source) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_source = source;
}

int32_t IUpdateComponent::GetSource() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_source;
}

bool IUpdateComponent::HasThresholds() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_hasThresholds;
}

std::vector<int32_t> IUpdateComponent::GetThresholds() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_thresholds;
}

}  // namespace Vedev
