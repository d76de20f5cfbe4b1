/*
 * Holds a set of wanted tags and a match-all flag, and tests a file's tags against both under one
 * mutex, so a test never sees a half-made change. The setters change either the tags or the flag,
 * so replacing the tags keeps the match mode.
 */
#include "agent/download/storage/TagSet.h"

namespace Shared::BitTorrent {

TagSet::TagSet(const std::vector<std::string>& tags) : m_tags(tags.begin(), tags.end()) {}

bool TagSet::Matches(const std::vector<std::string>& fileTags) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The set drops duplicates: built from {"BASE", "BASE"} it holds one tag, and match-all then
  // wants a one-entry list.
  if (m_matchAll && fileTags.size() != m_tags.size()) return false;
  for (const std::string& tag : fileTags)
    if (m_tags.count(tag) == 0) return false;
  return true;
}

void TagSet::SetTags(const std::vector<std::string>& tags) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tags = std::set<std::string>(tags.begin(), tags.end());
}

void TagSet::AddTags(const std::vector<std::string>& tags) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tags.insert(tags.begin(), tags.end());
}

void TagSet::SetTag(const std::string& tag) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tags = {tag};
}

// Afterwards only files without tags match, in either mode.
void TagSet::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tags.clear();
}

void TagSet::SetMatchAll(bool matchAll) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_matchAll = matchAll;
}

std::vector<std::string> TagSet::Tags() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return std::vector<std::string>(m_tags.begin(), m_tags.end());
}

bool TagSet::IsMatchAll() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_matchAll;
}

}  // namespace Shared::BitTorrent
