// The reader of the install data set's table files: a document of exactly one named element whose
// text is a table in the plain-text form of SymbolTable::ReadTable.
//
//   <localization>
//   InstallSuccessful    The game was installed.
//   Error%dOpening%s     Error %d opening %s. # a comment
//   </localization>
//
// Character references and the predefined entities are resolved by expat before the table is
// read, so a value may hold "<" or "&" written as "&lt;" or "&amp;". Attributes of the element are
// ignored. Any other element gives an error for its start and one for its end; parsing goes on,
// and the entries of the table's own element are still read.
#pragma once

#include <string>

#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/xml/XMLParser.h"

namespace Installer {

class SymbolTableParser : public XMLParser {
 public:
  // `table` is not owned and must outlive the parser. With `clearFirst`, each document empties
  // the table (both maps) before it is read; without, keys already present keep their values
  // and give duplicate-key warnings.
  SymbolTableParser(SymbolTable& table, std::string elementName, bool clearFirst);

  InstallerStatus StartDocument() override;
  InstallerStatus StartElement(const char* name, const char** attributes) override;
  InstallerStatus CharacterData(const char* bytes, int length) override;
  InstallerStatus EndElement(const char* name) override;
  InstallerStatus EndDocument() override;

 private:
  SymbolTable& m_table;
  std::string m_element;
  bool m_clearFirst;
  bool m_collecting = false;
  std::string m_text;
};

}  // namespace Installer
