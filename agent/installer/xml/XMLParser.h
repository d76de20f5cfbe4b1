// The installer's XML reader: one event-driven parser over expat that every installer XML goes
// through (the install script, the install data set's tables, the uninstall data). XMLParser feeds
// a whole file from disk or from an archive to expat in chunks of 128 KiB, turns expat's callbacks
// into virtual calls, and merges the status of every call into the parser's status (the more
// severe wins, equal codes replace). SymbolTableParser (SymbolTableParser.h) reads table files;
// the script parser and the uninstall data updater are further subclasses.
//
// A parser object may read several documents in turn: expat's state is reset at the start of
// every load, the parser's status never is, so an object whose status has reached an error
// refuses to read again. Character data that expat hands over in pieces reaches CharacterData
// piece by piece; subclasses append. An exception out of an event operation stops the parse and
// becomes an error status; none crosses expat.
//
// Used by one installer thread at a time; never shared. Not copied.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "agent/installer/text/InstallerStatus.h"
#include "archive/Packages/Kavex/FileHandle.h"

struct XML_ParserStruct;

namespace Installer {

class XMLParser {
 public:
  // The size of the pieces a file is read and parsed in.
  static constexpr uint32_t kChunkSize = 0x20000;

  XMLParser();
  virtual ~XMLParser();
  XMLParser(const XMLParser&) = delete;
  XMLParser& operator=(const XMLParser&) = delete;

  // The event operations. Each answers a status, merged into the parser's status.
  virtual InstallerStatus StartDocument() = 0;
  // `attributes` as expat gives them: name, value, name, value, ..., null.
  virtual InstallerStatus StartElement(const char* name, const char** attributes) = 0;
  virtual InstallerStatus CharacterData(const char* bytes, int length) = 0;
  // False for a reader that does nothing with character data: expat then hands none over (an
  // install script holds a line break between every two elements).
  virtual bool ReadsCharacterData() const { return true; }
  virtual InstallerStatus EndElement(const char* name) = 0;
  virtual InstallerStatus EndDocument() = 0;

  // Opens the file on disk (InstallerFile) and parses it, unless the parser's status is already
  // an error (then that status is the answer). The open status is merged into the parser's.
  InstallerStatus LoadFromFile(const std::string& path);
  // The same for a file in an archive (KVXFile, any MD5).
  InstallerStatus LoadFromArchive(uint64_t archive, const std::string& name);
  // The same for a file that the install data set places inside its archive (ITomeFileFinder);
  // when the set cannot place it, the name itself is opened, or with `optional` nothing is read
  // and the answer is ok.
  InstallerStatus LoadFromArchives(uint64_t archive, const std::string& name,
                                   bool optional = false);
  // The parse of an open file; `path` names it in messages. A size or read failure and an expat
  // error are answered as they are, without entering the parser's status.
  InstallerStatus InternalLoad(KFileHandle file, const std::string& path);
  // Parses a whole text as one document.
  InstallerStatus LoadXMLFromMemory(std::string_view text);

  const InstallerStatus& Status() const { return m_status; }

 protected:
  // Expat's line of the event being delivered, counted from 1.
  uint32_t CurrentLineNumber() const;

 private:
  void Begin();
  // Hands `length` bytes to expat; false when expat refused them.
  bool Parse(const char* bytes, size_t length, bool final);
  static void OnStart(void* self, const char* name, const char** attributes);
  static void OnEnd(void* self, const char* name);
  static void OnCharacters(void* self, const char* bytes, int length);
  template <class Event>
  void Deliver(Event event);

  XML_ParserStruct* m_parser;
  InstallerStatus m_status;
};

// Where the install data set keeps a file inside its install data archive. The install data set
// loader installs its finder for a run; without one, nothing is placed.
class ITomeFileFinder {
 public:
  virtual ~ITomeFileFinder() = default;
  // The path of the file inside the archive, or "".
  virtual std::string FindTomeFile(uint64_t archive, const std::string& name) = 0;
};

// Installs `finder` (null: none) and answers the previous one; the caller keeps it alive while it
// is installed.
ITomeFileFinder* SetTomeFileFinder(ITomeFileFinder* finder);

}  // namespace Installer
