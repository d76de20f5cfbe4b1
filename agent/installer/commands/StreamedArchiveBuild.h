// The execute phase of repack_into for a streamed archive: the partial archive file laid out,
// its header and tables retrieved, and every file of the archive that a local source gives built
// into its place.
//
//   streamkvx   a streamed install: the partial file is made the archive's size (or kept when it
//               is long enough already), its header and tables come from the archive's primer
//               ("primers/<container>.primer") and the servers, the file is served at its path;
//               then the files are planned and built (a web install stops after the tables).
//   migratekvx  an archive the game has becomes its new version in place: the blocks of the old
//               archive that are local are listed, the partial file takes the new size and
//               version (negated until the release: the file is unfinished), the new tables are
//               retrieved, and every file of the new archive that lies where an unchanged local
//               block of the old one lies is kept; the others are built.
//
// Planning: every block of the new archive is kept (its bytes are local, or an unchanged block
// of the old archive lies there), built (from a patch of the run's patch list whose result has
// the file's MD5, from another open archive that holds the file with that MD5, or a texture's
// small mips from its DDS), or left to the streaming layer. The gaps between blocks, and the
// space from the last block to the tables, are written as zeros, so that the blocks they share
// with files are whole. Work goes through the job pipeline (compress jobs encode each file's
// stored block for the target, StreamingKVXTarget.h; with `kvxcopy` a source archive's stored
// block that agrees with the target's is copied as it stands, checked but not decoded). Nothing
// but the archive's own file is written.
//
// Errors: a cancel ends a step with code 4 and an empty message; a full disk is
// "{DiskIsTooFullFor%s}" (detail 105); the table retrieval never gives up by itself (impediment
// 803 after every 10 failed opens); with `streamingOptional` the errors of the build become
// success. Runs on the installer's worker thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "agent/installer/jobs/WorkOrders.h"
#include "agent/installer/text/InstallerStatus.h"
#include "core/System/Hash/MD5.h"

namespace Installer {

class StreamingKVXTarget;

class StreamedArchiveBuild {
 public:
  struct Settings {
    std::string container;  // as the script names it
    std::string path;       // the run's target path joined with it
    int64_t size = 0;       // the `size` attribute
    bool kvxCopy = false;
    bool streamingOptional = false;
    bool webInstall = false;
    float timeWeight = 0.0f;  // the command's share of the phase
  };

  StreamedArchiveBuild(Settings settings, StreamingKVXTarget& target);
  StreamedArchiveBuild(const StreamedArchiveBuild&) = delete;
  StreamedArchiveBuild& operator=(const StreamedArchiveBuild&) = delete;

  InstallerStatus Build();    // streamkvx
  InstallerStatus Migrate();  // migratekvx
  // The archive's version as the manifest gives it (migratekvx), 0 otherwise.
  int32_t Version() const { return m_version; }

  // The size the partial file of an archive of `size` bytes takes on the disk: the data, one
  // bit per block of the streaming layer's block size, and the trailer.
  static uint64_t PartialFileSize(uint64_t size);

 private:
  using Digest = Quillmar::Util::MD5Digest;

  enum Kind : int32_t {
    kBuilt = 1,      // from a local source, through a copy work order
    kRecoded = 2,    // decompressed and compressed again, or patched
    kRawRegion = 3,  // zeros up to the next entry
    kCopyPatch = 4,
    kKept = 5,   // its bytes are local, or an unchanged block of the old archive lies there
    kRemote = 6,  // left to the streaming layer
    kRedMip = 7,
  };
  struct LocalBlock {
    Digest md5{};
    uint64_t storedSize = 0;
    bool used = false;
  };
  struct PlanEntry {
    uint64_t length = 0;
    int32_t kind = kRemote;
  };
  struct WorkRecord {
    std::string name;
    uint64_t fileSize = 0;
    uint64_t storedSize = 0;
    uint64_t tail = 0;  // the MD5s of its raw chunks behind the stored bytes
    uint64_t trailingZeros = 0;
    uint32_t flags = 0;
    WorkOrderBuilder builder = nullptr;
    uint64_t sourceArchive = 0;
    int32_t kind = kRemote;
    RepackInputs inputs;
    int64_t order = -1;  // the write phase's sort key; -1 sorts last
  };

  // A block with stored bytes of a file that exists (no delete marker).
  static bool IsStoredBlock(uint32_t flags, uint64_t storedSize);

  // ---- Preparation ----
  InstallerStatus Preallocate(const std::string& path, int64_t size);
  InstallerStatus RetrieveTables(const std::string& path, uint64_t* archive);
  InstallerStatus OpenStreamed(uint64_t* archive);
  InstallerStatus OpenMigrated(uint64_t* archive);
  InstallerStatus CollectLocalBlocks();
  InstallerStatus ReadDigestList(uint64_t archive);

  // ---- Planning and filling ----
  // Plans every block of the archive, then closes it.
  InstallerStatus Plan(uint64_t archive);
  bool FindSource(uint64_t archive, WorkRecord& record, const Digest& md5);
  InstallerStatus WritePhase();
  InstallerStatus MarkKeptBlocks();
  InstallerStatus WalkBlocks();
  InstallerStatus Run(WorkRecord& record, uint64_t offset);
  InstallerStatus ZeroRegion(uint64_t offset, uint64_t length);
  float Share(uint64_t bytes, int32_t kind) const;
  // A build error as the command answers it: success with `streamingOptional` unless a cancel
  // was asked for.
  InstallerStatus Optional(InstallerStatus status) const;
  static bool Cancelled();

  Settings m_settings;
  StreamingKVXTarget& m_target;
  std::string m_path;  // p, slash form
  int32_t m_version = 0;
  float m_writeShare = 1.0f;
  uint64_t m_totalStored = 0;
  int64_t m_sources = 0;
  std::map<uint64_t, LocalBlock> m_localBlocks;
  std::map<uint64_t, PlanEntry> m_plan;
  std::map<uint64_t, WorkRecord> m_records;
};

}  // namespace Installer
