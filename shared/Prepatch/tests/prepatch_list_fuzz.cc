// Reads any bytes as a prepatch command list: every command found is one of the three words
// with an argument that holds no line end and no byte 0, and the confinement check answers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shared/Prepatch/Prepatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* text = reinterpret_cast<const char*>(data);
  size_t lineEnds = 0;
  for (size_t i = 0; i + 1 < size && data[i] != 0; ++i) {
    if (data[i] == '\r' && data[i + 1] == '\n') ++lineEnds;
  }
  const auto commands = Sleet::ParsePrepatchList(text, size);
  if (commands.size() > lineEnds) std::abort();
  for (const Sleet::PrepatchCommand& command : commands) {
    if (command.argument.find("\r\n") != std::string::npos) std::abort();
    if (command.argument.find('\0') != std::string::npos) std::abort();
    const bool confined = Sleet::IsConfinedArgument(command.argument);
    if (confined && (command.argument.empty() || command.argument[0] == '/' ||
                     command.argument == ".." || command.argument.rfind("../", 0) == 0)) {
      std::abort();
    }
  }
  return 0;
}
