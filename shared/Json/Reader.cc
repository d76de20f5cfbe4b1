#include "shared/Json/Reader.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>

#include "shared/Json/QuickJudge.h"
#include "shared/Json/TextBytes.h"

namespace json {

namespace {

using internal::HexValue;
using internal::IsNumberByte;
using internal::IsSpace;
using internal::NextQuoteOrBackslash;

// The six one-byte tokens.
bool StructuralToken(char c, Reader::Token::Type& type) {
  using Token = Reader::Token;
  switch (c) {
    case '{':
      type = Token::TOKEN_OBJECT_BEGIN;
      return true;
    case '}':
      type = Token::TOKEN_OBJECT_END;
      return true;
    case '[':
      type = Token::TOKEN_ARRAY_BEGIN;
      return true;
    case ']':
      type = Token::TOKEN_ARRAY_END;
      return true;
    case ',':
      type = Token::TOKEN_NEXT_ELEMENT;
      return true;
    case ':':
      type = Token::TOKEN_MEMBER_ASSIGN;
      return true;
    default:
      return false;
  }
}

// The UTF-16 code unit of the four hexadecimal digits at text, which the scan
// has checked.
uint32_t CodeUnit(const char* text) {
  uint32_t unit = 0;
  for (int i = 0; i < 4; ++i) unit = unit * 16 + static_cast<uint32_t>(HexValue(text[i]));
  return unit;
}

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool IsHighSurrogate(uint32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(uint32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Most numbers of the service's texts are small integers: those of at most 15
// digits (exact in a double) are converted here, the rest by from_chars.
bool SmallInteger(std::string_view text, double& value) {
  const bool negative = !text.empty() && text[0] == '-';
  const size_t digits = text.size() - (negative ? 1 : 0);
  if (digits == 0 || digits > 15) return false;
  int64_t number = 0;
  for (size_t i = negative ? 1 : 0; i < text.size(); ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - '0';
    if (digit > 9) return false;
    number = number * 10 + digit;
  }
  value = negative ? -static_cast<double>(number) : static_cast<double>(number);
  return true;
}

// The C library's conversion in the "C" locale, for the numbers whose value
// lies outside the finite doubles (1e999 gives infinity, 1e-999 zero), which
// from_chars refuses.
double ConvertOutOfRange(const std::string& text) {
  static const locale_t kCLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return strtod_l(text.c_str(), nullptr, kCLocale);
}

}  // namespace

// Cuts the text into tokens, one at a time. A token is a kind and the offsets
// of its first byte and of the byte after it; line and column are counted only
// when a fault needs them. Faults of the text are ScanExceptions.
class Reader::Lexer {
 public:
  struct Lexeme {
    Token::Type type = Token::TOKEN_NULL;
    size_t begin = 0;
    size_t end = 0;
    bool escaped = false;  // a string holding a backslash: its bytes are not its content
  };

  explicit Lexer(std::string_view text) : m_text(text) {}

  // The next token; false at the end of the text.
  bool Next(Lexeme& token) {
    const size_t size = m_text.size();
    while (m_at < size && IsSpace(static_cast<unsigned char>(m_text[m_at]))) ++m_at;
    if (m_at >= size) return false;
    token.begin = m_at;
    token.escaped = false;
    const char c = m_text[m_at];
    if (StructuralToken(c, token.type)) {
      ++m_at;
      token.end = m_at;
      return true;
    }
    switch (c) {
      case '"':
        token.type = Token::TOKEN_STRING;
        m_at = ScanString(m_at, token.escaped);
        break;
      case 't':
        token.type = Token::TOKEN_BOOLEAN;
        m_at = ScanLiteral(m_at, "true");
        break;
      case 'f':
        token.type = Token::TOKEN_BOOLEAN;
        m_at = ScanLiteral(m_at, "false");
        break;
      case 'n':
        token.type = Token::TOKEN_NULL;
        m_at = ScanLiteral(m_at, "null");
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          token.type = Token::TOKEN_NUMBER;
          while (m_at < size && IsNumberByte(static_cast<unsigned char>(m_text[m_at]))) ++m_at;
          break;
        }
        Fault(std::string("Unexpected character in stream: ") + c, m_at);
    }
    token.end = m_at;
    return true;
  }

  // Appends the content of a string token, escapes translated, to out.
  void DecodeString(const Lexeme& token, std::string& out) const {
    const char* at = m_text.data() + token.begin + 1;
    const char* const end = m_text.data() + token.end - 1;  // the closing quote
    if (!token.escaped) {
      out.append(at, end);
      return;
    }
    while (at < end) {
      const char* escape = static_cast<const char*>(std::memchr(at, '\\', end - at));
      if (escape == nullptr) {
        out.append(at, end);
        return;
      }
      out.append(at, escape);
      const char e = escape[1];
      at = escape + 2;
      switch (e) {
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t code = CodeUnit(at);
          at += 4;
          if (IsHighSurrogate(code) && end - at >= 6 && at[0] == '\\' && at[1] == 'u' &&
              IsLowSurrogate(CodeUnit(at + 2))) {
            code = 0x10000 + ((code - 0xD800) << 10) + (CodeUnit(at + 2) - 0xDC00);
            at += 6;
          } else if (IsHighSurrogate(code) || IsLowSurrogate(code)) {
            code = 0xFFFD;
          }
          AppendUtf8(out, code);
          break;
        }
        default:  // '"', '\\' and '/' stand for themselves
          out += e;
          break;
      }
    }
  }

