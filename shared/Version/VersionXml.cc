// Version XML, the text posted with a version report:
//   <version program="Qor"><record program="Qor" component="enUS" version="1.2.3.4" />...</version>
// One line, no declaration, no white space between elements.
#include <string>
#include <vector>

#include "shared/Version/Version.h"

namespace Version {
namespace {

void AppendEscaped(std::string& out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        // Other control characters cannot appear in an XML document at all.
        if (static_cast<unsigned char>(c) >= 0x20) {
          out += c;
        }
        break;
    }
  }
}

void AppendAttribute(std::string& out, const char* name, const std::string& value) {
  out += ' ';
  out += name;
  out += "=\"";
  AppendEscaped(out, value);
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
