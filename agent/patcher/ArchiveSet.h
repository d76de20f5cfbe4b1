// Which archives make up a product's data: the archives the patcher reads (data, patch and
// versioned archives, each possibly split into views per data set) and the caches it writes
// (rebuilt files, converted sounds). ArchiveSet decides this from the current streaming manifest
// and the product's settings, makes one container per archive, sorts them by priority, opens them
// and finds the streamed archive the download fills. ArchiveNameMatcher reads the prefix, data set
// and build out of versioned archive names.
//
// Two kinds of set: the archive set of the patcher, and the loose-file set of the loose-file
// patcher and the product's archive listing (no caches; only the manifest's loose-file entries).
//
// Ownership and threads: a set belongs to its creator and is opened on the creator's thread; it
// holds counted references to its containers. Cancel may come from another thread; it is read
// between two archive opens.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "agent/download/Torrent.h"
#include "agent/patcher/FileContainer.h"
#include "agent/patcher/PatchProduct.h"
#include "agent/service/base/Scoped.h"
#include "agent/service/util/Regex.h"
#include "shared/Codes/AnswerCodes.h"

namespace Quillmar::Streaming {
struct StreamedFileRecord;
}  // namespace Quillmar::Streaming

namespace Vedev {

// A compiled name pattern (case ignored) and the groups of its last match. A pattern that does not
// compile matches nothing. One thread at a time.
class ArchiveNameMatcher {
 public:
  explicit ArchiveNameMatcher(const std::string& pattern);
  ArchiveNameMatcher(const ArchiveNameMatcher&) = delete;
  ArchiveNameMatcher& operator=(const ArchiveNameMatcher&) = delete;

  // Runs the pattern over the subject; without a compiled pattern false, the old subject kept.
  bool Match(const std::string& subject);
  // The named group of the last successful match; false when it did not take part or is empty.
  bool GetGroupString(const char* name, std::string* out) const;
  // The group read as a decimal number (its leading digits; clamped to 32 bits).
  bool GetGroupInt(const char* name, int32_t* out) const;
  // Match, then the groups "prefix", "dataset" and "build"; true only when all succeed.
  bool MatchArchiveName(const std::string& subject, std::string* prefix, std::string* dataSet,
                        int32_t* build);

 private:
  std::unique_ptr<Util::Regex> m_regex;
  std::string m_subject;
  Util::RegexMatch m_match;
  bool m_matched = false;
};

class ArchiveSet {
 public:
  // The manifest flag bits of an entry.
  enum ManifestFlag : uint32_t {
    kFlagLocale = 0x1,
    kFlagPlatform = 0x2,
    kFlagVersioned = 0x4,  // the name is read with the matcher
    kFlagLooseFiles = 0x10,
    kFlagSound = 0x80000000,
  };
  static constexpr uint32_t kModeLooseFiles = 0x10;

  // `looseFiles`: the loose-file set, else the archive set.
  explicit ArchiveSet(bool looseFiles);
  ~ArchiveSet();
  ArchiveSet(const ArchiveSet&) = delete;
  ArchiveSet& operator=(const ArchiveSet&) = delete;

  // Builds, sorts and opens the containers (lowest priority first) once; later calls answer 0.
  // `streamed` (may be null) receives the first streamed container opened, unless it holds one.
  // Answers 0, kUnknownProduct, kManifestWalkFailed or kFileReadFailed (the containers opened
  // before the failing one stay open). A cancel stops the opening and still answers 0.
  int32_t OpenArchives(const Scoped<IPatchProduct>& product, Scoped<ArchiveHelper>* streamed);
  int32_t Open(const Scoped<IPatchProduct>& product) { return OpenArchives(product, nullptr); }

  // Gives every container that is read its piece range: the first file of the torrent whose path
  // equals its path (case ignored).
  void MapPieceRanges(const std::vector<Shared::BitTorrent::FileInfo>& files, int32_t pieceSize);

  // "zhCN" and "enCN", case ignored.
  static bool IsAlternateLocale(const std::string& locale);

  void Cancel() { m_cancelled.store(true); }
  // In the order searched: the highest priority first.
  const std::vector<Scoped<ArchiveHelper>>& GetContainers() const { return m_containers; }
  int32_t GetHighestBuild() const { return m_highestBuild; }

 private:
  static bool WalkEntry(void* context, const Quillmar::Streaming::StreamedFileRecord& record);
  bool AddManifestEntry(const std::string& name, uint32_t flags);
  void AddDataSetArchives(const std::string& prefix, const std::string& dataSet, int32_t build);
  void AddLegacyArchive(const std::string& prefix, int32_t build);
  void AddLegacyCacheArchives(int32_t build);
  void AddCacheArchive(const std::string& name, int32_t build, uint32_t kind);
  void AddDataArchive(const std::string& name, int32_t build, uint32_t kind);
  void AddManifestArchive(const std::string& name, int32_t build, uint32_t kind);
  ArchiveHelper* AddContainer(const std::string& path, int32_t build, uint32_t kind, bool target,
                              const char* prefix);
  std::string ResolveDataPath(const std::string& name) const;
  // The alternate locale's archives and override views are in use.
  bool UsesAlternate() const;
  static bool ComparePriority(const Scoped<ArchiveHelper>& a, const Scoped<ArchiveHelper>& b);

  Scoped<IPatchProduct> m_product;
  PatchSettings m_settings;
  int32_t m_highestBuild = 0;
  bool m_opened = false;
  std::atomic<bool> m_cancelled{false};
  std::vector<Scoped<ArchiveHelper>> m_containers;
  std::unique_ptr<ArchiveNameMatcher> m_matcher;
  int32_t m_soundCacheCounter = 0;
  const uint32_t m_mode;
};

}  // namespace Vedev
