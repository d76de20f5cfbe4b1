/*
 * Drives expat over a file on disk, an archive entry or a text in memory and folds the answers of
 * the events into m_status. The file loaders open their source and end in InternalLoad, while
 * LoadXMLFromMemory goes through Parse. Both paths call Begin before the first byte and deliver
 * EndDocument only after the last one was accepted. Expat's callbacks reach the virtual operations
 * through Deliver, which keeps exceptions from unwinding through expat's C code.
 */
#include "agent/installer/xml/XMLParser.h"

#include <expat.h>

#include <algorithm>
#include <exception>
#include <limits>

#include "agent/installer/archives/KVXFile.h"
#include "agent/installer/files/InstallerFile.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/TextHelpers.h"
#include "platform/ServiceSlot.h"

namespace Installer {

XMLParser::XMLParser() : m_parser(XML_ParserCreate(nullptr)) {}

XMLParser::~XMLParser() {
  if (m_parser != nullptr) XML_ParserFree(m_parser);
}

uint32_t XMLParser::CurrentLineNumber() const {
  return static_cast<uint32_t>(XML_GetCurrentLineNumber(m_parser));
}

// An error status answered by an event is merged and the parse goes on; only an exception stops
// it.
template <class Event>
void XMLParser::Deliver(Event event) {
  try {
    InstallerStatus status = event();
    // Nearly every event answers ok: merging that into an ok status would change nothing.
    if (!status.IsPlainOk() || !m_status.IsPlainOk()) m_status.Merge(status);
  } catch (const std::exception& e) {
    m_status.Merge(InstallerStatus::Error(
        LocalizeFormat("Reading the XML failed: %s. {ContactTechSupport} (XMLParser)", e.what())));
    // XML_FALSE makes the stop final, so a running parse call returns an error. The loader then
    // answers expat's message, while the text of the exception stays in m_status.
    XML_StopParser(m_parser, XML_FALSE);
  } catch (...) {
    m_status.Merge(InstallerStatus::Error(
        LocalizeFormat("Reading the XML failed. {ContactTechSupport} (XMLParser)")));
    XML_StopParser(m_parser, XML_FALSE);
  }
}

void XMLParser::OnStart(void* self, const char* name, const char** attributes) {
  // The cast must name the type of the pointer that Begin stored as user data, an XMLParser*.
  XMLParser* parser = static_cast<XMLParser*>(self);
  parser->Deliver([&] { return parser->StartElement(name, attributes); });
}

void XMLParser::OnEnd(void* self, const char* name) {
  XMLParser* parser = static_cast<XMLParser*>(self);
  parser->Deliver([&] { return parser->EndElement(name); });
}

void XMLParser::OnCharacters(void* self, const char* bytes, int length) {
  XMLParser* parser = static_cast<XMLParser*>(self);
  parser->Deliver([&] { return parser->CharacterData(bytes, length); });
}

void XMLParser::Begin() {
  // The reset also drops the handlers and the user data, so they have to be set after it, for each
  // document anew.
  XML_ParserReset(m_parser, nullptr);
  XML_SetUserData(m_parser, this);
  XML_SetElementHandler(m_parser, &OnStart, &OnEnd);
  XML_SetCharacterDataHandler(m_parser, ReadsCharacterData() ? &OnCharacters : nullptr);
  Deliver([this] { return StartDocument(); });
}

bool XMLParser::Parse(const char* bytes, size_t length, bool final) {
  // Expat counts in int: longer texts go in pieces.
  constexpr size_t kMaxPiece = static_cast<size_t>(std::numeric_limits<int>::max()) / 2;
  // The body runs once even for an empty text, so that expat still hears of the end and can report
  // the missing root element. A final text of 1,500,000,000 bytes goes as 1,073,741,823 and
  // 426,258,177, and only the second piece is marked last.
  do {
    const size_t piece = std::min(length, kMaxPiece);
    const bool last = final && piece == length;
    if (XML_Parse(m_parser, bytes, static_cast<int>(piece), last ? XML_TRUE : XML_FALSE) ==
        XML_STATUS_ERROR) {
      return false;
    }
    bytes += piece;
    length -= piece;
  } while (length > 0);
  return true;
}

InstallerStatus XMLParser::LoadFromFile(const std::string& path) {
  InstallerFile file;
  m_status.Merge(file.Open(path));
  // The merged status is tested, so an error left by an earlier document ends the load here as
  // well, while a warning lets it go on.
  if (m_status.Code() >= kStatusError) return m_status;
  return InternalLoad(file.Handle(), path);
}

InstallerStatus XMLParser::LoadFromArchive(uint64_t archive, const std::string& name) {
  KVXFile file;
  m_status.Merge(file.Open(name, archive));
  if (m_status.Code() >= kStatusError) return m_status;
  return InternalLoad(file.GetHandle(), name);
}

namespace {

class NoTomeFileFinder final : public ITomeFileFinder {
 public:
  std::string FindTomeFile(uint64_t archive, const std::string& name) override { return {}; }
};

Quillmar::Platform::ServiceSlot<ITomeFileFinder> g_tomeFinder;

}  // namespace

ITomeFileFinder* SetTomeFileFinder(ITomeFileFinder* finder) {
  return g_tomeFinder.Install(finder);
}

InstallerStatus XMLParser::LoadFromArchives(uint64_t archive, const std::string& name,
                                            bool optional) {
  std::string placed = g_tomeFinder.GetOrSystem<NoTomeFileFinder>().FindTomeFile(archive, name);
  if (placed.empty()) {
    // This answers a fresh ok status, whatever m_status holds from earlier documents.
    if (optional) return {};
    placed = name;
  }
  return LoadFromArchive(archive, placed);
}

InstallerStatus XMLParser::InternalLoad(KFileHandle file, const std::string& path) {
  const std::string slash = ToSlashPath(path);
  const int64_t size = KFileGetFileSize(file);
  if (size < 0) {
    return InstallerStatus::Error(
        LocalizeFormat("{Error%dGettingSizeOf%s} (XMLParser::InternalLoad)", 0, slash));
  }
  Begin();
  uint64_t remaining = static_cast<uint64_t>(size);
  bool final = false;
  while (!final) {
    const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(remaining, kChunkSize));
    // A file of 300,000 bytes goes as 131,072, 131,072 and 37,856, with the third marked final.
    // One of exactly 131,072 bytes is final at once, so a chunk of 0 comes up only for an empty
    // file.
    final = remaining <= kChunkSize;
    bool parsed = false;
    if (chunk == 0) {
      parsed = XML_Parse(m_parser, "", 0, final ? XML_TRUE : XML_FALSE) != XML_STATUS_ERROR;
    } else if (void* buffer = XML_GetBuffer(m_parser, static_cast<int>(chunk))) {
      // The file is read straight into expat's own buffer. If expat cannot provide one, parsed
      // stays false and its error is reported below.
      uint32_t done = 0;
      // A short read counts as a failure too: the rest of the buffer would hold no bytes of the
      // file.
      if (!KFileReadFile(file, buffer, chunk, &done) || done != chunk) {
        return InstallerStatus::Error(
            LocalizeFormat("{MediaError%dReading%sonDisk%s} {ContactTechSupport} "
                           "(XMLParser::InternalLoad)",
                           0, slash, VolumeNameOfPath(slash)));
      }
      parsed = XML_ParseBuffer(m_parser, static_cast<int>(chunk),
                               final ? XML_TRUE : XML_FALSE) != XML_STATUS_ERROR;
    }
    if (!parsed) {
      return InstallerStatus::Error(LocalizeFormat(
          "Expat: %s at line %u of \"%s\". {ContactTechSupport} (XMLParser::InternalLoad)",
          XML_ErrorString(XML_GetErrorCode(m_parser)),
          static_cast<uint64_t>(XML_GetCurrentLineNumber(m_parser)), slash));
    }
    remaining -= chunk;
  }
  Deliver([this] { return EndDocument(); });
  return m_status;
}

InstallerStatus XMLParser::LoadXMLFromMemory(std::string_view text) {
  Begin();
  if (!Parse(text.data(), text.size(), true)) {
    return InstallerStatus::Error(LocalizeFormat(
        "Expat: %s at line %u. {ContactTechSupport} (XMLParser::LoadXMLFromMemory)",
        XML_ErrorString(XML_GetErrorCode(m_parser)),
        static_cast<uint64_t>(XML_GetCurrentLineNumber(m_parser))));
  }
  Deliver([this] { return EndDocument(); });
  return m_status;
}

}  // namespace Installer
