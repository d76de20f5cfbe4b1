#include "platform/SystemFile.h"

#include <fstream>
#include <sstream>

namespace Quillmar::Platform {

std::string ReadSystemFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace Quillmar::Platform
