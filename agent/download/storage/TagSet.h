// The data sets a download wants: a file of a torrent belongs to the download when its tags pass
// the set's match.
//
//   TagSet tags({"BASE", "NEXT"});
//   tags.Matches({"NEXT"});          // true: every file tag is in the set
//   tags.SetMatchAll(true);
//   tags.Matches({"NEXT"});          // false: match-all wants exactly as many tags as the set
//
// Tags compare exactly (case-sensitive). Shared by the storage (the session's disk thread) and
// the downloader (the Vedev's threads): every operation takes the set's mutex.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Shared::BitTorrent {

class TagSet {
 public:
  TagSet() = default;
  explicit TagSet(const std::vector<std::string>& tags);
  TagSet(const TagSet&) = delete;
  TagSet& operator=(const TagSet&) = delete;

  // With match-all set, the file must carry exactly as many tags as the set holds; in every
  // case each of its tags must be in the set (so a file without tags matches, unless match-all
  // is set and the set is not empty).
  bool Matches(const std::vector<std::string>& fileTags) const;

  void SetTags(const std::vector<std::string>& tags);
  void AddTags(const std::vector<std::string>& tags);
  void SetTag(const std::string& tag);
  void Clear();
  void SetMatchAll(bool matchAll);

  std::vector<std::string> Tags() const;
  bool IsMatchAll() const;

 private:
  mutable std::mutex m_mutex;
  bool m_matchAll = false;       // guarded by m_mutex
  std::set<std::string> m_tags;  // guarded by m_mutex
};

}  // namespace Shared::BitTorrent
