// Where the result of a patch job goes: which open cache archive receives a rebuilt file, which
// sound cache receives a converted WAV file, and which path on disk a loose file is written to.
//
// CacheResolver answers for archive patching by naming the cache after the source archive's patch
// metadata (the data set it patches) and the build in its file name; the archive set has already
// opened every cache as a target, so the resolver only finds the open archive. LooseFileResolver
// answers for loose files through the product's path rules. A target of 0, or an empty path,
// means there is none: the catalog then makes no job.
//
// Resolvers are immutable after construction and counted: the patcher makes one per catalog and
// hands it over. They are called on the patcher's thread while the catalog makes jobs and only
// read their fields and ask the archive layer, which locks for itself.
#pragma once

#include <cstdint>
#include <string>

#include "agent/patcher/PatchProduct.h"
#include "agent/service/base/Scoped.h"
#include "core/System/Lock/RefCounted.h"

namespace Vedev {

class ExtractJob;

class ICacheResolver : public Quillmar::Lock::RefCounted {
 public:
  ~ICacheResolver() override = default;

  // The open cache archive for files patched out of `sourceArchive` (an archive or view handle).
  virtual uint64_t ResolvePatchTarget(uint64_t sourceArchive) { return 0; }
  // The open sound cache for WAV files converted from Ogg Vorbis files of `sourceArchive`.
  virtual uint64_t ResolveSoundTarget(uint64_t sourceArchive) { return 0; }
  // The loose file's path for an archive entry name.
  virtual std::string ResolveLoosePath(const std::string& entryName) { return std::string(); }
  // Gives an extract job the action that must follow its write, when there is one.
  virtual void AttachLaunchAction(ExtractJob& job) {}
};

class CacheResolver final : public ICacheResolver {
 public:
  // `baseDataSet` (may be null) is the folder of the data set "base" inside the cache folder,
  // "base/" when null.
  CacheResolver(const std::string& dataFolder, std::string updateIdentifier, std::string locale,
                const char* baseDataSet);

  uint64_t ResolvePatchTarget(uint64_t sourceArchive) override;
  uint64_t ResolveSoundTarget(uint64_t sourceArchive) override;

  // The cache archive's path for an archive path named "<...>-<data set>-<build>.<ext>", with
  // the kind word ("patch", "soundcache-patch") in front of the data set.
  std::string FormatCacheArchivePath(const std::string& archivePath, const char* kindWord) const;
  // The path of the cache for an archive whose patch metadata names the data set it patches;
  // false when the archive has none.
  bool FormatFromPatchMetadata(uint64_t sourceArchive, const std::string& fileName,
                               const char* kindWord, std::string* out) const;
  // The text of the file name from its last "-" to the dot of its extension ("-12345" for
  // "game-12345.KVX"); empty when the name holds no "-".
  static std::string GetBuildSuffix(const std::string& fileName);

  const std::string& GetDataFolder() const { return m_dataFolder; }

 private:
  // "<data folder>/Cache/<folder><kind>-<data set><suffix>.kvx".
  std::string Format(const std::string& folder, const char* kindWord, const std::string& dataSet,
                     const std::string& suffix) const;
  // The folder of a data set inside the cache folder.
  std::string FolderOf(const std::string& dataSet) const;

  std::string m_cacheFolder;  // the data folder joined with "Cache/"
  std::string m_baseDataSet;
  std::string m_dataFolder;  // backslashes made slashes
  std::string m_updateIdentifier;
  std::string m_locale;
};

class LooseFileResolver final : public ICacheResolver {
 public:
  explicit LooseFileResolver(Scoped<IPatchProduct> product) : m_product(std::move(product)) {}

  // The product's path for the name. Names from the archives are outside input: one that is
  // absolute or climbs with ".." gets no path, so no loose file outside the product is touched.
  std::string ResolveLoosePath(const std::string& entryName) override;
  // When the job writes the product's launch executable, it runs the product's on-update events
  // after its write.
  void AttachLaunchAction(ExtractJob& job) override;

 private:
  Scoped<IPatchProduct> m_product;
};

// An entry name that names a path inside the folder it is joined to: not absolute, no ".."
// component (either separator).
bool IsContainedEntryName(const std::string& name);

}  // namespace Vedev
