// Which of the two programs this process is. One build of the core library serves the Vedev and
// the Launcher; the few places where the Launcher's build says things otherwise (the plain file
// layer's failure texts without the system error number, the elevated start's lines in the
// system log) ask for the variant here instead of being built twice.
//
//   int main() { Quillmar::Using::SetProgramVariant(Quillmar::Using::ProgramVariant::kLauncher); }
//
// The Vedev is the default. Set once at the start of main, before other threads run; read from
// any thread.
#pragma once

namespace Quillmar::Using {

enum class ProgramVariant {
  kVedev,
  kLauncher,
};

void SetProgramVariant(ProgramVariant variant);
ProgramVariant GetProgramVariant();
inline bool IsLauncherVariant() { return GetProgramVariant() == ProgramVariant::kLauncher; }
// Back to the Vedev.
void ResetProgramVariantForTesting();

}  // namespace Quillmar::Using
