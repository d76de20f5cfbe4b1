#include "agent/service/json/Reader.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace json {

namespace {

bool IsSpace(unsigned char c) {
  return (c >= 9 && c <= 13) || c == 32;
}

bool IsNumberByte(char c) {
  return c == '\0' || std::strchr("0123456789.eE-+", c) != nullptr;
}

}  // namespace

// Cuts the whole text into tokens.
class Reader::Scanner {
 public:
  explicit Scanner(const std::string& text) : m_text(text) {}

  std::vector<Token> Scan() {
    std::vector<Token> tokens;
    for (;;) {
      while (!AtEnd() && IsSpace(static_cast<unsigned char>(Peek()))) Get();
      if (AtEnd()) return tokens;
      Token token;
      token.begin = m_position;
      char c = Peek();
      switch (c) {
        case '{':
          token.type = Token::TOKEN_OBJECT_BEGIN;
          token.value = Get();
          break;
        case '}':
          token.type = Token::TOKEN_OBJECT_END;
          token.value = Get();
          break;
        case '[':
          token.type = Token::TOKEN_ARRAY_BEGIN;
          token.value = Get();
          break;
        case ']':
          token.type = Token::TOKEN_ARRAY_END;
          token.value = Get();
          break;
        case ',':
          token.type = Token::TOKEN_NEXT_ELEMENT;
          token.value = Get();
          break;
        case ':':
          token.type = Token::TOKEN_MEMBER_ASSIGN;
          token.value = Get();
          break;
        case '"':
          token.type = Token::TOKEN_STRING;
          token.value = ScanString();
          break;
        case 't':
          token.type = Token::TOKEN_BOOLEAN;
          token.value = Match("true");
          break;
        case 'f':
          token.type = Token::TOKEN_BOOLEAN;
          token.value = Match("false");
          break;
        case 'n':
          token.type = Token::TOKEN_NULL;
          token.value = Match("null");
          break;
        default:
          if (c == '-' || (c >= '0' && c <= '9')) {
            token.type = Token::TOKEN_NUMBER;
            while (!AtEnd() && IsNumberByte(Peek())) token.value += Get();
            break;
          }
          throw ScanException(std::string("Unexpected character in stream: ") + c, m_position);
      }
      token.end = m_position;
      tokens.push_back(std::move(token));
    }
  }

 private:
  bool AtEnd() const { return m_position.offset >= m_text.size(); }
  char Peek() const { return m_text[m_position.offset]; }
  char Get() {
    char c = m_text[m_position.offset++];
    if (c == '\n') {
      ++m_position.line;
      m_position.column = 0;
    } else {
      ++m_position.column;
    }
    return c;
  }

  std::string ScanString() {
    Get();  // the opening quote
    std::string value;
    while (!AtEnd() && Peek() != '"') {
      char c = Get();
      if (c == '\\' && !AtEnd()) {
        char e = Get();
        switch (e) {
          case '"':
            c = '"';
            break;
          case '\\':
            c = '\\';
            break;
          case '/':
            c = '/';
            break;
          case 'b':
            c = '\b';
            break;
          case 'f':
            c = '\f';
            break;
          case 'n':
            c = '\n';
            break;
          case 'r':
            c = '\r';
            break;
          case 't':
            c = '\t';
            break;
          default:
            throw ScanException(std::string("Unrecognized escape sequence found in string: \\") + e,
                                m_position);
        }
      }
      value += c;
    }
    Match("\"");
    return value;
  }

  std::string Match(const char* expected) {
    for (const char* p = expected; *p != '\0'; ++p) {
      if (AtEnd() || Get() != *p)
        throw ScanException(std::string("Expected string: ") + expected, m_position);
    }
    return expected;
  }

  const std::string& m_text;
  TextPosition m_position;
};

// Parses the token list into values.
class Reader::Parser {
 public:
  Parser(const std::vector<Token>& tokens, uint32_t maxDepth)
      : m_tokens(tokens), m_maxDepth(maxDepth) {}

  void Document(Object& object) {
    ParseObject(object);
    if (!AtEnd()) {
      const Token& token = Current();
      throw ParseException("Expected End of token stream; found " + token.value, token.begin,
                           token.end);
    }
  }

 private:
  bool AtEnd() const { return m_next >= m_tokens.size(); }
  const Token& Current() const { return m_tokens[m_next]; }

  const std::string& Expect(Token::Type type) {
    if (AtEnd()) throw ParseException("Unexpected End of token stream", {}, {});
    const Token& token = m_tokens[m_next++];
    if (token.type != type) Unexpected(token);
    return token.value;
  }

