/*
 * Turns the streaming manifest into an ordered list of open archive containers. OpenArchives
 * copies the product's settings, then the manifest walk hands each entry through WalkEntry to
 * AddManifestEntry, which picks names, kinds and builds and ends in AddContainer. The build serves
 * as the priority, so newer patch archives and their caches are searched before older data.
 * Sorting happens once after the walk, and opening runs through the sorted list backwards. The
 * mode fixed at construction decides which manifest entries count and whether caches are added.
 */
#include "agent/patcher/ArchiveSet.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "agent/patcher/PathText.h"
#include "archive/Packages/Streaming/ManifestInfo.h"
#include "shared/Codes/AnswerCodes.h"

namespace Vedev {

using PathText::Join;
using PathText::SameNoCase;
using PathText::Slashed;

// ---- ArchiveNameMatcher ----

ArchiveNameMatcher::ArchiveNameMatcher(const std::string& pattern) {
  try {
    m_regex = std::make_unique<Util::Regex>(pattern.c_str());
  } catch (const Util::Exception&) {
    // The null regex makes every Match fail, so a bad pattern shows up later, when the first
    // versioned manifest entry is refused.
    m_regex.reset();
  }
}

bool ArchiveNameMatcher::Match(const std::string& subject) {
  if (!m_regex) return false;
  // The groups are read after this call returns, as views of the subject, so the object keeps its
  // own copy instead of relying on the caller's string.
  m_subject = subject;
  m_matched = m_regex->Match(m_subject, &m_match);
  return m_matched;
}

bool ArchiveNameMatcher::GetGroupString(const char* name, std::string* out) const {
  if (!m_matched || !m_match.Took(name)) return false;
  const std::string_view group = m_match.Group(name);
  if (group.empty()) return false;
  out->assign(group);
  return true;
}

bool ArchiveNameMatcher::GetGroupInt(const char* name, int32_t* out) const {
  std::string text;
  if (!GetGroupString(name, &text)) return false;
  // strtoll stops at the first character that is not a digit and saturates by itself; the clamp
  // then narrows to 32 bits. "12a" gives 12, "99999999999" gives 2147483647, and text without
  // leading digits gives 0, still with true.
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  *out = static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
  return true;
}

bool ArchiveNameMatcher::MatchArchiveName(const std::string& subject, std::string* prefix,
                                          std::string* dataSet, int32_t* build) {
  // Match has to run first, since the groups belong to the last match. The outputs are filled from
  // left to right, so a failure at "build" leaves prefix and dataSet already overwritten.
  return Match(subject) && GetGroupString("prefix", prefix) &&
         GetGroupString("dataset", dataSet) && GetGroupInt("build", build);
}

// ---- ArchiveSet ----

ArchiveSet::ArchiveSet(bool looseFiles) : m_mode(looseFiles ? kModeLooseFiles : 0) {}

ArchiveSet::~ArchiveSet() = default;

bool ArchiveSet::IsAlternateLocale(const std::string& locale) {
  return SameNoCase(locale, "zhCN") || SameNoCase(locale, "enCN");
}

bool ArchiveSet::UsesAlternate() const {
  // Reads the copied settings, so the answer means something only once OpenArchives has fetched
  // them. The loose-file set never uses the alternate archives.
  return m_mode == 0 && !m_settings.archiveOverrideSubpath.empty() &&
         IsAlternateLocale(m_settings.selectedLocale);
}

std::string ArchiveSet::ResolveDataPath(const std::string& name) const {
  // A rooted name is taken as it is; any other name is placed under the product's data folder.
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return Slashed(name);
  return Slashed(Join(m_settings.dataDir, name));
}

bool ArchiveSet::ComparePriority(const Scoped<ArchiveHelper>& a, const Scoped<ArchiveHelper>& b) {
  // Higher priority first, then higher kind, then caches before archives that are only read. For
  // build 42 of one kind, the cache is thus searched before the patch archive it was made from.
  // Full ties answer false both ways, and the stable sort keeps them in manifest order.
  if (a->GetPriority() != b->GetPriority()) return a->GetPriority() > b->GetPriority();
  if (a->GetKind() != b->GetKind()) return a->GetKind() > b->GetKind();
  return a->IsTarget() && !b->IsTarget();
}

int32_t ArchiveSet::OpenArchives(const Scoped<IPatchProduct>& product,
                                 Scoped<ArchiveHelper>* streamed) {
  if (!product) return Shared::Codes::kUnknownProduct;
  // After a completed call the product argument is ignored and `streamed` is left untouched.
  if (m_opened) return 0;
  m_product = product;
  m_settings = product->GetPatchSettings();
  m_matcher = std::make_unique<ArchiveNameMatcher>(m_mode == kModeLooseFiles
                                                       ? m_settings.loosePatchPattern
                                                       : m_settings.updateRegex);
  // When an archive failed to open, the containers are still here, so a new attempt skips the walk
  // and goes straight to opening.
  if (m_containers.empty()) {
    if (!Quillmar::Streaming::ForEachStreamedFile(&ArchiveSet::WalkEntry, this)) {
      return Shared::Codes::kManifestWalkFailed;
    }
    if (UsesAlternate()) {
      // The alternate archive goes one above the highest build, and the override views follow
      // above it. With a highest build of 100 the archive gets 101 and the views 102, 103 and so
      // on. This runs before the sort, so the views are numbered in manifest order, with the
      // alternate archive, added last, getting the highest.
      const int32_t highest = m_highestBuild;
      ArchiveHelper* alternate =
          AddContainer(ResolveDataPath("alternate.KVX"), highest + 1, kKindLocale, false, nullptr);
      alternate->AddView("alternate");
      uint32_t priority = static_cast<uint32_t>(highest) + 2;
      for (const Scoped<ArchiveHelper>& container : m_containers) {
        container->SetOverrideView(m_settings.archiveOverrideSubpath, priority++);
      }
    }
    std::stable_sort(m_containers.begin(), m_containers.end(), &ArchiveSet::ComparePriority);
  }
  // Lowest priority first, so that of two archives of one priority the one searched first is
  // the newer.
  for (auto it = m_containers.rbegin(); it != m_containers.rend(); ++it) {
    if (m_cancelled.load()) break;
    if (!(*it)->Open(true)) return Shared::Codes::kFileReadFailed;
    // Opening starts at the low end, so among several streamed archives the one with the lowest
    // priority is reported.
    if (streamed != nullptr && !*streamed && (*it)->IsStreamed()) *streamed = *it;
  }
  // Also reached after a cancel, so a later call does not resume the opening.
  m_opened = true;
  return 0;
}

bool ArchiveSet::WalkEntry(void* context, const Quillmar::Streaming::StreamedFileRecord& record) {
  return static_cast<ArchiveSet*>(context)->AddManifestEntry(record.resolvedPath,
                                                            static_cast<uint32_t>(record.flags));
}

bool ArchiveSet::AddManifestEntry(const std::string& name, uint32_t flags) {
  // The loose-file flag and the loose-file mode are the same bit, 0x10, so one comparison selects
  // the entries for either kind of set. Entries of the other kind are skipped with true, which is
  // not a failure.
  if ((flags & kFlagLooseFiles) != m_mode) return true;
  if ((flags & kFlagVersioned) != 0) {
    if (m_mode == kModeLooseFiles) {
      int32_t build = 0;
      if (!m_matcher->Match(name) || !m_matcher->GetGroupInt("build", &build)) return false;
      // A build newer than the target is left out without failing the entry.
      if (build <= m_settings.targetBuild) AddDataArchive(name, build, kKindBase);
      return true;
    }
    std::string prefix, dataSet;
    int32_t build = 0;
    if (!m_matcher->MatchArchiveName(name, &prefix, &dataSet, &build)) return false;
    AddDataSetArchives(prefix, dataSet, build);
    return true;
  }
  // Locale wins when both bits are set: flags 0x3 give kKindLocale.
  const uint32_t kind = (flags & kFlagLocale) != 0     ? kKindLocale
                        : (flags & kFlagPlatform) != 0 ? kKindPlatform
                                                       : kKindBase;
  // Unversioned archives get build 0 and so rank below every patch archive with a positive build.
  AddManifestArchive(name, 0, kind);
  if ((flags & kFlagSound) != 0 && m_settings.performOggToWav) {
    const std::string& locale = m_settings.selectedLocale;
    if ((flags & kFlagLocale) != 0) {
      AddCacheArchive("Cache/" + locale + "/soundcache-" + locale + ".kvx", 0, kKindLocale);
    } else {
      // The counter advances only for sound archives without the locale flag, so manifest order
      // decides the number. CacheResolver's fixed table expects 0 for sound.KVX and 1 for
      // expansion1.KVX; another order would pair archives with the wrong caches.
      AddCacheArchive("Cache/soundcache-" + std::to_string(m_soundCacheCounter++) + ".kvx", 0,
                      kKindBase);
    }
  }
  return true;
}

void ArchiveSet::AddDataSetArchives(const std::string& prefix, const std::string& dataSet,
                                    int32_t build) {
  // Checked before the highest build is raised, so skipped builds do not influence the alternate
  // priorities.
  if (build > m_settings.targetBuild) return;
  m_highestBuild = std::max(m_highestBuild, build);
  if (dataSet.empty()) {
    AddLegacyArchive(prefix, build);
    AddLegacyCacheArchives(build);
    return;
  }
  std::string folder = dataSet + "/";
  uint32_t kind = kKindBase;
  // The locale is compared without case, the platform name and "base" exactly. Data sets matching
  // none of them, such as another language, add no containers.
  if (SameNoCase(dataSet, m_settings.selectedLocale)) {
    kind = kKindLocale;
  } else if (dataSet == m_settings.platformName) {
    kind = kKindPlatform;
  } else if (dataSet == "base") {
    // The configured folder is put directly in front of the file name, so it must bring its own
    // trailing separator.
    if (m_settings.hasBaseUpdateFilesDir) folder = m_settings.baseUpdateFilesDir;
  } else {
    return;
  }
  // Prefix "p", data set "enUS" and build 42 give "enUS/p-42.KVX" and the cache
  // "Cache/enUS/patch-enUS-42.KVX". CacheResolver rebuilds the cache names by the same scheme, so
  // both places must change together.
  const std::string number = std::to_string(build);
  AddDataArchive(folder + prefix + "-" + number + ".KVX", build, kind);
  AddCacheArchive("Cache/" + folder + "patch-" + dataSet + "-" + number + ".KVX", build, kind);
  if (m_settings.performOggToWav) {
    AddCacheArchive("Cache/" + folder + "soundcache-patch-" + dataSet + "-" + number + ".KVX",
                    build, kind);
  }
}

void ArchiveSet::AddLegacyArchive(const std::string& prefix, int32_t build) {
  ArchiveHelper* archive =
      AddContainer(ResolveDataPath(prefix + "-" + std::to_string(build) + ".KVX"), build,
                   kKindLocale, false, nullptr);
  archive->AddView("base");
  archive->AddView(m_settings.selectedLocale);
  if (UsesAlternate()) archive->AddView(m_settings.selectedLocale + "-alternate/alternate");
}

void ArchiveSet::AddLegacyCacheArchives(int32_t build) {
  const std::string number = std::to_string(build);
  const std::string& locale = m_settings.selectedLocale;
  AddCacheArchive("Cache/patch-base-" + number + ".KVX", build, kKindBase);
  AddCacheArchive("Cache/soundcache-patch-base-" + number + ".KVX", build, kKindBase);
  AddCacheArchive("Cache/" + locale + "/patch-" + locale + "-" + number + ".KVX", build,
                  kKindLocale);
  if (UsesAlternate()) {
    // Above every build.
    AddCacheArchive("Cache/" + locale + "/patch-alternate-" + number + ".KVX", -1, kKindLocale);
  }
  AddCacheArchive("Cache/" + locale + "/soundcache-patch-" + locale + "-" + number + ".KVX",
                  build, kKindLocale);
}

ArchiveHelper* ArchiveSet::AddContainer(const std::string& path, int32_t build, uint32_t kind,
                                        bool target, const char* prefix) {
  // Only the lowest bit of useSparse counts here, and archives that are written are never sparse.
  const bool sparse = !target && (m_settings.useSparse & 1) != 0;
  m_containers.push_back(MakeScoped<ArchiveHelper>(path, static_cast<uint32_t>(build), kind,
                                                   sparse, target, prefix));
  // The pointer does not own the container; the list's counted reference keeps it alive, also when
  // the vector grows.
  return m_containers.back().Get();
}

void ArchiveSet::AddCacheArchive(const std::string& name, int32_t build, uint32_t kind) {
  // Loose-file sets have no caches. Leaving here also keeps the cache's build out of the highest
  // build.
  if (m_mode == kModeLooseFiles) return;
  m_highestBuild = std::max(m_highestBuild, build);
  AddContainer(ResolveDataPath(name), build, kind, true, nullptr);
}

void ArchiveSet::AddDataArchive(const std::string& name, int32_t build, uint32_t kind) {
  m_highestBuild = std::max(m_highestBuild, build);
  AddContainer(ResolveDataPath(name), build, kind, false, nullptr);
}

void ArchiveSet::AddManifestArchive(const std::string& name, int32_t build, uint32_t kind) {
  m_highestBuild = std::max(m_highestBuild, build);
  // Only unversioned archives of the archive set can get the install folder as prefix; versioned
  // ones come through AddDataArchive without it.
  const bool prefixed = m_settings.fullpathHash && m_mode == 0;
  AddContainer(ResolveDataPath(name), build, kind, false,
               prefixed ? m_settings.installDir.c_str() : nullptr);
}

void ArchiveSet::MapPieceRanges(const std::vector<Shared::BitTorrent::FileInfo>& files,
                                int32_t pieceSize) {
  for (const Scoped<ArchiveHelper>& container : m_containers) {
    // Caches are written locally and take no pieces from the download. A container without a
    // matching torrent file keeps the range it had. Before OpenArchives the list is empty and
    // nothing is mapped.
    if (container->IsTarget()) continue;
    for (const Shared::BitTorrent::FileInfo& file : files) {
      if (SameNoCase(file.path, container->GetPath())) {
        container->SetPieceRange(file.firstPiece, file.endPiece, pieceSize);
        break;
      }
    }
  }
}

}  // namespace Vedev
