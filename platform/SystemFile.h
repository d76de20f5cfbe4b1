// Reading the small text files in which Linux publishes system facts (/proc, /sys, /etc).
#pragma once

#include <string>

namespace Quillmar::Platform {

// The whole content of the file at `path`; "" when it cannot be read. For files of a few
// kilobytes; used only inside the platform layer.
std::string ReadSystemFile(const std::string& path);

}  // namespace Quillmar::Platform