  [[noreturn]] static void Unexpected(const Token& token) {
    throw ParseException("Unexpected token: " + token.value, token.begin, token.end);
  }

  // Counts one level of nesting for the bracket at the cursor.
  class Level {
   public:
    Level(Parser& parser) : m_parser(parser) {
      if (++m_parser.m_depth > m_parser.m_maxDepth) {
        --m_parser.m_depth;
        if (m_parser.AtEnd()) throw ParseException("Nesting too deep", {}, {});
        const Token& token = m_parser.Current();
        throw ParseException("Nesting too deep", token.begin, token.end);
      }
    }
    ~Level() { --m_parser.m_depth; }

   private:
    Parser& m_parser;
  };

  void ParseValue(UnknownElement& element) {
    if (AtEnd()) throw ParseException("Unexpected end of token stream", {}, {});
    const Token& token = Current();
    switch (token.type) {
      case Token::TOKEN_OBJECT_BEGIN:
        ParseObject(element.Cast<Object>());
        break;
      case Token::TOKEN_ARRAY_BEGIN:
        ParseArray(element.Cast<Array>());
        break;
      case Token::TOKEN_STRING:
        element.Cast<String>().Value() = Expect(Token::TOKEN_STRING);
        break;
      case Token::TOKEN_NUMBER:
        ParseNumber(element);
        break;
      case Token::TOKEN_BOOLEAN:
        element.Cast<Boolean>().Value() = Expect(Token::TOKEN_BOOLEAN) == "true";
        break;
      case Token::TOKEN_NULL:
        element = Null();
        Expect(Token::TOKEN_NULL);
        break;
      default:
        Unexpected(token);
    }
  }

  void ParseObject(Object& object) {
    Level level(*this);
    Expect(Token::TOKEN_OBJECT_BEGIN);
    // The names already in the object (the caller's, at the top level) and
    // those read so far.
    std::unordered_set<std::string> names;
    for (const Object::Member& member : object) names.insert(member.name);
    // After a comma another member must follow: a trailing comma is a fault.
    if (!AtEnd() && Current().type != Token::TOKEN_OBJECT_END)
      for (;;) {
        const size_t at = m_next;
        const std::string& name = Expect(Token::TOKEN_STRING);
        const Token& nameToken = m_tokens[at];
        Expect(Token::TOKEN_MEMBER_ASSIGN);
        UnknownElement value;
        ParseValue(value);
        if (!names.insert(name).second)
          throw ParseException("Duplicate object member token: " + name, nameToken.begin,
                               nameToken.end);
        // Moved in rather than copied: a copy would clone the whole subtree
        // once per level of nesting.
        object.AppendNew(name, value);
        if (AtEnd() || Current().type != Token::TOKEN_NEXT_ELEMENT) break;
        ++m_next;
      }
    Expect(Token::TOKEN_OBJECT_END);
  }

  void ParseArray(Array& array) {
    Level level(*this);
    Expect(Token::TOKEN_ARRAY_BEGIN);
    if (!AtEnd() && Current().type != Token::TOKEN_ARRAY_END)
      for (;;) {
        UnknownElement& element = *array.Insert(UnknownElement());
        ParseValue(element);
        if (AtEnd() || Current().type != Token::TOKEN_NEXT_ELEMENT) break;
        ++m_next;
      }
    Expect(Token::TOKEN_ARRAY_END);
  }

  void ParseNumber(UnknownElement& element) {
    const Token& token = Current();
    const std::string& text = Expect(Token::TOKEN_NUMBER);
    char* stop = nullptr;
    double value = std::strtod(text.c_str(), &stop);
    if (stop != text.c_str() + text.size())
      throw ParseException("Unexpected character in NUMBER token: " + text, token.begin, token.end);
    element.Cast<Number>().Value() = value;
  }

  const std::vector<Token>& m_tokens;
  size_t m_next = 0;
  uint32_t m_depth = 0;
  uint32_t m_maxDepth;
};

void Reader::Read(const std::string& text, Object& object) {
  Read(text, object, Limits());
}

void Reader::Read(const std::string& text, Object& object, const Limits& limits) {
  // Positions are 32-bit counters: no text may outgrow them.
  if (text.size() > limits.maxBytes || text.size() > UINT32_MAX)
    throw ScanException("Text too long", TextPosition());
  std::vector<Token> tokens = Scanner(text).Scan();
  Parser(tokens, limits.maxDepth).Document(object);
}

}  // namespace json
