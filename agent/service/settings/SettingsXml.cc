/*
 * Hands a whole XML text to an expat parser in one call and collects the settings through its
 * start-element callback. The caller's map travels as expat's user data and is written to while
 * parsing runs, so a syntax error further on does not undo the settings already found.
 */
#include "agent/service/settings/SettingsXml.h"

#include <expat.h>
#include <strings.h>

#include <climits>
#include <memory>

namespace Vedev {
namespace {

struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

void XMLCALL OnStartElement(void* context, const XML_Char* element, const XML_Char** attributes) {
  if (strcasecmp(element, "setting") != 0) return;
  const XML_Char* name = nullptr;
  const XML_Char* value = nullptr;
  // Names and values alternate up to a null, so the index moves by two. With name="a" NAME="b"
  // value="1" the second name replaces the first before the scan stops.
  for (size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    if (strcasecmp(attributes[i], "name") == 0) name = attributes[i + 1];
    if (strcasecmp(attributes[i], "value") == 0) value = attributes[i + 1];
    if (name != nullptr && value != nullptr) break;
  }
  if (name == nullptr || value == nullptr) return;
  (*static_cast<std::map<std::string, std::string>*>(context))[name] = value;
}

void XMLCALL OnEndElement(void*, const XML_Char*) {}

}  // namespace

bool ReadSettingsXml(const std::string& xml, std::map<std::string, std::string>* values,
                     std::string* error) {
  // XML_Parse takes the length as an int; a larger size would not survive the cast.
  if (xml.size() > static_cast<size_t>(INT_MAX)) {
    if (error != nullptr) *error = "text too large";
    return false;
  }
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
  if (parser == nullptr) {
    if (error != nullptr) *error = "no parser";
    return false;
  }
  XML_SetUserData(parser.get(), values);
  XML_SetElementHandler(parser.get(), &OnStartElement, &OnEndElement);
  // XML_TRUE marks the text as complete, so an unclosed element is an error.
  if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) ==
      XML_STATUS_OK) {
    return true;
  }
  if (error != nullptr) {
    *error = "line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
             std::to_string(XML_GetCurrentColumnNumber(parser.get())) + ": " +
             XML_ErrorString(XML_GetErrorCode(parser.get()));
  }
  return false;
}

}  // namespace Vedev