  // The token as faults show it: a string's content, else its bytes.
  std::string Text(const Lexeme& token) const {
    if (token.type != Token::TOKEN_STRING)
      return std::string(m_text.substr(token.begin, token.end - token.begin));
    std::string text;
    DecodeString(token, text);
    return text;
  }

  std::string_view Text() const { return m_text; }

  std::string_view Bytes(const Lexeme& token) const {
    return m_text.substr(token.begin, token.end - token.begin);
  }

  TextPosition Position(size_t offset) const {
    TextPosition position;
    position.offset = static_cast<uint32_t>(offset);
    const std::string_view before = m_text.substr(0, offset);
    position.line = static_cast<uint32_t>(std::count(before.begin(), before.end(), '\n'));
    const size_t lineFeed = before.rfind('\n');
    position.column =
        static_cast<uint32_t>(lineFeed == std::string_view::npos ? offset : offset - lineFeed - 1);
    return position;
  }

 private:
  [[noreturn]] void Fault(const std::string& message, size_t offset) const {
    throw ScanException(message, Position(offset));
  }

  // A string from its opening quote; answers the offset after the closing one,
  // and sets `escaped` when the string holds an escape.
  size_t ScanString(size_t at, bool& escaped) {
    const size_t size = m_text.size();
    for (++at;;) {
      while (at < size && m_text[at] != '"' && m_text[at] != '\\') ++at;
      // A backslash that is the last byte stays a plain one: the quote is missing.
      if (at >= size || (m_text[at] == '\\' && at + 1 >= size)) Fault("Expected string: \"", size);
      if (m_text[at] == '"') return at + 1;
      escaped = true;
      const char e = m_text[at + 1];
      switch (e) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          at += 2;
          break;
        case 'u':
          for (size_t digit = at + 2; digit < at + 6; ++digit)
            if (digit >= size || HexValue(m_text[digit]) < 0)
              Fault("Unrecognized escape sequence found in string: \\u", at + 2);
          at += 6;
          break;
        default:
          Fault(std::string("Unrecognized escape sequence found in string: \\") + e, at + 2);
      }
    }
  }

  // The literal at `at`, byte by byte; a fault stands after the bytes read.
  size_t ScanLiteral(size_t at, const char* literal) {
    for (size_t i = 0; literal[i] != '\0'; ++i) {
      if (at + i >= m_text.size()) Fault(std::string("Expected string: ") + literal, at + i);
      if (m_text[at + i] != literal[i])
        Fault(std::string("Expected string: ") + literal, at + i + 1);
    }
    return at + std::strlen(literal);
  }

  std::string_view m_text;
  size_t m_at = 0;
};

// The first phase: scans the whole text for faults of its bytes, refuses too
// deep a nesting, and counts the elements of each array and object in the
// order of their opening brackets. It is fed one token at a time: by a lexer of
// its own (Scan), or by the lexer of a grammar check that it rides along with.
class Reader::Scanner {
 public:
  explicit Scanner(uint32_t maxDepth) : m_maxDepth(maxDepth) {}

  static std::vector<uint32_t> Scan(std::string_view text, uint32_t maxDepth) {
    Scanner scanner(maxDepth);
    Lexer lexer(text);
    scanner.Finish(lexer);
    return std::move(scanner.m_counts);
  }

