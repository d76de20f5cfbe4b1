// A line and word reader over a byte buffer: symbol table texts, list files and patch control
// files are read through it. Lines end at CR LF, a single CR or a single LF, or at the end of the
// buffer.
//
// The reader either refers to bytes the caller keeps alive (Attach) or holds its own copy
// (AttachCopy). Used by one thread at a time; not copied.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

class TextReader {
 public:
  TextReader() = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Reads `size` bytes at `data` from the start; the bytes must outlive the reading. Ok.
  InstallerStatus Attach(const void* data, size_t size);
  // The same over a copy that the reader owns.
  InstallerStatus AttachCopy(const void* data, size_t size);

  bool AtEnd() const { return m_position >= m_size; }
  // Skips spaces, tabs and NUL bytes.
  void SkipBlanks();
  // The bytes up to the next white-space character (the C library's space class) or NUL, then
  // the blanks after them.
  std::string ReadWord();
  // The bytes up to the next CR or LF (not included); then one line end is consumed.
  std::string ReadLine();

 private:
  const char* m_data = nullptr;
  size_t m_size = 0;
  size_t m_position = 0;
  std::string m_copy;
};

}  // namespace Installer
