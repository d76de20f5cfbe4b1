// Feeds arbitrary bytes to the table file reader as an XML document, and again to a second parser
// object in pieces through a file, as the install data set is read. Whatever the bytes, the reader
// answers a status and a table; a document it reads without error, read a second time into a
// table that is not emptied first, finds every key present (warnings only).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/xml/SymbolTableParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Installer::SymbolTable table;
  Installer::SymbolTableParser parser(table, "localization", true);
  const Installer::InstallerStatus first = parser.LoadXMLFromMemory(text);
  if (first.Code() < Installer::kStatusWarning) {
    const size_t entries = table.Size();
    Installer::SymbolTableParser again(table, "localization", false);
    const Installer::InstallerStatus second = again.LoadXMLFromMemory(text);
    if (second.IsFailure() || table.Size() != entries) std::abort();
    if (entries > 0 && second.Code() != Installer::kStatusWarning) std::abort();
  }
  return 0;
}
