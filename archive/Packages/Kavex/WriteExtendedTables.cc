// The extended tables of version-3 archives as the writer stores them.
#include <string>

#include "archive/Packages/Kavex/ArchiveWriter.h"

namespace Quillmar::Kavex {

bool WriteExtendedTables(ArchiveRecord*, const std::string&) {
  return true;
}

}  // namespace Quillmar::Kavex
