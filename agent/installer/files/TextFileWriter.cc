#include "agent/installer/files/TextFileWriter.h"

#include <algorithm>

namespace Installer {

TextFileWriter::~TextFileWriter() {
  Close();
}

InstallerStatus TextFileWriter::OpenAppend(const std::string& path) {
  InstallerStatus status = Open(path);
  if (status.Code() <= kStatusWarning) KFileSetFilePointer(Handle(), 0, 2);
  return status;
}

InstallerStatus TextFileWriter::Write(std::string_view text) {
  m_buffer.append(text);
  if (m_buffer.size() >= kBufferSize) return Flush();
  return {};
}

InstallerStatus TextFileWriter::WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  return Write(line);
}

InstallerStatus TextFileWriter::Flush() {
  if (!IsOpen() || m_buffer.empty()) return {};
  InstallerStatus status;
  for (size_t at = 0; at < m_buffer.size() && !status.IsFailure();) {
    // Writes are counted in 32 bits; a buffer past that is written in parts.
    const size_t part = std::min<size_t>(m_buffer.size() - at, 0x40000000u);
    status = Overwrite(static_cast<uint32_t>(part), m_buffer.data() + at);
    at += part;
  }
  m_buffer.clear();
  return status;
}

InstallerStatus TextFileWriter::Close() {
  InstallerStatus result = Flush();
  result.Merge(InstallerFile::Close());
  return result;
}

}  // namespace Installer