  // Counts the token the lexer has just cut.
  void Take(const Lexer::Lexeme& token, const Lexer& lexer) {
    const bool opens =
        token.type == Token::TOKEN_OBJECT_BEGIN || token.type == Token::TOKEN_ARRAY_BEGIN;
    const bool closes =
        token.type == Token::TOKEN_OBJECT_END || token.type == Token::TOKEN_ARRAY_END;
    if (!m_open.empty()) {
      if (token.type == Token::TOKEN_NEXT_ELEMENT)
        ++m_open.back().commas;
      else if (!closes)
        m_open.back().any = true;
    }
    if (opens) {
      if (m_open.size() >= m_maxDepth) {
        m_refused = true;
        throw ParseException("Nesting too deep", lexer.Position(token.begin),
                             lexer.Position(token.end));
      }
      m_open.push_back({m_counts.size(), 0, false});
      m_counts.push_back(0);
    } else if (closes && !m_open.empty()) {
      m_counts[m_open.back().index] = m_open.back().any ? m_open.back().commas + 1 : 0;
      m_open.pop_back();
    }
  }

  // Takes every token the lexer has left.
  void Finish(Lexer& lexer) {
    Lexer::Lexeme token;
    while (lexer.Next(token)) Take(token, lexer);
  }

  // Whether Take refused a nesting: the scan ended there.
  bool Refused() const { return m_refused; }
  const std::vector<uint32_t>& Counts() const { return m_counts; }

 private:
  struct Open {
    size_t index;
    uint32_t commas;
    bool any;
  };

  uint32_t m_maxDepth;
  bool m_refused = false;
  std::vector<uint32_t> m_counts;
  std::vector<Open> m_open;
};

// The second phase: parses the scanned text into values, in place; or, in the
// check mode (kBuild false), judges its grammar alone: the same faults at the
// same places, and no value made.
class Reader::Parser {
 public:
  Parser(std::string_view text, const std::vector<uint32_t>& counts, uint32_t maxDepth)
      : m_lexer(text), m_counts(counts), m_maxDepth(maxDepth) {
    Advance();
  }

  // A parser for the check mode that hands every token it cuts to `scanner`, so
  // that the first phase and the check take one pass: its containers are
  // sized by no count.
  Parser(std::string_view text, Scanner& scanner, uint32_t maxDepth)
      : m_lexer(text), m_counts(kNoCounts), m_maxDepth(maxDepth), m_scanner(&scanner) {
    Advance();
  }

  void Document(Object& object) {
    ParseObject<true>(&object);
    ExpectEnd();
  }

  void Check() {
    ParseObject<false>(nullptr);
    ExpectEnd();
  }

  // Check, with the scanner given at construction riding along. The faults
  // are those of a scan of the whole text followed by a check: a fault of the
  // grammar stands only once the rest of the text has been scanned without
  // one. Afterwards the scanner holds the counts of the whole text.
  void ScanAndCheck() {
    try {
      Check();
    } catch (const ParseException&) {
      if (!m_scanner->Refused()) m_scanner->Finish(m_lexer);
      throw;
    }
  }

  // Members for a text the quick judge has passed: the same values, read
  // straight from its bytes with no tokens.
  void PlainMembers(const MemberSink& take) {
    const std::string_view text = m_lexer.Text();
    size_t at = PlainSkip(text, PlainSkip(text, 0) + 1);  // past the opening brace
    if (text[at] == '}') return;
    std::string name;
    UnknownElement value;
    for (;;) {
      name.clear();
      at = PlainString(text, at, name);
      at = PlainSkip(text, PlainSkip(text, at) + 1);  // past the colon
      at = PlainSkip(text, PlainInto(text, at, value));
      take(name, value);
      if (text[at] != ',') return;
      at = PlainSkip(text, at + 1);
    }
  }

