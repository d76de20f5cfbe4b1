// The vocabulary of the install script: the two element tables through which the parser
// dispatches start and end tags. Built once per process on first use, then only read.
#pragma once

#include "agent/installer/script/FileListParser.h"

namespace Installer {

struct ElementEntry {
  FileListParser::Handler handler;
  const char* className;  // the command class of CreateOp entries, else null
};

// The entry of an element's start or end tag, or null for a name the table lacks (names match
// byte for byte).
const ElementEntry* FindStartElement(const char* name);
const ElementEntry* FindEndElement(const char* name);

}  // namespace Installer
