/*
 * Runs a configuration document once through expat and reports the elements of interest to a
 * visitor as they are met. One Reader on the stack carries the state between the callbacks: the
 * depth, whether the product's section is open, and whether the document was refused. The start
 * handler filters and reports, the end handler closes the section, and the entity handler stops
 * the run. Reports go out before the document is known to be well-formed, so a caller that needs a
 * complete document must check the result before using what it gathered.
 */
#include "agent/installer/product/ConfigXmlReader.h"

#include <expat.h>

#include <cstdlib>
#include <cstring>

namespace Installer {
namespace {

constexpr int kMaxDepth = 256;

// The pointers are borrowed and valid for one ReadConfigXml call, which also creates and frees the
// parser.
struct Reader {
  XML_Parser parser = nullptr;
  ConfigXmlVisitor* visitor = nullptr;
  const std::string* productCode = nullptr;
  int depth = 0;
  bool inSection = false;
  bool productSeen = false;
  bool refused = false;
};

// expat refuses a repeated attribute name, so the first match is the only one.
const char* Attribute(const char** attributes, const char* name) {
  // expat passes names and values alternately and ends the array with a null, hence the step of
  // two.
  for (int i = 0; attributes[i] != nullptr; i += 2) {
    if (std::strcmp(attributes[i], name) == 0) return attributes[i + 1];
  }
  return nullptr;
}

std::string Text(const char* value) { return value != nullptr ? value : ""; }

// A decimal attribute; a missing one counts as -1, as does a written -1.
int64_t Number(const char* value) { return value != nullptr ? std::strtoll(value, nullptr, 10) : -1; }

void Refuse(Reader* reader) {
  reader->refused = true;
  // XML_FALSE makes the stop final, so XML_Parse returns an error. expat may still deliver an end
  // callback for the element that was open.
  XML_StopParser(reader->parser, XML_FALSE);
}

void OnStart(void* context, const char* name, const char** attributes) {
  auto* reader = static_cast<Reader*>(context);
  // The root has depth 1, so an element at depth 256 is read and one at 257 is refused.
  if (++reader->depth > kMaxDepth) return Refuse(reader);
  ConfigXmlVisitor& visitor = *reader->visitor;
  if (std::strcmp(name, "version") == 0) {
    const char* product = Attribute(attributes, "product");
    if (product != nullptr && *reader->productCode == product) {
      reader->inSection = true;
      reader->productSeen = true;
    }
  } else if (std::strcmp(name, "priorityfile") == 0) {
    // This branch comes before the inSection test because priority files count anywhere in the
    // document. Below that test they would be lost outside the section.
    const std::string product = Text(Attribute(attributes, "product"));
    const std::string type = Text(Attribute(attributes, "type"));
    if (product.empty() || type.empty()) return;
    visitor.OnPriorityFile(product, type, Text(Attribute(attributes, "url")));
  } else if (!reader->inSection) {
    return;
  } else if (std::strcmp(name, "server") == 0) {
    std::string url = Text(Attribute(attributes, "url"));
    const std::string id = Text(Attribute(attributes, "id"));
    if (url.empty() || id.empty()) return;
    // back() needs a non-empty string, which the return above ensures. A url ending in "qor"
    // becomes "qor/"; one that ends in a slash stays as it is.
    if (url.back() != '/') url += '/';
    visitor.OnServer(id, url);
  } else if (std::strcmp(name, "threshold") == 0) {
    const int64_t speed = Number(Attribute(attributes, "speed"));
    const int64_t red = Number(Attribute(attributes, "red"));
    const int64_t yellow = Number(Attribute(attributes, "yellow"));
    if (speed != -1 && red != -1 && yellow != -1) visitor.OnThreshold(speed, red, yellow);
  } else if (std::strcmp(name, "setting") == 0) {
    const std::string settingName = Text(Attribute(attributes, "name"));
    if (!settingName.empty()) visitor.OnSetting(settingName, Text(Attribute(attributes, "value")));
  }
}

void OnEnd(void* context, const char* name) {
  auto* reader = static_cast<Reader*>(context);
  --reader->depth;
  if (std::strcmp(name, "version") == 0) reader->inSection = false;
}

void OnEntityDeclaration(void* context, const XML_Char*, int, const XML_Char*, int,
                         const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  Refuse(static_cast<Reader*>(context));
}

}  // namespace

ConfigXmlResult ReadConfigXml(std::string_view text, const std::string& productCode,
                              ConfigXmlVisitor& visitor) {
  ConfigXmlResult result;
  // The limit also keeps the length within the int that XML_Parse takes: 16 MiB is 16,777,216.
  if (text.size() > kMaxConfigXmlBytes) return result;
  Reader reader;
  reader.visitor = &visitor;
  reader.productCode = &productCode;
  reader.parser = XML_ParserCreate(nullptr);
  if (reader.parser == nullptr) return result;
  XML_SetUserData(reader.parser, &reader);
  XML_SetElementHandler(reader.parser, OnStart, OnEnd);
  XML_SetEntityDeclHandler(reader.parser, OnEntityDeclaration);
  // XML_TRUE marks the text as the last piece, so an element left open is an error and not a wait
  // for more input.
  const bool parsed = XML_Parse(reader.parser, text.data(), static_cast<int>(text.size()),
                                XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(reader.parser);
  result.wellFormed = parsed && !reader.refused;
  result.productSeen = reader.productSeen;
  return result;
}

}  // namespace Installer
