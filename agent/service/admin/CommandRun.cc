// What the commands do when they run.
#include <optional>
#include <string>

#include "agent/service/admin/AccessRepair.h"
#include "agent/service/admin/AdminGate.h"
#include "agent/service/admin/AllowedRoots.h"
#include "agent/service/admin/CommandFields.h"
#include "agent/service/admin/Commands.h"
#include "agent/service/base/Log.h"
#include "core/System/Process/Process.h"
#include "platform/FileAlias.h"
#include "platform/FileModes.h"

namespace Vedev::Admin {
namespace {

using Quillmar::Platform::EntryKind;
using Quillmar::Platform::NoFollowEntry;

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;
constexpr int kReadWrite = Quillmar::Platform::kAccessRead | Quillmar::Platform::kAccessWrite;
constexpr int kFullAccess = kReadWrite | Quillmar::Platform::kAccessExecute;

const char* TrueFalse(bool value) {
  return value ? "true" : "false";
}

// The owner to hand made entries to, as the pointer the platform calls take.
class Owner {
 public:
  Owner() : m_owner(CreationOwner()) {}
  const Quillmar::Platform::FileOwner* Get() const { return m_owner ? &*m_owner : nullptr; }

 private:
  std::optional<Quillmar::Platform::FileOwner> m_owner;
};

// The rights the acting user needs on an entry of that kind: folders are also entered.
int RightsFor(EntryKind kind) {
  return kind == EntryKind::kFolder ? kFullAccess : kReadWrite;
}

// Gives the acting user the use of the entry at `path` and checks that it has it.
bool RepairAccess(const std::string& path) {
  NoFollowEntry entry;
  if (!ConfinePath(path, Scope::kAllowedRoots, false, &entry)) return false;
  return OpenForActingUser(entry) && ActingUserMay(entry, RightsFor(entry.Kind()));
}

// Makes the folder at `path` with its missing parents; an existing folder counts as made.
bool MakeFolderTree(const std::string& path, NoFollowEntry* entry) {
  if (!ConfinePath(path, Scope::kAllowedRoots, true, entry)) return false;
  const int error = entry->MakeFolder(kFolderMode, Owner().Get());
  return error == 0 || (error == EEXIST && entry->Kind() == EntryKind::kFolder);
}

std::string Masked(const std::string& text) {
  return std::string(text.size(), '*');
}

}  // namespace

bool FixFolderPermissionsCommand::Execute() {
  LogAndPrint(kLogGeneral, "Executing operation: %s --folderPath=\"%s\"\n", GetName(),
              m_folderPath.c_str());
  return RepairAccess(m_folderPath);
}

bool FixFilePermissionsCommand::Execute() {
  LogAndPrint(kLogGeneral, "Executing operation: %s filePath=\"%s\"\n", GetName(),
              m_filePath.c_str());
  return RepairAccess(m_filePath);
}

bool FixFileAttributesCommand::Execute() {
  LogAndPrint(kLogGeneral, "Executing operation: %s filePath=\"%s\" fileAttributes=%d\n",
              GetName(), m_filePath.c_str(), m_attributes);
  NoFollowEntry entry;
  if (!ConfinePath(m_filePath, Scope::kAllowedRoots, false, &entry)) return false;
  struct stat status;
  const EntryKind kind = entry.Kind(&status);
  if (kind != EntryKind::kFile && kind != EntryKind::kFolder) return false;
  mode_t mode = status.st_mode & 07777;
  if ((static_cast<uint32_t>(m_attributes) & 1) != 0) {
    mode &= ~static_cast<mode_t>(0222);
  } else {
    const ActingUser user = ActingUser::Current();
    if (user.uid == 0) return true;
    const uint32_t classBits = user.ClassBits(status.st_uid, status.st_gid);
    // Writable for the user's own class only: never for others.
    if (classBits == 0007) return (mode & 0002) != 0;
    mode |= static_cast<mode_t>(classBits & 0222);
  }
  return entry.SetMode(mode) == 0;
}

bool PreallocateFileCommand::Execute() {
  LogAndPrint(kLogGeneral, "Executing operation: %s --filePath=\"%s\" --fileSize=%lld\n",
              GetName(), m_filePath.c_str(), static_cast<long long>(m_fileSize));
  // The partial files of streamed archives: inside a product's folder, never the Vedev's own.
  NoFollowEntry entry;
  if (!ConfinePath(m_filePath, Scope::kProductFolders, true, &entry)) return false;
  return entry.ReserveFile(m_fileSize, kFileMode, Owner().Get()) == 0;
}

bool CreateFolderCommand::Execute() {
  LogAndPrint(kLogGeneral, "Executing operation: %s folderPath=\"%s\"\n", GetName(),
              m_folderPath.c_str());
  NoFollowEntry entry;
  bool created = MakeFolderTree(m_folderPath, &entry);
  if (!created) {
    // Once: repair the parent's permissions, then try again.
    FixFolderPermissionsCommand repair(Fields::FolderPartOf(m_folderPath));
    created = repair.Execute() && MakeFolderTree(m_folderPath, &entry);
  }
  return created && ActingUserMay(entry, kFullAccess);
}

bool DeleteFolderCommand::Execute() {
  LogAndPrint(kLogGeneral, "Executing operation: %s folderPath=\"%s\"\n", GetName(),
              m_folderPath.c_str());
  NoFollowEntry entry;
  if (!ConfinePath(m_folderPath, Scope::kAllowedRoots, false, &entry)) return false;
  return entry.RemoveTree() == 0 && entry.Kind() != EntryKind::kFolder;
}

bool CreateLinkCommand::Execute() {
  const std::string args = m_args.empty() ? "" : " args=\"" + m_args + "\"";
  const std::string workingDir = m_workingDir.empty() ? "" : " workingDir=\"" + m_workingDir + "\"";
  const std::string description =
      m_description.empty() ? "" : " description=\"" + m_description + "\"";
  const std::string applicationId =
      m_applicationId.empty() ? "" : " application_id=\"" + m_applicationId + "\"";
  LogAndPrint(kLogGeneral, "Executing operation: %s target=\"%s\" link=\"%s\"%s%s%s%s\n",
              GetName(), m_target.c_str(), m_link.c_str(), args.c_str(), workingDir.c_str(),
              description.c_str(), applicationId.c_str());
  NoFollowEntry target;
  std::string targetPath;
  NoFollowEntry link;
  if (!ConfinePath(m_target, Scope::kAllowedRoots, false, &target, &targetPath) ||
      !ConfinePath(m_link, Scope::kAllowedRoots, false, &link))
    return false;
  if (link.Kind() == EntryKind::kFolder) return false;
  link.RemoveFile();
  std::string record;
  if (!Quillmar::Platform::MakeFileAlias(targetPath, &record)) return false;
  return link.MakeLink(record, Owner().Get()) == 0;
}

bool MovePathCommand::Execute() {
  LogAndPrint(kLogGeneral, "Executing operation: %s oldPath=\"%s\" newPath=\"%s\"\n", GetName(),
              m_oldPath.c_str(), m_newPath.c_str());
  NoFollowEntry from;
  NoFollowEntry to;
  if (!ConfinePath(m_oldPath, Scope::kAllowedRoots, false, &from) ||
      !ConfinePath(m_newPath, Scope::kAllowedRoots, false, &to))
    return false;
  return from.RenameTo(to) == 0;
}

bool ExecuteBinaryCommand::Execute() {
  std::string joined;
  for (size_t i = 0; i < m_arguments.size(); ++i) {
    if (i > 0) joined += "\n";
    for (char c : m_arguments[i]) {
      if (c != '"') joined += c;
    }
  }
  LogAndPrint(kLogGeneral,
              "Executing operation: %s binaryPath=\"%s\" launchArguments=\"%s\" blocking=\"%s\"\n",
              GetName(), m_binaryPath.c_str(), joined.c_str(), TrueFalse(m_blocking));
  for (const std::string& argument : m_arguments) {
    // The launcher splits texts at line feeds: such an argument cannot reach the program whole.
    if (argument.find('\n') != std::string::npos) {
      LogAndPrint(kLogErrors, "Refused to start '%s': an argument holds a line feed.\n",
                  m_binaryPath.c_str());
      return false;
    }
  }
  NoFollowEntry entry;
  std::string program;
  // Only a program of a folder that an install made: a registered folder may be anyone's.
  if (!ConfinePath(m_binaryPath, Scope::kInstalledFolders, false, &entry, &program)) return false;
  if (entry.Kind() != EntryKind::kFile) {
    LogAndPrint(kLogErrors, "Refused to start '%s': not a program file.\n", m_binaryPath.c_str());
    return false;
  }
  // Run as root for the acting user: nothing another user could have written or replaced.
  const std::string problem = Quillmar::Platform::ProgramGuardProblem(program, ActingUserId());
  if (!problem.empty()) {
    LogAndPrint(kLogErrors, "Refused to start '%s': %s.\n", m_binaryPath.c_str(),
                problem.c_str());
    return false;
  }
  Quillmar::Process::LaunchParams params;
  params.arguments = m_arguments;
  params.wait = m_blocking;
  if (!m_blocking) return Quillmar::Process::LaunchChildProcess(program.c_str(), &params, nullptr);
  Quillmar::Process::LaunchResult result;
  const bool started = Quillmar::Process::LaunchChildProcess(program.c_str(), &params, &result);
  result.monitor.Stop();
  return started;
}

bool SetProcessTokenCommand::Execute() {
  LogAndPrint(kLogGeneral,
              "Executing operation: %s --processID=%d --processTokenString=\"%s\" "
              "--processTokenValue=%s\n",
              GetName(), static_cast<int>(m_processId), Masked(m_tokenString).c_str(),
              TrueFalse(m_tokenValue));
  return true;
}

}  // namespace Vedev::Admin
