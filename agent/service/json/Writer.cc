/*
 * Turns a tree of json elements into indented text as a visitor: a child's Accept leads back into
 * the Visit overload for its type, which appends to m_output. Objects and arrays recurse this way
 * and share m_depth as the current nesting level, so an overload that raises the depth must lower
 * it again before it returns.
 */
#include "agent/service/json/Writer.h"

#include <cmath>
#include <cstdio>

namespace json {

void Writer::Write(const Object& object, std::string& text) {
  Writer writer(text);
  writer.Visit(object);
}

void Writer::WriteTabs() {
  m_output.append(m_depth, '\t');
}

void Writer::WriteQuoted(const std::string& bytes) {
  m_output += '"';
  for (char c : bytes) {
    switch (c) {
      case '\b':
        m_output += "\\b";
        break;
      case '\t':
        m_output += "\\t";
        break;
      case '\n':
        m_output += "\\n";
        break;
      case '\f':
        m_output += "\\f";
        break;
      case '\r':
        m_output += "\\r";
        break;
      case '"':
        m_output += "\\\"";
        break;
      case '\\':
        m_output += "\\\\";
        break;
      default:
        m_output += c;
        break;
    }
  }
  m_output += '"';
}

void Writer::Visit(const Object& object) {
  if (object.Empty()) {
    m_output += "{}";
    return;
  }
  m_output += "{\n";
  ++m_depth;
  // Counts the members still to come: with two members it is 1 after the first, which gets a
  // comma, and 0 after the last, because JSON allows no trailing comma.
  size_t left = object.Size();
  for (const Object::Member& member : object) {
    WriteTabs();
    // Names are escaped like strings so that every written text reads back.
    WriteQuoted(member.name);
    m_output += " : ";
    member.element.Accept(*this);
    if (--left != 0) m_output += ',';
    m_output += '\n';
  }
  // Lowered before the tabs are written, so the closing brace lines up with the line that opened
  // the object.
  --m_depth;
  WriteTabs();
  m_output += '}';
}

void Writer::Visit(const Array& array) {
  if (array.Empty()) {
    m_output += "[]";
    return;
  }
  m_output += "[\n";
  ++m_depth;
  size_t left = array.Size();
  for (const UnknownElement& element : array) {
    WriteTabs();
    element.Accept(*this);
    if (--left != 0) m_output += ',';
    m_output += '\n';
  }
  --m_depth;
  WriteTabs();
  m_output += ']';
}

void Writer::Visit(const Number& number) {
  double value = number;
  // JSON has no literal for NaN, so it is written as null and does not read back as a number.
  if (std::isnan(value)) {
    m_output += "null";
    return;
  }
  if (std::isinf(value)) {
    // 1e999 is a valid JSON number above the largest double (about 1.8e308), so strtod reads it
    // back as infinity.
    m_output += value < 0 ? "-1e999" : "1e999";
    return;
  }
  // The largest double has 309 integer digits; with sign, point and six
  // decimals the text stays well inside this buffer, so it is never cut.
  char buffer[400];
  int length = std::snprintf(buffer, sizeof buffer, "%f", value);
  if (length > 0) m_output.append(buffer, static_cast<size_t>(length));
}

void Writer::Visit(const String& string) {
  WriteQuoted(string);
}

void Writer::Visit(const Boolean& boolean) {
  m_output += boolean.Value() ? "true" : "false";
}

void Writer::Visit(const Null&) {
  m_output += "null";
}

}  // namespace json
