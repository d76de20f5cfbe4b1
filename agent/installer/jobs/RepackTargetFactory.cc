/*
 * Turns a plain description of a repack target into the matching target object. Both records are
 * filled from the spec, and the uninstall record is stored inside the new object itself, because
 * the target keeps just a pointer to it.
 */
#include "agent/installer/jobs/RepackTargetFactory.h"

#include "agent/installer/jobs/FileTargets.h"
#include "agent/installer/jobs/KVXTarget.h"
#include "agent/installer/jobs/StreamingKVXTarget.h"

namespace Installer {

namespace {

// Holds the uninstall record the target refers to; a base so that it is made before the target.
struct UninstallHolder {
  UninstallInfo record;
};

// Bases are destroyed in reverse order, so the record is still there while T's destructor runs.
// T's constructor must take the resolution and the record's address as its last two parameters.
template <class T>
class Owning final : private UninstallHolder, public T {
 public:
  template <class... Args>
  Owning(UninstallInfo uninstall, ConflictResolution resolution, Args&&... args)
      : UninstallHolder{std::move(uninstall)},
        T(std::forward<Args>(args)..., std::move(resolution), &this->record) {}
};

}  // namespace

std::unique_ptr<IRepackTarget> MakeRepackTarget(const RepackTargetSpec& spec) {
  UninstallInfo uninstall;
  uninstall.type = static_cast<uint32_t>(spec.uninstallType);
  uninstall.message = spec.uninstallText;
  ConflictResolution resolution;
  resolution.rule = static_cast<uint32_t>(spec.conflictRule);
  resolution.message = spec.conflictText;
  switch (spec.kind) {
    case RepackKind::kArchive:
      return std::make_unique<Owning<KVXTarget>>(std::move(uninstall), std::move(resolution),
                                                 spec.archivePath, spec.formatVersion);
    case RepackKind::kFile:
      return std::make_unique<Owning<FileTarget>>(std::move(uninstall), std::move(resolution));
    case RepackKind::kFork:
      return std::make_unique<Owning<ForkTarget>>(std::move(uninstall), std::move(resolution));
    // Both kinds are filled through the same class; formatVersion is not passed on here.
    case RepackKind::kStreamed:
    case RepackKind::kMigrated:
      return std::make_unique<Owning<StreamingKVXTarget>>(
          std::move(uninstall), std::move(resolution), spec.archivePath);
    default:
      return nullptr;
  }
}

}  // namespace Installer

namespace Installer {

// The cast is unchecked, so the target must derive from RepackTarget.
InstallerStatus ConflictCheckTarget(IRepackTarget& target) {
  return static_cast<RepackTarget&>(target).ConflictCheck();
}

}  // namespace Installer
