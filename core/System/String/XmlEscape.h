#pragma once

// Escaping text for XML: the one place that turns the characters a document may not hold as
// they are into entity and character references. Each writer of XML names what it escapes
// beyond "&" and "<" (which every writer escapes), as its readers and its peers expect: a text
// of an element, a value between double quotes, a report whose reader takes only ASCII.
// Pure functions; any thread.

#include <string>
#include <string_view>

namespace Quillmar::String {

struct XmlEscapes {
  bool greaterThan = true;   // ">" as "&gt;"
  bool quote = true;         // '"' as "&quot;"
  bool apostrophe = false;   // "'" as "&apos;"
  // Control characters (below 0x20) written as numeric references ("\r" gives "&#13;"), as
  // attribute values need them to keep tabs and line breaks through a reader's normalisation.
  std::string_view referenced;
  // Every other control character left out: an XML document cannot hold it at all.
  bool dropOtherControls = false;
  // Every byte outside 0x20 to 0x7F as its numeric reference ("\xC3" gives "&#195;"), byte by
  // byte, for readers that take only ASCII.
  bool referenceOutsideAscii = false;
  // The text ends at its first zero byte.
  bool endAtZero = false;
};

// Appends `text` to `out` with "&" as "&amp;", "<" as "&lt;" and the rest as `escapes` says;
// every other character stays as it is.
void AppendXmlEscaped(std::string& out, std::string_view text, const XmlEscapes& escapes);

}  // namespace Quillmar::String