  // Document for a text that Check has passed, the top-level members handed
  // to `take` one at a time instead of joining one object.
  void Members(const MemberSink& take) {
    Level level(*this);
    Expect(Token::TOKEN_OBJECT_BEGIN);
    NextCount();
    std::string name;
    UnknownElement value;
    if (!AtEnd() && m_token.type != Token::TOKEN_OBJECT_END)
      for (;;) {
        name.clear();
        m_lexer.DecodeString(Expect(Token::TOKEN_STRING), name);
        Expect(Token::TOKEN_MEMBER_ASSIGN);
        ParseInto(value);
        take(name, value);
        if (AtEnd() || m_token.type != Token::TOKEN_NEXT_ELEMENT) break;
        Advance();
      }
    Expect(Token::TOKEN_OBJECT_END);
    ExpectEnd();
  }

 private:
  using Lexeme = Lexer::Lexeme;

  // The names of an object being read, as NameIndex sees them: those of the
  // object itself, or (check mode) a list of the names read so far.
  struct MemberNames {
    const Object& object;
    size_t Size() const { return object.Size(); }
    std::string_view At(size_t index) const { return (object.begin() + index)->name; }
  };
  struct NameList {
    const std::vector<std::string_view>& names;
    size_t Size() const { return names.size(); }
    std::string_view At(size_t index) const { return names[index]; }
  };

  // Which names an object being read holds: a scan of its members while it is
  // small, a table of member positions once it is not.
  template <class Names>
  class NameIndex {
   public:
    NameIndex(Names names, size_t expected) : m_names(names) {
      if (m_names.Size() + expected > kScanUpTo) {
        Grow(m_names.Size() + expected);
        for (size_t i = 0; i < m_names.Size(); ++i) Add(i);
      }
    }
    bool Contains(std::string_view name) const {
      if (m_slots.empty()) {
        for (size_t i = 0; i < m_names.Size(); ++i)
          if (m_names.At(i) == name) return true;
        return false;
      }
      for (size_t slot = Hash(name);; ++slot) {
        const uint32_t entry = m_slots[slot & (m_slots.size() - 1)];
        if (entry == 0) return false;
        if (m_names.At(entry - 1) == name) return true;
      }
    }
    // Records the member just appended.
    void Added() {
      const size_t index = m_names.Size() - 1;
      if (m_slots.empty()) {
        if (m_names.Size() <= kScanUpTo) return;
        Grow(m_names.Size());
        for (size_t i = 0; i < index; ++i) Add(i);
      } else if (2 * m_names.Size() > m_slots.size()) {
        Grow(m_names.Size());
        for (size_t i = 0; i < index; ++i) Add(i);
      }
      Add(index);
    }

   private:
    static constexpr size_t kScanUpTo = 8;

    static size_t Hash(std::string_view name) { return std::hash<std::string_view>()(name); }
    void Grow(size_t members) {
      size_t size = 16;
      while (size < 2 * members) size *= 2;
      m_slots.assign(size, 0);
    }
    void Add(size_t index) {
      for (size_t slot = Hash(m_names.At(index));; ++slot) {
        uint32_t& entry = m_slots[slot & (m_slots.size() - 1)];
        if (entry == 0) {
          entry = static_cast<uint32_t>(index + 1);
          return;
        }
      }
    }

    Names m_names;
    std::vector<uint32_t> m_slots;  // member position + 1; 0 is free
  };

  // Counts one level of nesting for the bracket at the cursor.
  class Level {
   public:
    explicit Level(Parser& parser) : m_parser(parser) {
      if (++m_parser.m_depth > m_parser.m_maxDepth) {
        --m_parser.m_depth;
        if (m_parser.AtEnd()) throw ParseException("Nesting too deep", {}, {});
        throw ParseException("Nesting too deep", m_parser.Begin(m_parser.m_token),
                             m_parser.End(m_parser.m_token));
      }
    }
    ~Level() { --m_parser.m_depth; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

   private:
    Parser& m_parser;
  };

  void Advance() {
    m_have = m_lexer.Next(m_token);
    if (m_have && m_scanner != nullptr) m_scanner->Take(m_token, m_lexer);
  }
  bool AtEnd() const { return !m_have; }
  TextPosition Begin(const Lexeme& token) const { return m_lexer.Position(token.begin); }
  TextPosition End(const Lexeme& token) const { return m_lexer.Position(token.end); }

  Lexeme Expect(Token::Type type) {
    if (AtEnd()) throw ParseException("Unexpected End of token stream", {}, {});
    const Lexeme token = m_token;
    if (token.type != type) Unexpected(token);
    Advance();
    return token;
  }

  void ExpectEnd() const {
    if (!AtEnd())
      throw ParseException("Expected End of token stream; found " + m_lexer.Text(m_token),
                           Begin(m_token), End(m_token));
  }

