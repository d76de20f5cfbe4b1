// The checks of the install handshake: the target folder, the data source and the machine's
// minimum requirements.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "agent/products/InstallerHandshaking.h"
#include "agent/products/ProductServices.h"
#include "agent/service/base/Log.h"
#include "agent/service/util/Util.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/Time/SystemInfo.h"
#include "shared/Codes/AnswerCodes.h"
#include "shared/System/System.h"

namespace Vedev {
namespace {

constexpr size_t kPathSize = 1024;
// The status tracker's stage of the minimum system check.
constexpr int32_t kSpecificationStage = 3;

InstallerHandshaking::Machine RunningMachine() {
  InstallerHandshaking::Machine machine;
  machine.osVersion = &GetSystemOSVersion;
  machine.memoryBytes = &Quillmar::System::GetPhysicalMemory;
  machine.physicalCores = &Quillmar::System::GetProcessorCount;
  machine.cpuHertz = &Quillmar::System::GetCPUFrequency;
  machine.freeSpace = [](const std::string& folder) {
    return static_cast<int64_t>(Quillmar::File::GetFreeSpace(folder.c_str()));
  };
  machine.ejectable = [](const std::string& path) {
    return Util::IsOnEjectableMedia(path.c_str());
  };
  return machine;
}

std::mutex g_machineMutex;
InstallerHandshaking::Machine g_machine = RunningMachine();  // guarded by g_machineMutex

InstallerHandshaking::Machine GetMachine() {
  std::lock_guard<std::mutex> lock(g_machineMutex);
  return g_machine;
}

bool IsFolderOfAnotherProduct(const std::string& folder, const std::string& uid) {
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  return services->isFolderClaimed && services->isFolderClaimed(folder, uid);
}

}  // namespace

void InstallerHandshaking::SetMachineForTesting(Machine machine) {
  std::lock_guard<std::mutex> lock(g_machineMutex);
  g_machine = std::move(machine);
}

void InstallerHandshaking::ResetMachineForTesting() { SetMachineForTesting(RunningMachine()); }

bool InstallerHandshaking::FindExistingParentFolder(const std::string& path,
                                                    std::string& folder) {
  char buffer[kPathSize];
  snprintf(buffer, sizeof(buffer), "%s", path.c_str());
  while (buffer[0] != '\0' && Quillmar::File::GetFileType(buffer) != Quillmar::File::kKindFolder) {
    char parent[kPathSize];
    Quillmar::File::SplitPath(buffer, parent, sizeof(parent), nullptr, 0);
    Quillmar::File::RemoveTrailingSeparator(parent);
    if (strcmp(parent, buffer) == 0) {
      break;  // "/" itself is missing: nothing above it
    }
    snprintf(buffer, sizeof(buffer), "%s", parent);
  }
  if (buffer[0] == '\0' && path.rfind('/', 0) == 0) {
    snprintf(buffer, sizeof(buffer), "/");
  }
  Quillmar::File::AddTrailingSeparator(buffer, sizeof(buffer), 0);
  folder = buffer;
  return !folder.empty() && Quillmar::File::GetFileType(buffer) == Quillmar::File::kKindFolder;
}

bool InstallerHandshaking::CheckGameDirSection() {
  GameDirSection& section = m_state->form.gameDir;
  const std::string& folder = section.gameDir;
  int32_t code = folder.empty() ? Shared::Codes::kNoTargetFolder : 0;
  section.warning = 0;
  if (section.requiredSpace > 0 && !folder.empty()) {
    const Machine machine = GetMachine();
    bool usable = true;
    if (Util::IsOnSystemVolume(folder.c_str())) {
      LogAndPrint(kLogErrors, "InstallerHandshaking - System folder selected (%s).\n",
                  folder.c_str());
      code = Shared::Codes::kSystemFolder;
      usable = false;
    } else if (!Quillmar::File::IsAbsolutePath(folder.c_str()) || machine.ejectable(folder) ||
               !Util::IsValidFileName(folder.c_str())) {
      LogAndPrint(kLogErrors, "InstallerHandshaking - Invalid folder selected (%s).\n",
                  folder.c_str());
      code = Shared::Codes::kFolderUnusable;
      usable = false;
    }
    if (IsFolderOfAnotherProduct(folder, m_state->uid)) {
      LogAndPrint(kLogErrors, "InstallerHandshaking - Existing game folder selected (%s).\n",
                  folder.c_str());
      code = Shared::Codes::kFolderUnusable;
      usable = false;
    }
    if (folder.size() >= kPathSize) {
      LogAndPrint(kLogErrors, "InstallerHandshaking - Long folder selected(%s).\n",
                  folder.c_str());
      code = Shared::Codes::kFolderNameTooLong;
    } else if (usable) {
      std::string probe;
      if (Quillmar::File::IsDirectory(folder.c_str())) {
        char buffer[kPathSize];
        snprintf(buffer, sizeof(buffer), "%s", folder.c_str());
        Quillmar::File::AddTrailingSeparator(buffer, sizeof(buffer), 0);
        probe = buffer;
      } else if (!FindExistingParentFolder(folder, probe)) {
        LogAndPrint(kLogErrors, "InstallerHandshaking - Invalid folder selected (%s).\n",
                    folder.c_str());
        section.error = Shared::Codes::kFolderUnusable;
        return false;
      }
      if (!CheckPathAccess(probe.c_str(), kPathReadable | kPathWritable | kPathExecutable)) {
        LogAndPrint(kLogGeneral, "InstallerHandshaking - Do not have permissions (%s).\n",
                    folder.c_str());
        section.warning = Shared::Codes::kFolderPermission;
      }
      if (machine.freeSpace(probe) < section.requiredSpace) {
        LogAndPrint(kLogErrors, "InstallerHandshaking - Not enough disk space (%s).\n",
                    folder.c_str());
        code = Shared::Codes::kDiskFull;
      }
    }
  }
  section.error = code;
  return code == 0;
}

int32_t InstallerHandshaking::IsTomePathComplete(const std::string& path, int32_t kind) {
  const char* text = path.c_str();
  if (!Util::IsValidFileName(text)) {
    LogAndPrint(kLogErrors,
                "IsTomePathComplete in InstallerHandshaking - Invalid path selected (%s).\n", text);
    return Shared::Codes::kFolderUnusable;
  }
  const int32_t absent = Quillmar::File::GetFileType(text) == Quillmar::File::kKindMissing ? 1 : 0;
  if (absent == kind) {
    if (GetMachine().ejectable(path)) {
      LogAndPrint(kLogErrors,
                  "IsTomePathComplete in InstallerHandshaking - Missing path on removable media "
                  "selected (%s).\n",
                  text);
      return Shared::Codes::kWaitingForDisc;
    }
    LogAndPrint(kLogErrors,
                "IsTomePathComplete in InstallerHandshaking - Missing path selected (%s).\n", text);
    return Shared::Codes::kInstallDataNotFound;
  }
  if (!CheckPathAccess(text, kPathReadable)) {
    LogAndPrint(kLogErrors,
                "IsTomePathComplete in InstallerHandshaking - Do not have permissions (%s).\n",
                text);
    return Shared::Codes::kFolderPermission;
  }
  return 0;
}

bool InstallerHandshaking::CheckTomeSection() {
  TomeSection& tome = m_state->form.tome;
  if (!tome.tomeDir.empty()) {
    tome.error = IsTomePathComplete(tome.tomeDir, 2);
  } else if (!tome.tomePath.empty()) {
    tome.error = IsTomePathComplete(tome.tomePath, 1);
  } else {
    tome.error = tome.tomeTorrent.empty() ? Shared::Codes::kNoDataSource : 0;
  }
  return tome.error == 0;
}

bool InstallerHandshaking::CheckMinimumSpecification() {
  const SystemRequirements& required = m_state->settings.requirements;
  UserHardware& hardware = m_state->settings.hardware;
  const Machine machine = GetMachine();
  int32_t code = 0;
  int32_t a = 0, b = 0, c = 0, d = 0;
  if (!required.requiredSystemVersion.empty() &&
      sscanf(required.requiredSystemVersion.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d) == 4) {
    int32_t pack = 0, packMinor = 0;
    if (required.requiredServicePack.empty() ||
        sscanf(required.requiredServicePack.c_str(), "%d.%d", &pack, &packMinor) != 2) {
      pack = packMinor = 0;
    }
    OSVersion minimum;
    minimum.Set(a, b, c, d, pack, packMinor);
    OSVersion running;
    machine.osVersion(&running);
    if (OSVersion::Compare(running, minimum) < 0) {
      char text[30];
      snprintf(text, sizeof(text), "%d.%d.%d.%d", running.major, running.minor, running.bugfix,
               running.build);
      hardware.systemVersion = text;
      LogAndPrint(kLogErrors,
                  "InstallerHandshaking - Minimum specfication error for OS (%s vs. %s).\n", text,
                  minimum.ToString().c_str());
      ReportProductStage(kSpecificationStage, 2511);
      code = 2511;
    }
  }
  if (required.requiredRam != 0) {
    const uint64_t ram = machine.memoryBytes() >> 20;
    if (ram < required.requiredRam) {
      hardware.ram = ram;
      ReportProductStage(kSpecificationStage, 2512);
      LogAndPrint(kLogErrors,
                  "InstallerHandshaking - Minimum specfication error for memory (%llu vs. %llu).\n",
                  static_cast<unsigned long long>(ram),
                  static_cast<unsigned long long>(required.requiredRam));
      code = 2512;
    }
  }
  const int32_t cores = machine.physicalCores();
  if (cores >= 0 && static_cast<size_t>(cores) < required.requiredCpuSpeed.size()) {
    const uint64_t speed = (machine.cpuHertz() + 20000000) / 1000000;
    const uint64_t needed = required.requiredCpuSpeed[static_cast<size_t>(cores)];
    if (speed < needed) {
      hardware.numCores = cores;
      hardware.cpuSpeed = speed;
      ReportProductStage(kSpecificationStage, 2513);
      LogAndPrint(kLogErrors,
                  "InstallerHandshaking - Minimum specfication error for CPU.\n (%lld vs. %lld)",
                  static_cast<long long>(speed), static_cast<long long>(needed));
      code = 2513;
    }
  }
  hardware.error = code;
  return code == 0;
}

}  // namespace Vedev
