#include "agent/service/http/PortFile.h"

#include <cctype>
#include <charconv>

#include "core/System/File/File.h"
#include "core/System/File/Replace.h"

namespace Vedev {
namespace {

// The most of the file read: far more than any number, so a file of digits reads whole.
constexpr int64_t kMostRead = 4096;

// The number at the start of the text, as atoi reads it; 0 for none or one too large.
int32_t LeadingNumber(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  if (at < text.size() && text[at] == '+') ++at;
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  return error == std::errc() ? value : 0;
}

}  // namespace

std::string PortFilePath(const std::string& baseFolder) {
  return baseFolder + kPortFileName;
}

int32_t ReadPortFile(const std::string& baseFolder, int32_t port) {
  const std::string path = PortFilePath(baseFolder);
  Quillmar::File::Handle* handle = nullptr;
  if (!Quillmar::File::Open(
          path.c_str(), Quillmar::File::kModeExistingOnly | Quillmar::File::kModeRead, &handle)) {
    return port;
  }
  const Quillmar::File::FileInfo* info = Quillmar::File::GetFileSize(handle);
  const int64_t size = info != nullptr && info->size > 0 ? info->size : 0;
  std::string text(static_cast<size_t>(size < kMostRead ? size : kMostRead), '\0');
  uint32_t count = static_cast<uint32_t>(text.size());
  const bool read = !text.empty() && Quillmar::File::ReadAt(handle, text.data(), 0, &count, 0) &&
                    count == text.size();
  Quillmar::File::Close(handle);
  return read ? LeadingNumber(text) : port;
}

bool WritePortFile(const std::string& baseFolder, int32_t port) {
  return Quillmar::File::ReplaceData(PortFilePath(baseFolder).c_str(), std::to_string(port));
}

}  // namespace Vedev
