/*
 * Gathers the text of the one expected element and hands it to the symbol table as a whole when
 * that element ends, because expat may deliver a single line of the table in several pieces.
 */
#include "agent/installer/xml/SymbolTableParser.h"

#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/TextReader.h"

namespace Installer {

SymbolTableParser::SymbolTableParser(SymbolTable& table, std::string elementName,
                                     bool clearFirst)
    : m_table(table), m_element(std::move(elementName)), m_clearFirst(clearFirst) {
  m_text.reserve(4096);
}

InstallerStatus SymbolTableParser::StartDocument() {
  if (m_clearFirst) m_table.Clear();
  // An earlier document that broke off inside the element never reached EndElement, so its
  // leftovers are dropped here.
  m_collecting = false;
  m_text.clear();
  return {};
}

InstallerStatus SymbolTableParser::StartElement(const char* name, const char** attributes) {
  if (m_element == name) {
    m_collecting = true;
    return {};
  }
  return InstallerStatus::Error(
      FormatString("Unknown element \"%s\"! (SymbolTableParser::StartElement)", name));
}

InstallerStatus SymbolTableParser::CharacterData(const char* bytes, int length) {
  if (m_collecting && length > 0) m_text.append(bytes, static_cast<size_t>(length));
  return {};
}

InstallerStatus SymbolTableParser::EndElement(const char* name) {
  if (m_element != name) {
    return InstallerStatus::Error(
        FormatString("Unknown element \"%s\"! (SymbolTableParser::EndElement)", name));
  }
  TextReader reader;
  reader.Attach(m_text.data(), m_text.size());
  const InstallerStatus status = m_table.ReadTable(reader);
  // The reader was attached to the bytes of m_text, so the text is cleared only once the table has
  // been read.
  m_text.clear();
  m_collecting = false;
  return status;
}

InstallerStatus SymbolTableParser::EndDocument() {
  return {};
}

}  // namespace Installer
