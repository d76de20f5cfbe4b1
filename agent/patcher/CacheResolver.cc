/*
 * Finds where the patcher's output goes: the open cache archive for a rebuilt file or converted
 * sound, and the disk path for a loose file. CacheResolver takes the handle of a source archive,
 * derives the cache's path from its file name, its patch metadata or a fixed table, and looks that
 * path up among the open archives. It opens nothing itself, so the caches must be open beforehand,
 * and 0 means there is no target. LooseFileResolver asks the product for paths and ties the
 * product's update events to the job that writes its launch binary.
 */
#include "agent/patcher/CacheResolver.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "agent/patcher/PatchJobs.h"
#include "agent/patcher/PathText.h"
#include "archive/Packages/Kavex/KFile.h"
#include "core/System/String/String.h"

namespace Vedev {

using PathText::FileNameOf;

namespace {

constexpr const char* kCacheFolder = "Cache/";
constexpr const char* kBaseDataSet = "base";
// Ends in a slash because Format puts the folder directly before the file name; a base folder
// passed to the constructor needs the same.
constexpr const char* kDefaultBaseFolder = "base/";

// The sound caches of the expansion and sound archives, by archive file name.
struct SoundArchive {
  const char* archive;
  const char* cache;
};
// The numbers must agree with those ArchiveSet assigns to sound caches while it walks the
// manifest.
constexpr SoundArchive kSoundArchives[] = {
    {"expansion1.KVX", "soundcache-1.kvx"}, {"expansion2.KVX", "soundcache-2.kvx"},
    {"expansion3.KVX", "soundcache-3.kvx"}, {"expansion4.KVX", "soundcache-4.kvx"},
    {"sound.KVX", "soundcache-0.kvx"},
};

bool ArchivePathOf(uint64_t archive, std::string* out) {
  char buffer[1024];
  if (!KFileGetArchiveName(archive, buffer, sizeof buffer)) return false;
  *out = buffer;
  return true;
}

// The handle of the open archive (not a view) with that path, 0 when none.
uint64_t FindOpenCache(const std::string& path) {
  return KFileFindOpenArchive(path.c_str(), "");
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  // A text shorter than the prefix does not match, while an empty prefix matches every text.
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// ---- CacheResolver ----

CacheResolver::CacheResolver(const std::string& dataFolder, std::string updateIdentifier,
                             std::string locale, const char* baseDataSet)
    : m_baseDataSet(baseDataSet != nullptr ? baseDataSet : kDefaultBaseFolder),
      m_dataFolder(PathText::Slashed(dataFolder)),
      m_updateIdentifier(std::move(updateIdentifier)),
      m_locale(std::move(locale)) {
  m_cacheFolder = PathText::Join(m_dataFolder, kCacheFolder);
}

std::string CacheResolver::GetBuildSuffix(const std::string& fileName) {
  // Takes the last dash up to the extension, dash included: "p-enUS-42.KVX" gives "-42". A name
  // without a dash has no suffix.
  const size_t dash = fileName.rfind('-');
  if (dash == std::string::npos) return std::string();
  std::string suffix = fileName.substr(dash);
  const size_t dot = suffix.rfind('.');
  if (dot != std::string::npos) suffix.resize(dot);
  return suffix;
}

std::string CacheResolver::Format(const std::string& folder, const char* kindWord,
                                  const std::string& dataSet, const std::string& suffix) const {
  // Folder "enUS/", word "patch", data set "enUS" and suffix "-42" give "enUS/patch-enUS-42.kvx"
  // below the cache folder.
  return m_cacheFolder + folder + kindWord + "-" + dataSet + suffix + ".kvx";
}

std::string CacheResolver::FolderOf(const std::string& dataSet) const {
  // Only the base data set can live in a folder not named after it.
  if (Quillmar::String::EqualsNoCase(dataSet.c_str(), kBaseDataSet)) return m_baseDataSet;
  return dataSet + "/";
}

bool CacheResolver::FormatFromPatchMetadata(uint64_t sourceArchive, const std::string& fileName,
                                            const char* kindWord, std::string* out) const {
  std::vector<uint8_t> metadata;
  if (!KFileGetPatchMetadata(sourceArchive, &metadata)) return false;
  // The data set's name: the text's first line.
  std::string dataSet(metadata.begin(), metadata.end());
  // The length 3 is needed so that the NUL counts as a separator instead of ending the literal.
  // Without a separator the search gives npos and the minimum keeps the whole text: "enUS\r\nx"
  // becomes "enUS".
  dataSet.resize(std::min(dataSet.size(), dataSet.find_first_of(std::string("\r\n\0", 3))));
  if (dataSet.empty()) return false;
  *out = Format(FolderOf(dataSet), kindWord, dataSet, GetBuildSuffix(fileName));
  return true;
}

std::string CacheResolver::FormatCacheArchivePath(const std::string& archivePath,
                                                  const char* kindWord) const {
  // Works from the name alone, without metadata. For "p-enUS-42.KVX" the suffix is "-42"; cutting
  // at the last dash leaves "p-enUS", and the part after its remaining dash is the data set
  // "enUS". From "base-42.KVX" the data set is "base".
  const std::string suffix = GetBuildSuffix(archivePath);
  std::string name = FileNameOf(archivePath);
  const size_t build = name.rfind('-');
  if (build != std::string::npos) name.resize(build);
  const size_t dash = name.rfind('-');
  const std::string dataSet = dash != std::string::npos ? name.substr(dash + 1) : name;
  return Format(FolderOf(dataSet), kindWord, dataSet, suffix);
}

uint64_t CacheResolver::ResolvePatchTarget(uint64_t sourceArchive) {
  std::string path;
  if (!ArchivePathOf(sourceArchive, &path)) return 0;
  const std::string fileName = FileNameOf(path);
  // Only patch archives named with the update identifier have a patch target.
  if (!StartsWith(fileName, m_updateIdentifier)) return 0;
  std::string target;
  if (!FormatFromPatchMetadata(sourceArchive, fileName, "patch", &target)) return 0;
  // 0 also when the name could be formed but that cache is not open.
  return FindOpenCache(target);
}

uint64_t CacheResolver::ResolveSoundTarget(uint64_t sourceArchive) {
  std::string path;
  if (!ArchivePathOf(sourceArchive, &path)) return 0;
  const std::string fileName = FileNameOf(path);
  std::string target;
  // The update identifier is tested first, because a patch archive's name may contain the locale
  // too. If its metadata is unusable the answer is 0, without trying the other rules.
  if (StartsWith(fileName, m_updateIdentifier)) {
    // The word "soundcache-patch" leads to the sound cache of the same build, apart from the one
    // for rebuilt files.
    if (!FormatFromPatchMetadata(sourceArchive, fileName, "soundcache-patch", &target)) return 0;
  } else if (!m_locale.empty() && fileName.find(m_locale) != std::string::npos) {
    target = m_cacheFolder + m_locale + "/soundcache-" + m_locale + ".kvx";
  } else {
    for (const SoundArchive& sound : kSoundArchives) {
      // The whole file name must match, case ignored. The table's names differ, so at most one row
      // sets the target; other archives have no sound cache.
      if (Quillmar::String::EqualsNoCase(fileName.c_str(), sound.archive)) {
        target = m_cacheFolder + sound.cache;
      }
    }
    if (target.empty()) return 0;
  }
  return FindOpenCache(target);
}

// ---- LooseFileResolver ----

bool IsContainedEntryName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find_first_of("/\\", start), name.size());
    // Compares whole path components, split at either slash: "a/../b" is refused, "a..b/c"
    // accepted.
    if (name.compare(start, end - start, "..") == 0) return false;
    // After the last component this passes the name's size and ends the loop. A trailing slash
    // gives one more, empty component, which is valid to compare.
    start = end + 1;
  }
  return true;
}

std::string LooseFileResolver::ResolveLoosePath(const std::string& entryName) {
  // An empty result means that there is no product or the name was refused.
  if (!m_product || !IsContainedEntryName(entryName)) return std::string();
  return m_product->ResolvePath(entryName);
}

void LooseFileResolver::AttachLaunchAction(ExtractJob& job) {
  if (!m_product) return;
  const std::string launch = m_product->GetBinaryLaunchPath();
  // Only the job writing the launch binary gets the action; the paths are compared without case.
  if (launch.empty() || !Quillmar::String::EqualsNoCase(launch.c_str(), job.GetPath().c_str())) {
    return;
  }
  // The lambda captures this counted copy rather than the resolver, so the product stays alive for
  // as long as the job holds the action.
  Scoped<IPatchProduct> product = m_product;
  job.SetAction([product] { return product->RunUpdateEvents(); });
}

}  // namespace Vedev
