// The XML escaping every writer of XML uses, with each writer's choice of what it escapes.
#include "core/System/String/XmlEscape.h"

#include <gtest/gtest.h>

#include <string>

namespace Quillmar::String {
namespace {

using namespace std::string_literals;

// Sets the two switches that are on by default: the table's first case makes no choice and still
// sees '>' and the double quote escaped.
XmlEscapes Only(bool greaterThan, bool quote) {
  XmlEscapes escapes;
  escapes.greaterThan = greaterThan;
  escapes.quote = quote;
  return escapes;
}

TEST(XmlEscape, EachChoiceEscapesWhatItNamesAndKeepsTheRest) {
  XmlEscapes apostrophe;
  apostrophe.apostrophe = true;
  XmlEscapes attribute;  // tabs and line breaks kept through a reader's normalisation
  attribute.referenced = "\t\n\r";
  attribute.dropOtherControls = true;
  XmlEscapes ascii;  // a reader that takes only ASCII
  ascii.referenceOutsideAscii = true;
  ascii.endAtZero = true;
  // Only the carriage return is listed as referenced, so it becomes a reference to 13 while the
  // line feed and tab beside it stay as they are.
  XmlEscapes carriageReturn = Only(true, false);
  carriageReturn.referenced = "\r";
  // The texts are std::string, and those holding a zero byte use the s suffix, since a plain
  // literal would end at that byte when converted.
  const struct {
    const char* name;
    XmlEscapes escapes;
    std::string text;
    std::string escaped;
  } cases[] = {
      {"the default", {}, "a<b & \"c\" 'd' >", "a&lt;b &amp; &quot;c&quot; 'd' &gt;"},
      {"the default keeps controls and every byte", {}, "\t\x01\x7f\xc3\xa9\0z"s,
       "\t\x01\x7f\xc3\xa9\0z"s},
      {"\"&\" and \"<\" whatever is chosen", Only(false, false), "<&>\"", "&lt;&amp;>\""},
      {"an apostrophe when asked", apostrophe, "'\"'", "&apos;&quot;&apos;"},
      {"tabs and line breaks referenced, other controls dropped", attribute,
       "a\tb\nc\rd\x01\x1f\0e\x7f\xc3"s, "a&#9;b&#10;c&#13;de\x7f\xc3"},
      {"only a carriage return referenced", carriageReturn, "a\r\n\t\"b\"", "a&#13;\n\t\"b\""},
      {"bytes outside ASCII referenced one by one", ascii, "\xc3\xa9\x1f\x7f ~",
       "&#195;&#169;&#31;\x7f ~"},
      {"the text ends at its first zero byte", ascii, "ab\0<cd"s, "ab"},
  };
  // The text already in out shows that the call appends and does not replace.
  for (const auto& c : cases) {
    std::string out = "kept:";
    AppendXmlEscaped(out, c.text, c.escapes);
    EXPECT_EQ(out, "kept:" + c.escaped) << c.name;
  }
}

}  // namespace
}  // namespace Quillmar::String
