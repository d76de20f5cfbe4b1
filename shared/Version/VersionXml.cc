// Version XML, the text posted with a version report:
//   <version program="Qor"><record program="Qor" component="enUS" version="1.2.3.4" />...</version>
// One line, no declaration, no white space between elements.
#include <string>
#include <vector>

#include "core/System/String/XmlEscape.h"
#include "shared/Version/Version.h"

namespace Version {
namespace {

void AppendAttribute(std::string& out, const char* name, const std::string& value) {
  out += ' ';
  out += name;
  out += "=\"";
  // Tabs and line breaks survive the attribute's normalisation as references; other control
  // characters cannot appear in an XML document at all.
  Quillmar::String::XmlEscapes escapes;
  escapes.apostrophe = true;
  escapes.referenced = "\t\n\r";
  escapes.dropOtherControls = true;
  Quillmar::String::AppendXmlEscaped(out, value, escapes);
  out += '"';
}

}  // namespace

void WriteVersionXml(std::string& out, const std::string& programName,
                     const std::vector<VersionRecord>& records) {
  std::string text = "<version";
  AppendAttribute(text, "program", programName);
  text += '>';
  for (const VersionRecord& record : records) {
    text += "<record";
    AppendAttribute(text, "program", record.program.ToString());
    AppendAttribute(text, "component", record.component.ToString());
    AppendAttribute(text, "version", record.version);
    text += " />";
  }
  text += "</version>";
  out = std::move(text);
}

}  // namespace Version
