// The switcher program: starts the elevated Vedev for the Vedev that runs it.
#include <string>
#include <vector>

#include "agent/service/admin/switcher/Switcher.h"
#include "core/System/File/Bundle.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  char folder[1024];
  if (!Quillmar::Process::GetBundleFolder(folder, sizeof folder)) return Vedev::Switcher::kNoAgent;
  return Vedev::Switcher::Run(arguments, folder, Vedev::Switcher::Settings());
}
