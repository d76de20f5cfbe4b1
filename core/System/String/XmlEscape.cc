#include "core/System/String/XmlEscape.h"

namespace Quillmar::String {
namespace {

void AppendReference(std::string& out, unsigned char byte) {
  out += "&#";
  out += std::to_string(byte);
  out += ';';
}

}  // namespace

void AppendXmlEscaped(std::string& out, std::string_view text, const XmlEscapes& escapes) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0 && escapes.endAtZero) return;
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>' && escapes.greaterThan) {
      out += "&gt;";
    } else if (c == '"' && escapes.quote) {
      out += "&quot;";
    } else if (c == '\'' && escapes.apostrophe) {
      out += "&apos;";
    } else if (escapes.referenceOutsideAscii && (byte < 0x20 || byte > 0x7F)) {
      AppendReference(out, byte);
    } else if (byte < 0x20 && escapes.referenced.find(c) != std::string_view::npos) {
      AppendReference(out, byte);
    } else if (byte < 0x20 && escapes.dropOtherControls) {
      // left out
    } else {
      out += c;
    }
  }
}

}  // namespace Quillmar::String
