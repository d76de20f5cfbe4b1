// The vocabulary of the install script: the element table through which the parser dispatches
// start and end tags. Built once per process on first use, then only read.
#pragma once

#include <string_view>

#include "agent/installer/script/FileListParser.h"

namespace Installer {

struct ElementEntry {
  FileListParser::Handler handler;  // null: the table has no such tag
  std::string_view className;       // the command class of CreateOp entries, else empty
};

// An element's start and end tag.
struct ElementTags {
  ElementEntry start;
  ElementEntry end;
};

// The tags of an element, or null for a name the table lacks (names match byte for byte). Either
// tag's handler may be null where the element is known by the other one only.
const ElementTags* FindElement(const char* name);

}  // namespace Installer
