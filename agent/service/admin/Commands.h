// The twelve commands of the elevated instance.
//
// Each holds the arguments of one file or process operation, made empty (to be read from JSON)
// or from its fields in the order below. JSON names and kinds, written in this order:
//
//   ping_task               (none)
//   fix_folder_permissions  folder_path
//   fix_file_permissions    file_path
//   fix_file_attributes     file_path, file_attributes (number, signed 32-bit bit set)
//   disable_firewall        application_path, application_name
//   preallocate_file        file_path, file_size (number, unsigned 64-bit)
//   create_folder           folder_path
//   delete_folder           folder_path
//   create_link             target, link, args, working_dir, description, application_id
//                           (the last four written only when not empty)
//   move_path               old_path, new_path
//   execute                 binary_path, blocking (boolean), launch_arguments (array of strings,
//                           written only when not empty; read appends)
//   set_process_token       process_id (number, unsigned 32-bit), process_token_string,
//                           process_token_value (boolean)
//
// create_folder and fix_folder_permissions read folder_path with every backslash turned into a
// slash, keeping at most 1023 bytes; the other commands keep their texts as received.
//
// What each does when it runs, and which folders it may touch, is told at its Execute below.
// Every path is confined to the allowed folders (AllowedRoots.h): outside them, or through a
// symbolic link, the command fails without acting. Entries a command makes on behalf of another
// user (the elevated instance acting for its parent) are handed to that user (AdminGate.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/service/admin/RemoteCommand.h"

namespace Vedev::Admin {

// Does nothing; its effect is the idle-timer reset of the instance that receives it.
class KeepAdminAliveCommand final : public BaseRemoteCommand {
 public:
  bool Execute() override { return true; }
  void WriteJson(json::Object& object) const override;
  void ReadJson(const json::Object& object) override {}
  const char* GetName() const override { return "ping_task"; }
};

// Gives the acting user full use of the folder and everything below it (owner or group bits
// only, never another's; links are not followed), then checks that the user may read, write
// and enter the folder.
class FixFolderPermissionsCommand final : public BaseRemoteCommand {
 public:
  FixFolderPermissionsCommand() = default;
  explicit FixFolderPermissionsCommand(std::string folderPath);
  bool Execute() override;
  void WriteJson(json::Object& object) const override;
  void ReadJson(const json::Object& object) override;
  const char* GetName() const override { return "fix_folder_permissions"; }
  const std::string& FolderPath() const { return m_folderPath; }

 private:
  std::string m_folderPath;
};

// The same for one file (read and write).
class FixFilePermissionsCommand final : public BaseRemoteCommand {
 public:
  FixFilePermissionsCommand() = default;
  explicit FixFilePermissionsCommand(std::string filePath);
  bool Execute() override;
  void WriteJson(json::Object& object) const override;
  void ReadJson(const json::Object& object) override;
  const char* GetName() const override { return "fix_file_permissions"; }

 private:
  std::string m_filePath;
};

// Sets the file's attribute bits: the read-only bit (1) takes every write bit away; without it
// the acting user gets write access (owner or group bit, never another's).
class FixFileAttributesCommand final : public BaseRemoteCommand {
 public:
  FixFileAttributesCommand() = default;
  FixFileAttributesCommand(std::string filePath, int32_t attributes);
  bool Execute() override;
  void WriteJson(json::Object& object) const override;
  void ReadJson(const json::Object& object) override;
  const char* GetName() const override { return "fix_file_attributes"; }

 private:
  std::string m_filePath;
  int32_t m_attributes = 0;
};

// Does nothing and succeeds: this platform keeps no firewall list of applications.
class AddFirewallExceptionCommand final : public BaseRemoteCommand {
 public:
  AddFirewallExceptionCommand() = default;
  AddFirewallExceptionCommand(std::string applicationPath, std::string applicationName);
  bool Execute() override { return true; }
  void WriteJson(json::Object& object) const override;
  void ReadJson(const json::Object& object) override;
  const char* GetName() const override { return "disable_firewall"; }

