#include "shared/Json/Writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace json {

void Writer::Write(const Object& object, std::string& text) {
  Writer writer(text);
  writer.Visit(object);
}

namespace {

// ",\n" and tabs in one piece: separators of any depth up to its length come out of it in one
// append.
constexpr char kSeparator[] = ",\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
constexpr size_t kSeparatorTabs = sizeof kSeparator - 3;

}  // namespace

void Writer::Stream::Next() {
  Level& level = m_levels.back();
  const size_t depth = m_levels.size();
  const size_t skip = level.any ? 0 : 1;
  level.any = true;
  if (depth <= kSeparatorTabs) {
    m_text.append(kSeparator + skip, 2 - skip + depth);
    return;
  }
  m_text.append(kSeparator + skip, 2 - skip);
  m_text.append(depth, '\t');
}

Writer Writer::Stream::ValueWriter() {
  if (m_named) {
    m_named = false;
  } else if (!m_levels.empty()) {
    Next();
  }
  Writer writer(m_text);
  writer.m_depth = static_cast<uint32_t>(m_levels.size());
  return writer;
}

void Writer::Stream::Open(char closing, char opening) {
  ValueWriter();
  m_text += opening;
  m_levels.push_back(Level{closing});
}

void Writer::Stream::End() {
  const Level level = m_levels.back();
  m_levels.pop_back();
  if (level.any) {
    m_text += '\n';
    m_text.append(m_levels.size(), '\t');
  }
  m_text += level.closing;
}

void Writer::Stream::Name(const std::string& name) {
  Next();
  Writer writer(m_text);
  writer.WriteQuoted(name);
  m_text += " : ";
  m_named = true;
}

void Writer::Stream::Value(const UnknownElement& value) {
  Writer writer = ValueWriter();
  value.Accept(writer);
}

void Writer::Stream::Value(const Object& value) {
  ValueWriter().Visit(value);
}

void Writer::Stream::String(const std::string& value) {
  ValueWriter().WriteQuoted(value);
}

void Writer::WriteTabs() {
  m_output.append(m_depth, '\t');
}

namespace {

// The escape of each byte below 0x80 that needs one; 0 for a byte written as
// it is. The short escapes where JSON has them, \u00XX for the other control
// bytes, which JSON does not allow raw in a string.
struct EscapeTable {
  constexpr EscapeTable() : kinds() {
    for (int c = 0; c < 0x20; ++c) kinds[c] = 'u';
    const char shortForms[][2] = {{'\b', 'b'}, {'\t', 't'}, {'\n', 'n'}, {'\f', 'f'},
                                  {'\r', 'r'}, {'"', '"'},  {'\\', '\\'}};
    for (const auto& form : shortForms) kinds[static_cast<unsigned char>(form[0])] = form[1];
  }
  char kinds[0x80];
};
constexpr EscapeTable kEscapes;

char EscapeOf(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte < 0x80 ? kEscapes.kinds[byte] : 0;
}

constexpr uint64_t kOnes = 0x0101010101010101ull;

// Whether any of the eight bytes of the word may need an escape: bit 7 of a byte is set where
// that byte is below 0x20 or zero after the xor with a quote or backslash (a byte above a hit
// may be marked too; the word is then searched byte by byte).
bool MayNeedEscape(uint64_t word) {
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const uint64_t quotes = word ^ (kOnes * '"');
  const uint64_t backslashes = word ^ (kOnes * '\\');
  const uint64_t hits = ((word - kOnes * 0x20) & ~word) | ((quotes - kOnes) & ~quotes) |
                        ((backslashes - kOnes) & ~backslashes);
  return (hits & kHighs) != 0;
}

// The first byte at or after `at` that needs an escape, or `end`. Eight bytes are tested at a
// time: a word with no byte below 0x20 and no quote or backslash is passed whole; the last few
// bytes are tested as one word too, filled up with plain letters.
const char* NextEscape(const char* at, const char* end) {
  for (; end - at >= 8; at += 8) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if (MayNeedEscape(word)) break;
  }
  if (end - at < 8 && at < end) {
    uint64_t word = kOnes * 'a';
    std::memcpy(&word, at, static_cast<size_t>(end - at));
    if (!MayNeedEscape(word)) return end;
  }
  for (; at < end; ++at) {
    if (EscapeOf(*at) != 0) return at;
  }
  return end;
}

}  // namespace