  [[noreturn]] void Unexpected(const Lexeme& token) const {
    throw ParseException("Unexpected token: " + m_lexer.Text(token), Begin(token), End(token));
  }

  // The element count the scan found for the container just opened.
  size_t NextCount() { return m_nextContainer < m_counts.size() ? m_counts[m_nextContainer++] : 0; }

  // `element` is null in the check mode.
  template <bool kBuild>
  void ParseValue(UnknownElement* element) {
    if (AtEnd()) throw ParseException("Unexpected end of token stream", {}, {});
    switch (m_token.type) {
      case Token::TOKEN_OBJECT_BEGIN:
        ParseObject<kBuild>(kBuild ? &element->Cast<Object>() : nullptr);
        break;
      case Token::TOKEN_ARRAY_BEGIN:
        ParseArray<kBuild>(kBuild ? &element->Cast<Array>() : nullptr);
        break;
      case Token::TOKEN_STRING: {
        const Lexeme token = Expect(Token::TOKEN_STRING);
        if constexpr (kBuild) {
          std::string& text = element->Cast<String>().Value();
          text.clear();
          m_lexer.DecodeString(token, text);
        }
        break;
      }
      case Token::TOKEN_NUMBER: {
        const double value = ParseNumber();
        if constexpr (kBuild) *element = Number(value);
        break;
      }
      case Token::TOKEN_BOOLEAN: {
        const bool value = m_lexer.Bytes(Expect(Token::TOKEN_BOOLEAN)) == "true";
        if constexpr (kBuild) *element = Boolean(value);
        break;
      }
      case Token::TOKEN_NULL:
        if constexpr (kBuild) *element = Null();
        Expect(Token::TOKEN_NULL);
        break;
      default:
        Unexpected(m_token);
    }
  }

  // `object` is null in the check mode, which keeps the names it reads (views
  // of the text, or decoded where they hold escapes) for the duplicate test.
  template <bool kBuild>
  void ParseObject(Object* object) {
    Level level(*this);
    Expect(Token::TOKEN_OBJECT_BEGIN);
    const size_t count = NextCount();
    std::vector<std::string_view>* list = nullptr;
    if constexpr (kBuild) {
      // The names already in the object (the caller's, at the top level) count.
      object->Reserve(object->Size() + count);
    } else {
      while (m_checkNames.size() < m_depth) m_checkNames.emplace_back();
      list = &m_checkNames[m_depth - 1];
      list->clear();
    }
    auto names = [&] {
      if constexpr (kBuild) {
        return NameIndex<MemberNames>(MemberNames{*object}, count);
      } else {
        return NameIndex<NameList>(NameList{*list}, count);
      }
    }();
    // After a comma another member must follow: a trailing comma is a fault.
    if (!AtEnd() && m_token.type != Token::TOKEN_OBJECT_END)
      for (;;) {
        const Lexeme nameToken = Expect(Token::TOKEN_STRING);
        std::conditional_t<kBuild, std::string, std::string_view> name;
        if constexpr (kBuild) {
          m_lexer.DecodeString(nameToken, name);
        } else {
          name = CheckedName(nameToken);
        }
        Expect(Token::TOKEN_MEMBER_ASSIGN);
        UnknownElement value;
        ParseValue<kBuild>(&value);
        if (names.Contains(name))
          throw ParseException("Duplicate object member token: " + std::string(name),
                               Begin(nameToken), End(nameToken));
        if constexpr (kBuild) {
          object->AppendNew(std::move(name), std::move(value));
        } else {
          list->push_back(name);
        }
        names.Added();
        if (AtEnd() || m_token.type != Token::TOKEN_NEXT_ELEMENT) break;
        Advance();
      }
    Expect(Token::TOKEN_OBJECT_END);
  }

  template <bool kBuild>
  void ParseArray(Array* array) {
    Level level(*this);
    Expect(Token::TOKEN_ARRAY_BEGIN);
    const size_t count = NextCount();
    if constexpr (kBuild) array->Reserve(array->Size() + count);
    if (!AtEnd() && m_token.type != Token::TOKEN_ARRAY_END)
      for (;;) {
        if constexpr (kBuild) {
          ParseValue<true>(&*array->Insert(UnknownElement()));
        } else {
          ParseValue<false>(nullptr);
        }
        if (AtEnd() || m_token.type != Token::TOKEN_NEXT_ELEMENT) break;
        Advance();
      }
    Expect(Token::TOKEN_ARRAY_END);
  }

