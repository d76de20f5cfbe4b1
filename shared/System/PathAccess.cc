#include <atomic>
#include <string>

#include "core/System/File/File.h"
#include "platform/FileModes.h"
#include "platform/ProcessIdentity.h"
#include "shared/System/System.h"

namespace {

// Tries to make the folder "<path>.temp_<n>_" beside the path and removes it again. Another name
// is tried when one exists already (a left-over or another process's probe), which is never
// adopted or removed.
bool ProbeWritableBeside(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  static std::atomic<uint32_t> s_probes{0};
  const uint32_t base =
      static_cast<uint32_t>(Quillmar::Platform::GetProcessIdentity().CurrentProcessId()) * 1000u;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const std::string probe = path + ".temp_" + std::to_string(base + s_probes++) + "_";
    if (Quillmar::File::GetFileType(probe.c_str()) != Quillmar::File::kKindMissing) continue;
    if (!Quillmar::File::CreateNewDirectory(probe.c_str(), false)) return false;
    Quillmar::File::RemoveDirectory(probe.c_str());
    return true;
  }
  return false;
}

}  // namespace

bool CheckPathAccess(const char* path, int flags) {
  if (path == nullptr || path[0] == '\0') return false;
  using Quillmar::Platform::HasAccess;
  if ((flags & kPathReadable) && !HasAccess(path, Quillmar::Platform::kAccessRead)) return false;
  if ((flags & kPathWritable) && !HasAccess(path, Quillmar::Platform::kAccessWrite) &&
      !ProbeWritableBeside(path))
    return false;
  if (flags & kPathExecutable) return HasAccess(path, Quillmar::Platform::kAccessExecute);
  return true;
}

bool IsRunningAsRoot() {
  return Quillmar::Platform::GetProcessIdentity().EffectiveUserId() == 0;
}

bool EnsureOpenPermissions(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  return Quillmar::Platform::AddModeBits(path, [](const Quillmar::Platform::ModeEntry& entry) {
    return entry.isFolder ? 0750u : 0640u;
  });
}
