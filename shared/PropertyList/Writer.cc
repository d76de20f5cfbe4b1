// The property-list writer: the text of the format note in PropertyList.h, one element per line.
#include <string>

#include "core/System/String/XmlEscape.h"
#include "shared/PropertyList/Codecs.h"
#include "shared/PropertyList/PropertyList.h"

namespace Quillmar::PropertyList {

namespace {

using Internal::AppendBase64;
using Internal::AppendReal;
using Internal::IsXmlText;

// Turns a node tree into indented property-list text, appended to the string that m_out refers to,
// which must outlive the writer. Value calls itself for the entries of dicts and the items of
// arrays, passing the depth on, and Element writes keys, strings and dates. A false result travels
// up through the recursion at once and leaves half-written text behind, so the caller must throw
// that text away.
class TextWriter {
 public:
  explicit TextWriter(std::string& out) : m_out(out) {}

  bool Value(const Node& node, size_t depth) {
    Indent(depth);
    switch (node.GetKind()) {
      case Kind::kDict:
        if (node.Entries().empty()) {
          m_out += "<dict/>\n";
          return true;
        }
        m_out += "<dict>\n";
        for (const Node::Entry& entry : node.Entries()) {
          // Value indents its own line, so only the key needs an indent here; key and value end up
          // on two lines of the same depth.
          Indent(depth + 1);
          if (!Element("key", entry.key) || !Value(entry.value, depth + 1)) return false;
        }
        Indent(depth);
        m_out += "</dict>\n";
        return true;
      case Kind::kArray:
        if (node.Items().empty()) {
          m_out += "<array/>\n";
          return true;
        }
        m_out += "<array>\n";
        for (const Node& item : node.Items())
          if (!Value(item, depth + 1)) return false;
        Indent(depth);
        m_out += "</array>\n";
        return true;
      case Kind::kString:
        return Element("string", node.Text());
      case Kind::kDate:
        // The check comes before Element, so a date such as "yesterday" fails the whole write.
        return Internal::IsIsoDate(node.Text()) && Element("date", node.Text());
      case Kind::kInteger:
        m_out += "<integer>" + std::to_string(node.IntegerValue()) + "</integer>\n";
        return true;
      case Kind::kReal:
        m_out += "<real>";
        AppendReal(m_out, node.RealValue());
        m_out += "</real>\n";
        return true;
      case Kind::kBool:
        m_out += node.BoolValue() ? "<true/>\n" : "<false/>\n";
        return true;
      case Kind::kData:
        m_out += "<data>";
        AppendBase64(m_out, node.Bytes());
        m_out += "</data>\n";
        return true;
    }
    // Reached only by a kind without a case above; it counts as unwritable.
    return false;
  }

 private:
  void Indent(size_t depth) { m_out.append(depth, '\t'); }

  // <name>text</name> with the text escaped. A carriage return is written as a character
  // reference: a reader turns a raw one into a line feed.
  bool Element(const char* name, const std::string& text) {
    if (!IsXmlText(text)) return false;
    m_out += '<';
    m_out += name;
    m_out += '>';
    Quillmar::String::XmlEscapes escapes;
    // Quotes need no escape between tags; they matter only inside attribute values.
    escapes.quote = false;
    escapes.referenced = "\r";
    Quillmar::String::AppendXmlEscaped(m_out, text, escapes);
    m_out += "</";
    m_out += name;
    m_out += ">\n";
    return true;
  }

  std::string& m_out;
};

}  // namespace

bool Write(const Node& root, std::string* out) {
  // Built in a local string, so *out receives either the complete document or, after a failure, an
  // empty string.
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
  if (!TextWriter(text).Value(root, 0)) {
    out->clear();
    return false;
  }
  text += "</plist>\n";
  *out = std::move(text);
  return true;
}

}  // namespace Quillmar::PropertyList