  // ParseValue for a text that Check has passed, into an element that may
  // hold the value read before: where the new value has the same shape, its
  // containers and strings are reused, so a run of alike values (the members
  // of a database) is read with next to no allocation.
  void ParseInto(UnknownElement& element) {
    switch (m_token.type) {
      case Token::TOKEN_OBJECT_BEGIN: {
        std::vector<Object::Member>& members = element.Cast<Object>().m_members;
        Expect(Token::TOKEN_OBJECT_BEGIN);
        members.reserve(NextCount());
        size_t used = 0;
        if (m_token.type != Token::TOKEN_OBJECT_END)
          for (;;) {
            const Lexeme nameToken = Expect(Token::TOKEN_STRING);
            if (used == members.size()) members.emplace_back();
            Object::Member& member = members[used++];
            member.name.clear();
            m_lexer.DecodeString(nameToken, member.name);
            Expect(Token::TOKEN_MEMBER_ASSIGN);
            ParseInto(member.element);
            if (AtEnd() || m_token.type != Token::TOKEN_NEXT_ELEMENT) break;
            Advance();
          }
        members.erase(members.begin() + used, members.end());
        Expect(Token::TOKEN_OBJECT_END);
        break;
      }
      case Token::TOKEN_ARRAY_BEGIN: {
        std::vector<UnknownElement>& items = element.Cast<Array>().m_elements;
        Expect(Token::TOKEN_ARRAY_BEGIN);
        items.reserve(NextCount());
        size_t used = 0;
        if (m_token.type != Token::TOKEN_ARRAY_END)
          for (;;) {
            if (used == items.size()) items.emplace_back();
            ParseInto(items[used++]);
            if (AtEnd() || m_token.type != Token::TOKEN_NEXT_ELEMENT) break;
            Advance();
          }
        items.erase(items.begin() + used, items.end());
        Expect(Token::TOKEN_ARRAY_END);
        break;
      }
      default:
        ParseValue<true>(&element);
    }
  }

  // The value of a plain number (the quick judge's form), as ParseNumber reads it.
  static double PlainNumber(std::string_view text) {
    double value = 0;
    if (SmallInteger(text, value)) return value;
    const std::from_chars_result result =
        std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) value = ConvertOutOfRange(std::string(text));
    return value;
  }

  static size_t PlainSkip(std::string_view text, size_t at) {
    while (at < text.size() && IsSpace(static_cast<unsigned char>(text[at]))) ++at;
    return at;
  }

  // Appends the content of the string whose opening quote is at `at` to out;
  // answers the offset after its closing quote.
  size_t PlainString(std::string_view text, size_t at, std::string& out) const {
    size_t end = at + 1;
    bool escaped = false;
    for (;;) {
      end = NextQuoteOrBackslash(text, end);
      if (text[end] == '"') break;
      escaped = true;
      end += text[end + 1] == 'u' ? 6 : 2;
    }
    if (!escaped) {
      out.append(text.data() + at + 1, end - at - 1);
    } else {
      Lexeme token;
      token.type = Token::TOKEN_STRING;
      token.begin = at;
      token.end = end + 1;
      token.escaped = true;
      m_lexer.DecodeString(token, out);
    }
    return end + 1;
  }

