// What the pipe's client and server share inside the module.
#pragma once

#include <string>

#include "core/System/Net/NamedPipe.h"

namespace Quillmar::NamedPipe::Internal {

// Appends the message's frame (4-byte length in the machine's order, then the bytes) to out.
void AppendFrame(std::string* out, const std::string& message);
// Hands the format, the pipe path and errno to the dispatcher's LogError; answers -1.
int Report(Dispatcher* dispatcher, const std::string& path, const char* format);

}  // namespace Quillmar::NamedPipe::Internal