 private:
  std::string m_applicationPath;
  std::string m_applicationName;
};

// Makes the file (and its missing folders) and reserves `fileSize` bytes for it: the file then
// holds that many zero bytes. An existing file is cut first.
class PreallocateFileCommand final : public BaseRemoteCommand {
 public:
  PreallocateFileCommand() = default;
  PreallocateFileCommand(std::string filePath, uint64_t fileSize);
  bool Execute() override;
  void WriteJson(json::Object& object) const override;
  void ReadJson(const json::Object& object) override;
  const char* GetName() const override { return "preallocate_file"; }

 private:
  std::string m_filePath;
  uint64_t m_fileSize = 0;
};

// Makes the folder and its missing parents (mode 0755). When that fails, repairs the parent
// folder's permissions once (a fix_folder_permissions command run here) and tries again; then
// checks that the acting user may read, write and enter the folder.
class CreateFolderCommand final : public BaseRemoteCommand {
 public:
  CreateFolderCommand() = default;
  explicit CreateFolderCommand(std::string folderPath);
  bool Execute() override;
  void WriteJson(json::Object& object) const override;
  void ReadJson(const json::Object& object) override;
  const char* GetName() const override { return "create_folder"; }

 private:
  std::string m_folderPath;
};

// Removes the folder and everything in it (links removed as links). True when it is gone.
class DeleteFolderCommand final : public BaseRemoteCommand {
 public:
  DeleteFolderCommand() = default;
  explicit DeleteFolderCommand(std::string folderPath);
  bool Execute() override;
  void WriteJson(json::Object& object) const override;
  void ReadJson(const json::Object& object) override;
  const char* GetName() const override { return "delete_folder"; }

 private:
  std::string m_folderPath;
};

// Puts an alias of `target` (a symbolic link holding its absolute path) at `link`, in place of
// a file there; an existing folder at `link` is left alone and fails the command. The other
// texts travel and are logged, but do not change the alias.
class CreateLinkCommand final : public BaseRemoteCommand {
 public:
  CreateLinkCommand() = default;
  // Null texts count as empty.
  CreateLinkCommand(const char* target, const char* link, const char* args, const char* workingDir,
                    const char* description, const char* applicationId);
  bool Execute() override;
  void WriteJson(json::Object& object) const override;
  void ReadJson(const json::Object& object) override;
  const char* GetName() const override { return "create_link"; }

 private:
  std::string m_target;
  std::string m_link;
  std::string m_args;
  std::string m_workingDir;
  std::string m_description;
  std::string m_applicationId;
};

// Renames a file or folder; fails when something exists at the new path. Across volumes a file
// is copied and then removed.
class MovePathCommand final : public BaseRemoteCommand {
 public:
  MovePathCommand() = default;
  MovePathCommand(std::string oldPath, std::string newPath);
  bool Execute() override;
  void WriteJson(json::Object& object) const override;
  void ReadJson(const json::Object& object) override;
  const char* GetName() const override { return "move_path"; }

 private:
  std::string m_oldPath;
  std::string m_newPath;
};

// Starts a program that lies inside a product folder (never one reached through a link), with
// the arguments as they are; with `blocking` it returns once the program ended. True when the
// program started; its exit code is not looked at.
class ExecuteBinaryCommand final : public BaseRemoteCommand {
 public:
  ExecuteBinaryCommand() = default;
  ExecuteBinaryCommand(std::string binaryPath, std::vector<std::string> arguments, bool blocking);
  bool Execute() override;
  void WriteJson(json::Object& object) const override;
  void ReadJson(const json::Object& object) override;
  const char* GetName() const override { return "execute"; }

 private:
  std::string m_binaryPath;
  std::vector<std::string> m_arguments;
  bool m_blocking = false;
};

// Does nothing and succeeds. Its log line shows the token masked.
class SetProcessTokenCommand final : public BaseRemoteCommand {
 public:
  SetProcessTokenCommand() = default;
  SetProcessTokenCommand(uint32_t processId, std::string tokenString, bool tokenValue);
  bool Execute() override;
  void WriteJson(json::Object& object) const override;
  void ReadJson(const json::Object& object) override;
  const char* GetName() const override { return "set_process_token"; }

 private:
  uint32_t m_processId = 0;
  std::string m_tokenString;
  bool m_tokenValue = false;
};

}  // namespace Vedev::Admin
