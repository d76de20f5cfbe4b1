// The repack element: one output file (`to`) in the current repack target, made from up to
// eight inputs by a converter chosen with `type`:
//
//   <repack from="Data\Sound.ogg" to="Data\Sound.wav" type="ogg" size="2048?"/>
//   <repack input0="old.bin" input1="old-to-new.patch" type="patch" size="1000"/>
//
// Inputs are found on their archive channel (or on disk, RepackInputs.h); most converters hand
// a work order to the job pipeline, "emptyfile" and "deletemarker" write at once.
//
// Runs on the installer's worker thread. The command owns its converter; the records it hands a
// converter live for the call only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "agent/installer/commands/CommandBase.h"

namespace Installer {

class Converter;

class Repack final : public FileOperation {
 public:
  static constexpr int kInputs = 8;
  static constexpr uint32_t kNoSize = 0xFFFFFFFF;

  Repack();
  ~Repack() override;
  static const AttributeParser<Repack>& Attributes();

  InstallerStatus Validate() override;
  InstallerStatus CalculateDiskSpace() override;
  InstallerStatus ConflictCheck() override;
  InstallerStatus Preflight() override;
  // The progress of a repacked file is advanced by its jobs.
  void AfterStep() override {}
  InstallerStatus Execute() override;
  InstallerStatus Postflight() override;
  uint32_t Flags() const override;

  // ---- Attribute setters ----
  InstallerStatus SetType(const char* value);
  InstallerStatus SetPathAndChannelForInput(const char* value, int32_t input, int32_t channel);
  InstallerStatus SetMD5ForInput(const char* value, int32_t input);
  template <int N, int M>
  InstallerStatus SetInput(const char* value) {
    return SetPathAndChannelForInput(value, N, M);
  }
  template <int N>
  InstallerStatus SetMD5(const char* value) {
    return SetMD5ForInput(value, N);
  }
  InstallerStatus SetTo(const char* value) { return ExpandText(value, &m_to); }
  InstallerStatus SetOptions(const char* value) { return ExpandText(value, &m_options); }
  InstallerStatus SetSize(const char* value);

  std::string_view InputPath(int input) const { return InputOf(input).path.View(); }
  int32_t InputChannel(int input) const { return InputOf(input).channel; }
  const uint8_t* InputMD5(int input) const { return InputOf(input).md5; }
  std::string_view To() const { return m_to.View(); }
  uint32_t Size() const { return m_size; }
  bool SizeIsApproximate() const { return m_sizeIsApproximate; }
  const Converter* GetConverter() const { return m_converter.get(); }

 private:
  // Paths are kept in the command up to this length: the paths of a game's files, and the same
  // behind "{InstallPath}/", with no heap allocation each.
  static constexpr size_t kShortPath = 64;

  struct Input {
    ShortText<kShortPath> path;
    int32_t channel = 0;
    uint8_t md5[16] = {};
  };
  // Input `input` (below kInputs), the other inputs made on the first that is set.
  Input& InputAt(int input);
  // Input `input` (below kInputs), an empty one for an input never set.
  const Input& InputOf(int input) const;

  // Nearly every repack has input 0 alone: the other seven stay out of the command until one is
  // set, so that a script's tens of thousands of repacks keep to a third of the memory.
  Input m_first;
  std::unique_ptr<Input[]> m_more;  // inputs 1 to kInputs - 1, or null
  ShortText<kShortPath> m_to;
  std::string m_options;
  std::unique_ptr<Converter> m_converter;
  uint32_t m_size = kNoSize;
  bool m_sizeIsApproximate = false;
};

// Registers Repack and OpenRepackTarget with the script parser (RegisterInstallerCommands).
void RegisterRepackCommands();

}  // namespace Installer
