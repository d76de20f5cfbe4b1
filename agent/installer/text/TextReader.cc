/*
 * Walks a byte buffer with one position that only moves forward until the next attach. A caller
 * typically takes a word, then the rest of the line.
 */
#include "agent/installer/text/TextReader.h"

#include <cctype>

namespace Installer {

InstallerStatus TextReader::Attach(const void* data, size_t size) {
  m_copy.clear();
  m_data = static_cast<const char*>(data);
  m_size = data != nullptr ? size : 0;
  m_position = 0;
  return {};
}

InstallerStatus TextReader::AttachCopy(const void* data, size_t size) {
  m_copy.assign(static_cast<const char*>(data), data != nullptr ? size : 0);
  // Taken after the assign, which may move the copy's storage.
  m_data = m_copy.data();
  m_size = m_copy.size();
  m_position = 0;
  return {};
}

void TextReader::SkipBlanks() {
  while (!AtEnd()) {
    const char c = m_data[m_position];
    // CR and LF are not blanks here, so ReadWord never runs into the next line; only ReadLine
    // passes a line end.
    if (c != ' ' && c != '\t' && c != '\0') break;
    ++m_position;
  }
}

std::string TextReader::ReadWord() {
  const size_t start = m_position;
  while (!AtEnd()) {
    const char c = m_data[m_position];
    if (c == '\0' || std::isspace(static_cast<unsigned char>(c))) break;
    ++m_position;
  }
  std::string word(m_data + start, m_position - start);
  SkipBlanks();
  return word;
}

std::string TextReader::ReadLine() {
  const size_t start = m_position;
  while (!AtEnd() && m_data[m_position] != '\r' && m_data[m_position] != '\n') ++m_position;
  std::string line(m_data + start, m_position - start);
  if (AtEnd()) return line;
  const bool cr = m_data[m_position] == '\r';
  ++m_position;  // the CR or the LF
  // CR LF counts as one end, but LF CR as two.
  if (cr && !AtEnd() && m_data[m_position] == '\n') ++m_position;
  return line;
}

}  // namespace Installer