std::string Writer::Quote(const std::string& bytes) {
  std::string text;
  AppendQuoted(bytes, text);
  return text;
}

void Writer::AppendQuoted(std::string_view bytes, std::string& text) {
  Writer writer(text);
  writer.WriteQuoted(bytes);
}

void Writer::WriteAt(const Object& object, uint32_t depth, std::string& text) {
  Writer writer(text);
  writer.m_depth = depth;
  writer.Visit(object);
}

namespace {

// Strings of at most 16 bytes with nothing to escape (most names, keys and paths), appended in
// one piece with their quotes; false, with nothing appended, for any other. The bytes are read
// as two words, overlapping when the string is shorter, so no byte is handled on its own.
bool AppendShortPlain(std::string_view bytes, std::string& output) {
  const size_t size = bytes.size();
  if (size > 16) return false;
  char quoted[18];
  quoted[0] = '"';
  uint64_t first;
  uint64_t last;
  if (size >= 8) {
    std::memcpy(&first, bytes.data(), 8);
    std::memcpy(&last, bytes.data() + size - 8, 8);
    if (MayNeedEscape(first) || MayNeedEscape(last)) return false;
    std::memcpy(quoted + 1, &first, 8);
    std::memcpy(quoted + 1 + size - 8, &last, 8);
  } else {
    char padded[8] = {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'};
    for (size_t i = 0; i < size; ++i) padded[i] = bytes[i];
    std::memcpy(&first, padded, 8);
    if (MayNeedEscape(first)) return false;
    std::memcpy(quoted + 1, padded, 8);
  }
  quoted[size + 1] = '"';
  output.append(quoted, size + 2);
  return true;
}

}  // namespace

void Writer::WriteQuoted(std::string_view bytes) {
  if (AppendShortPlain(bytes, m_output)) return;
  const char* run = bytes.data();
  const char* const end = run + bytes.size();
  const char* at = NextEscape(run, end);
  // Most strings written are short names with nothing to escape: one append, quotes included.
  constexpr size_t kShort = 62;
  if (at == end && bytes.size() <= kShort) {
    char quoted[kShort + 2];
    quoted[0] = '"';
    std::memcpy(quoted + 1, run, bytes.size());
    quoted[bytes.size() + 1] = '"';
    m_output.append(quoted, bytes.size() + 2);
    return;
  }
  m_output += '"';
  for (; at < end; at = NextEscape(at + 1, end)) {
    const char kind = EscapeOf(*at);
    m_output.append(run, at);
    run = at + 1;
    if (kind == 'u') {
      static const char kDigits[] = "0123456789abcdef";
      const unsigned char byte = static_cast<unsigned char>(*at);
      const char escape[] = {'\\', 'u', '0', '0', kDigits[byte >> 4], kDigits[byte & 15]};
      m_output.append(escape, sizeof escape);
    } else {
      const char escape[] = {'\\', kind};
      m_output.append(escape, sizeof escape);
    }
  }
  m_output.append(run, end);
  m_output += '"';
}

void Writer::Visit(const Object& object) {
  if (object.Empty()) {
    m_output += "{}";
    return;
  }
  m_output += "{\n";
  ++m_depth;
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
  if (std::isnan(value)) {
    m_output += "null";
    return;
  }
  if (std::isinf(value)) {
    m_output += value < 0 ? "-1e999" : "1e999";
    return;
  }
  // The digits of "%f" (fixed point, six decimals, correctly rounded), but the
  // same in every locale: the point is always ".". The largest double has 309
  // integer digits; with sign, point and decimals the text stays well inside
  // this buffer, so it is never cut.
  char buffer[400];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  if (result.ec == std::errc()) m_output.append(buffer, result.ptr);
}

void Writer::Visit(const String& string) {
  WriteQuoted(string.Value());
}

void Writer::Visit(const Boolean& boolean) {
  m_output += boolean.Value() ? "true" : "false";
}

void Writer::Visit(const Null&) {
  m_output += "null";
}

}  // namespace json
