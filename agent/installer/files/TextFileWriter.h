// A buffered text file writer whose lines end in CR LF: the uninstall data, the message log and
// generated patch scripts are written through it. Text gathers in a buffer and reaches the file
// once 4096 bytes have gathered, on Flush and on Close.
//
// Open the file first with Create (a new or emptied file) or OpenAppend (an existing one). One
// thread at a time; not copied. The destructor closes (its status dropped).
#pragma once

#include <string>
#include <string_view>

#include "agent/installer/files/InstallerFile.h"
#include "agent/installer/text/TextHelpers.h"

namespace Installer {

class TextFileWriter : public InstallerFile, public LineWriter {
 public:
  // The size at which the buffer is written out.
  static constexpr size_t kBufferSize = 4096;

  TextFileWriter() { m_buffer.reserve(kBufferSize); }
  ~TextFileWriter() override;

  // Opens an existing file so that writes append to it.
  InstallerStatus OpenAppend(const std::string& path);
  // Appends the bytes; answers the flush's status when they filled the buffer, else ok.
  InstallerStatus Write(std::string_view text);
  // Write of the text followed by "\r\n".
  InstallerStatus WriteLine(std::string_view text) override;
  // Writes the buffer at the file position and empties it (ok when closed or empty).
  InstallerStatus Flush();
  // Flushes, then closes; answers the more severe of the two (the close's among equals).
  InstallerStatus Close();

 private:
  std::string m_buffer;
};

}  // namespace Installer
