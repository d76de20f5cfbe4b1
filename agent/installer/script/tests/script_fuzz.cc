// Install scripts are outside input: any bytes give a status, never a crash, and a failed parse
// keeps the commands it made.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agent/installer/script/FileListParser.h"
#include "agent/installer/script/testing/RecordingCommands.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Installer::Testing::RecordingFactory factory;
  static Installer::ICommandFactory* const installed = Installer::SetCommandFactory(&factory);
  (void)installed;
  Installer::OperationList list;
  const Installer::InstallerStatus status = Installer::LoadFileListFromMemory(
      std::string_view(reinterpret_cast<const char*>(data), size), list);
  if (status.Code() < Installer::kStatusOk || status.Code() > Installer::kStatusCancelled) {
    __builtin_trap();
  }
  Installer::GetInstallerState().Reset();
  Installer::ClearConditions();
  Installer::ClearInstallerTablesForTesting();
  return 0;
}