  // ParseInto for a text the quick judge has passed, read straight from its
  // bytes with no tokens; answers the offset after the value.
  size_t PlainInto(std::string_view text, size_t at, UnknownElement& element) const {
    switch (text[at]) {
      case '{': {
        std::vector<Object::Member>& members = element.Cast<Object>().m_members;
        size_t used = 0;
        at = PlainSkip(text, at + 1);
        if (text[at] != '}')
          for (;;) {
            if (used == members.size()) members.emplace_back();
            Object::Member& member = members[used++];
            member.name.clear();
            at = PlainString(text, at, member.name);
            at = PlainSkip(text, PlainSkip(text, at) + 1);  // past the colon
            at = PlainSkip(text, PlainInto(text, at, member.element));
            if (text[at] != ',') break;
            at = PlainSkip(text, at + 1);
          }
        members.erase(members.begin() + used, members.end());
        return at + 1;
      }
      case '[': {
        std::vector<UnknownElement>& items = element.Cast<Array>().m_elements;
        size_t used = 0;
        at = PlainSkip(text, at + 1);
        if (text[at] != ']')
          for (;;) {
            if (used == items.size()) items.emplace_back();
            at = PlainSkip(text, PlainInto(text, at, items[used++]));
            if (text[at] != ',') break;
            at = PlainSkip(text, at + 1);
          }
        items.erase(items.begin() + used, items.end());
        return at + 1;
      }
      case '"': {
        std::string& value = element.Cast<String>().Value();
        value.clear();
        return PlainString(text, at, value);
      }
      case 't':
        element = Boolean(true);
        return at + 4;
      case 'f':
        element = Boolean(false);
        return at + 5;
      case 'n':
        element = Null();
        return at + 4;
      default: {
        size_t end = at;
        while (end < text.size() && IsNumberByte(static_cast<unsigned char>(text[end]))) ++end;
        element = Number(PlainNumber(text.substr(at, end - at)));
        return end;
      }
    }
  }

  double ParseNumber() {
    const Lexeme token = Expect(Token::TOKEN_NUMBER);
    const std::string_view text = m_lexer.Bytes(token);
    double value = 0;
    if (SmallInteger(text, value)) return value;
    const std::from_chars_result result =
        std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ptr != text.data() + text.size() || result.ec == std::errc::invalid_argument)
      throw ParseException("Unexpected character in NUMBER token: " + std::string(text),
                           Begin(token), End(token));
    if (result.ec == std::errc::result_out_of_range) value = ConvertOutOfRange(std::string(text));
    return value;
  }

  // The name of a string token, for the check mode: its bytes when it holds
  // no escape, else its decoded text, kept until the check ends.
  std::string_view CheckedName(const Lexeme& token) {
    const std::string_view bytes = m_lexer.Bytes(token).substr(1, token.end - token.begin - 2);
    if (!token.escaped) return bytes;
    m_decodedNames.emplace_back();
    m_lexer.DecodeString(token, m_decodedNames.back());
    return m_decodedNames.back();
  }

  static inline const std::vector<uint32_t> kNoCounts;

  Lexer m_lexer;
  Lexeme m_token;
  bool m_have = false;
  const std::vector<uint32_t>& m_counts;
  size_t m_nextContainer = 0;
  uint32_t m_depth = 0;
  uint32_t m_maxDepth;
  Scanner* m_scanner = nullptr;  // fed each token, in the check mode that scans as well
  // The check mode's names of each open object, by depth, and the decoded
  // names they point into (deques: their elements never move).
  std::deque<std::vector<std::string_view>> m_checkNames;
  std::deque<std::string> m_decodedNames;
};

void Reader::Read(const std::string& text, Object& object) {
  Read(text, object, Limits());
}

void Reader::Read(const std::string& text, Object& object, const Limits& limits) {
  const std::vector<uint32_t> counts = Scan(text, limits);
  Parser(text, counts, limits.maxDepth).Document(object);
}

void Reader::ReadMembers(const std::string& text, const MemberSink& take) {
  ReadMembers(text, take, Limits());
}

void Reader::ReadMembers(const std::string& text, const MemberSink& take, const Limits& limits) {
  CheckSize(text, limits);
  // A text the quick judge passes is read straight from its bytes, with no
  // counts: its members are read into the room of those before, which seldom
  // needs one.
  if (internal::IsPlainWhole(text, limits.maxDepth)) {
    static const std::vector<uint32_t> kNoCounts;
    Parser(text, kNoCounts, limits.maxDepth).PlainMembers(take);
    return;
  }
  Scanner scanner(limits.maxDepth);
  Parser(text, scanner, limits.maxDepth).ScanAndCheck();
  Parser(text, scanner.Counts(), limits.maxDepth).Members(take);
}

void Reader::CheckSize(const std::string& text, const Limits& limits) {
  // Positions are 32-bit counters: no text may outgrow them.
  if (text.size() > limits.maxBytes || text.size() > UINT32_MAX)
    throw ScanException("Text too long", TextPosition());
}

std::vector<uint32_t> Reader::Scan(const std::string& text, const Limits& limits) {
  CheckSize(text, limits);
  return Scanner::Scan(text, limits.maxDepth);
}

}  // namespace json
