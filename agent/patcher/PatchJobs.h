// The four jobs of the patch catalog, one per file that needs work:
//
//   PatchJob    writes the newest copy of a file (the archive layer applies its patch chain) into
//               its cache archive, checked by MD5;
//   OggJob      converts an Ogg Vorbis file into a WAV file of a sound cache;
//   ExtractJob  writes a file out of the archives as a loose file on disk, guarded by a backup,
//               an MD5 check and a revert;
//   DeleteJob   deletes a loose file.
//
// The catalog makes each job on the patcher's thread, keeps it until it hands it to its worker
// pool, and the pool runs it once on its single worker thread. Jobs share nothing with the patcher
// but the archive layer and the file interface, which lock for themselves; ExtractJob::NeedsUpdate
// also runs on the patcher's thread, on a job that never runs. The catalog does not look at a
// job's result: failures leave their lines in "Logs/ZozuvEzaroz.log" and on standard output, and
// an extract job leaves the previous loose file in place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "agent/patcher/FileContainer.h"
#include "agent/service/base/Scoped.h"
#include "core/System/File/FileStack.h"
#include "core/System/Jobs/Job.h"

namespace Vedev {

// Four-character kinds, the first character in the high byte. They also select the pool.
inline constexpr uint32_t kJobKindPatch = 0x70746368;    // "ptch"
inline constexpr uint32_t kJobKindOgg = 0x6F676700;      // "ogg" and a zero byte
inline constexpr uint32_t kJobKindExtract = 0x65787472;  // "extr"
inline constexpr uint32_t kJobKindDelete = 0x646C7465;   // "dlte"

// Decodes the Ogg Vorbis file `source` and writes it as the WAV file `wavName` into the archive
// `target`; true on success. The installer's conversion code provides it; without one, Ogg jobs
// fail.
using SoundConverter =
    std::function<bool(KFileHandle source, uint64_t target, const std::string& wavName)>;

class PatchJobBase : public Quillmar::Jobs::Job {
 public:
  PatchJobBase() : Job(0) {}
  virtual uint32_t GetKind() const = 0;
  uint32_t GetPoolKey() override { return GetKind(); }
};

// A job that reads one open archive file. `name` is the target name or path.
class ArchiveJob : public PatchJobBase {
 public:
  ArchiveJob(Scoped<AutocloseFile> source, std::string name)
      : m_source(std::move(source)), m_name(std::move(name)) {}
  KFileHandle GetSource() const { return m_source->GetHandle(); }

 protected:
  Scoped<AutocloseFile> m_source;
  std::string m_name;
};

class PatchJob final : public ArchiveJob {
 public:
  // `name` is the file's name inside the cache archive `target`.
  PatchJob(Scoped<AutocloseFile> source, std::string name, uint64_t target)
      : ArchiveJob(std::move(source), std::move(name)), m_target(target) {}
  bool Run() override;
  uint32_t GetKind() const override { return kJobKindPatch; }

 private:
  uint64_t m_target;
};

class OggJob final : public ArchiveJob {
 public:
  OggJob(Scoped<AutocloseFile> source, std::string wavName, uint64_t target,
         SoundConverter converter)
      : ArchiveJob(std::move(source), std::move(wavName)),
        m_target(target),
        m_converter(std::move(converter)) {}
  bool Run() override;
  uint32_t GetKind() const override { return kJobKindOgg; }

 private:
  uint64_t m_target;
  SoundConverter m_converter;
};

class ExtractJob final : public ArchiveJob {
 public:
  // `outputPath` is the loose file's full path.
  ExtractJob(Scoped<AutocloseFile> source, std::string outputPath)
      : ArchiveJob(std::move(source), std::move(outputPath)) {}
  // Writes the loose file unless it is already the archive's copy; then runs the action, whose
  // answer is the job's.
  bool Run() override;
  uint32_t GetKind() const override { return kJobKindExtract; }

  // Whether the loose file (on the local disk only) must be written: missing, another size, or
  // another MD5 than the archive's copy.
  bool NeedsUpdate();
  // Run after a successful write; its answer is the job's result.
  void SetAction(std::function<bool()> action) { m_action = std::move(action); }
  const std::string& GetPath() const { return m_name; }

 private:
  // Moves the old file aside, writes the new one, then drops the old one or puts it back.
  bool Extract();

  std::function<bool()> m_action;
  std::string m_backupPath;
};

class DeleteJob final : public PatchJobBase {
 public:
  explicit DeleteJob(std::string path) : m_path(std::move(path)) {}
  // Deletes the file at the path; nothing there, or a folder, succeeds untouched.
  bool Run() override;
  uint32_t GetKind() const override { return kJobKindDelete; }

 private:
  std::string m_path;
};

// The MD5 of the first `size` bytes of the file at `path` on `stack`, read in chunks of at most
// 1 MiB; false when the open or a read fails.
bool ComputeFileMD5(const Quillmar::File::StackRef& stack, const char* path, uint64_t size,
                    uint8_t digest[16]);

}  // namespace Vedev
