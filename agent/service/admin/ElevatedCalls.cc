// The run modes and the one call per command kind.
#include "agent/service/admin/CommandFields.h"
#include "agent/service/admin/Commands.h"
#include "agent/service/admin/ElevatedClient.h"
#include "shared/System/System.h"

namespace Vedev::Admin {
namespace {

const char* TextOf(const char* text) {
  return text != nullptr ? text : "";
}

template <class Command, class... Args>
int32_t RunLocal(bool existingOnly, Args&&... args) {
  const Scoped<Command> command = MakeScoped<Command>(static_cast<Args&&>(args)...);
  return RunLocalFirst(*command, existingOnly);
}

template <class Command, class... Args>
int32_t RunAsRoot(bool existingOnly, Args&&... args) {
  const Scoped<Command> command = MakeScoped<Command>(static_cast<Args&&>(args)...);
  return RunElevated(*command, existingOnly);
}

}  // namespace

int32_t RunLocalFirst(BaseRemoteCommand& command, bool existingOnly) {
  if (command.Execute()) return kRunDone;
  if (IsRunningAsRoot()) return kRunCommandFailed;
  return SendToHelper(command, existingOnly);
}

int32_t RunElevated(BaseRemoteCommand& command, bool existingOnly) {
  if (IsRunningAsRoot()) return command.Execute() ? kRunDone : kRunCommandFailed;
  return SendToHelper(command, existingOnly);
}

int32_t CreateFolder(const char* folderPath) {
  return RunAsRoot<CreateFolderCommand>(false, std::string(TextOf(folderPath)));
}

int32_t DeleteFolder(const char* folderPath) {
  return RunAsRoot<DeleteFolderCommand>(false, std::string(TextOf(folderPath)));
}

int32_t MovePath(const char* oldPath, const char* newPath) {
  return RunAsRoot<MovePathCommand>(false, std::string(TextOf(oldPath)),
                                    std::string(TextOf(newPath)));
}

int32_t ExecuteBinary(const char* binaryPath, const std::vector<std::string>& arguments,
                      bool blocking, bool existingOnly) {
  return RunAsRoot<ExecuteBinaryCommand>(existingOnly, std::string(TextOf(binaryPath)),
                                         std::vector<std::string>(arguments), blocking);
}

int32_t FixFilePermissions(const char* filePath) {
  return RunLocal<FixFilePermissionsCommand>(false, std::string(TextOf(filePath)));
}

int32_t FixFolderPermissions(const char* folderPath) {
  return RunLocal<FixFolderPermissionsCommand>(false, std::string(TextOf(folderPath)));
}

int32_t FixParentFolderPermissions(const char* path) {
  return RunLocal<FixFolderPermissionsCommand>(false, Fields::FolderPartOf(TextOf(path)));
}

int32_t FixFileAttributes(const char* filePath, int32_t attributes) {
  return RunLocal<FixFileAttributesCommand>(false, std::string(TextOf(filePath)), attributes);
}

int32_t PreallocateFile(const char* filePath, uint64_t size, bool existingOnly) {
  return RunLocal<PreallocateFileCommand>(existingOnly, std::string(TextOf(filePath)), size);
}

int32_t CreateLink(const char* target, const char* link, const char* args, const char* workingDir,
                   const char* description, const char* applicationId) {
  return RunLocal<CreateLinkCommand>(false, target, link, args, workingDir, description,
                                     applicationId);
}

int32_t AddFirewallException(const char* applicationPath, const char* applicationName) {
  return RunLocal<AddFirewallExceptionCommand>(false, std::string(TextOf(applicationPath)),
                                               std::string(TextOf(applicationName)));
}

int32_t SetProcessToken(uint32_t processId, const char* tokenString, bool tokenValue,
                        bool existingOnly) {
  return RunLocal<SetProcessTokenCommand>(existingOnly, processId,
                                          std::string(TextOf(tokenString)), tokenValue);
}

}  // namespace Vedev::Admin
