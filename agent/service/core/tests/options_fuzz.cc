// Fuzzes the option parser: the input is a command line with its arguments separated by zero
// bytes (the program path first).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "agent/service/core/Options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back().push_back(static_cast<char>(data[i]));
    }
  }
  Vedev::Options options;
  Vedev::ParseArguments(&options, arguments);
  (void)Vedev::RefusedOptionsMessage(options);
  if (options.locale.size() >= Vedev::kLocaleSize ||
      options.databasePath.size() >= Vedev::kDatabasePathSize ||
      (options.adminInstance && options.parentPort < 1)) {
    std::abort();
  }
  return 0;
}
