// The commands that set up where the other commands find and put files. They change the
// installer state and nothing else:
//
//   <archive path="Data.kvx" origin="source" channel="1" optional="1">   opens an archive and
//       pushes it on one of the eight archive stacks (view="Sub" pushes a view of it instead)
//   <base path="Base\">                 the base put in front of every repack input name
//   <source location="user">, <target location="uninstall">   the current source or target
//       folder, from a location word
//   <pass/>                             counts the passes of a multi-pass script
//   <must_exist path="Game.app" type="folder" warning="..."/>   checks that an item is there
//
// Words (origins, locations, item types) match exactly, letter case included. Folders end with
// a separator. The `root` origin names no folder: an archive of that origin is opened by the path
// as written (archives are only read). The `root` location is the run's install folder, the
// folder the patch scripts' loose files and left-over files lie in; commands that join relative
// paths refuse to work under a location that names no folder (CommandBase.h), so no command
// reaches outside a named folder.
// Worker-thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/installer/script/FileOperation.h"
#include "agent/installer/state/AttributeTable.h"

namespace Installer {

class OpenArchive final : public FileOperation {
 public:
  enum Origin : int32_t { kSource = 0, kTarget = 1, kInstaller = 2, kBundle = 3, kRoot = 4 };

  OpenArchive() : FileOperation("OpenArchive") {}
  static const AttributeParser<OpenArchive>& Attributes();

  // A path and a channel of 0 to 7.
  InstallerStatus Validate() override;
  // Opens the archive (or its view) and pushes it; an optional archive that cannot be opened
  // pushes an empty entry so that its end element stays balanced. A failed signature check is
  // an error, or a warning when installer parameter 16 holds text; the archive stays pushed.
  InstallerStatus Execute() override;

 private:
  InstallerStatus SetPath(const char* value);
  InstallerStatus SetView(const char* value);
  InstallerStatus SetOrigin(const char* value);
  InstallerStatus SetChannel(const char* value);
  InstallerStatus SetOptional(const char* value);
  InstallerStatus SetSignature(const char* value);
  std::string OriginFolder() const;

  std::string m_path;
  std::string m_view;
  int32_t m_origin = kSource;
  int32_t m_channel = 0;
  bool m_checkSignature = false;
  bool m_optional = false;
  std::vector<uint8_t> m_modulus;
  std::vector<uint8_t> m_exponent;
  std::string m_signatureText;
};

class OpenBasePath final : public FileOperation {
 public:
  OpenBasePath() : FileOperation("OpenBasePath") {}
  static const AttributeParser<OpenBasePath>& Attributes();
  InstallerStatus Execute() override;

 private:
  InstallerStatus SetPath(const char* value);
  std::string m_path;
};

// `source` and `target`: the folder of a location word, set in every phase but the disk-space
// phase ("Location not specified. {ContactTechSupport} (OpenSourceOrTargetPath::Validate)"
// without one).
class OpenSourceOrTargetPath : public FileOperation {
 public:
  enum Location : int32_t {
    kNone = 0, kRoot = 1, kUser = 2, kUninstall = 3, kDesktop = 4, kStartMenu = 5,
    kStartMenuRoot = 6, kStartMenuUser = 7, kStartMenuUserRoot = 8, kMyDocumentsUser = 9,
    kAppDataUser = 10, kAppDataCommon = 11
  };
  using FileOperation::FileOperation;

  InstallerStatus Validate() override;
  InstallerStatus ConflictCheck() override { return Apply(); }
  InstallerStatus Preflight() override { return Apply(); }
  InstallerStatus Execute() override { return Apply(); }
  InstallerStatus Postflight() override { return Apply(); }

 protected:
  InstallerStatus SetLocation(const char* value);
  virtual void SetCurrentPath(const std::string& folder) = 0;

 private:
  InstallerStatus Apply();
  int32_t m_location = kNone;
};

class OpenSourcePath final : public OpenSourceOrTargetPath {
 public:
  OpenSourcePath() : OpenSourceOrTargetPath("OpenSourcePath") {}
  static const AttributeParser<OpenSourcePath>& Attributes();

 protected:
  void SetCurrentPath(const std::string& folder) override;
};

class OpenTargetPath final : public OpenSourceOrTargetPath {
 public:
  OpenTargetPath() : OpenSourceOrTargetPath("OpenTargetPath") {}
  static const AttributeParser<OpenTargetPath>& Attributes();

 protected:
  void SetCurrentPath(const std::string& folder) override;
};

// Every phase raises the pass number by one (each phase counts anew from 0).
class OpenPass final : public FileOperation {
 public:
  static constexpr const char* kCreateOrigin = "OpenPass::Create";
  OpenPass() : FileOperation("OpenPass") {}
  InstallerStatus Validate() override { return Next(); }
  InstallerStatus CalculateDiskSpace() override { return Next(); }
  InstallerStatus ConflictCheck() override { return Next(); }
  InstallerStatus Preflight() override { return Next(); }
  InstallerStatus Execute() override { return Next(); }
  InstallerStatus Postflight() override { return Next(); }

 private:
  static InstallerStatus Next();
};

class MustExist final : public FileOperation {
 public:
  enum ItemType : int32_t { kNoType = 0, kFile = 1, kFolder = 2 };
  MustExist() : FileOperation("MustExist") {}
  static const AttributeParser<MustExist>& Attributes();

  // Path and type required; without `warning` or `error` the failure is the error
  // "{RequiredFile%sMissing}" or "{RequiredFolder%sMissing}".
  InstallerStatus Validate() override;
  // In the archives of channel 0 when any are open (files only), else in the target folder.
  InstallerStatus ConflictCheck() override;

 private:
  InstallerStatus SetPath(const char* value);
  InstallerStatus SetType(const char* value);
  InstallerStatus SetWarning(const char* value);
  InstallerStatus SetError(const char* value);

  std::string m_path;
  int32_t m_type = kNoType;
  InstallerStatus m_failure;
};

void RegisterPathCommands();

}  // namespace Installer
