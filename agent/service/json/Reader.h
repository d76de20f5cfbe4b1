#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/service/json/Elements.h"

namespace json {

// Reads one JSON document, whose top level is an object, in two phases: the
// whole text is cut into tokens, then the tokens are parsed. The text is
// outside input: its size and nesting depth are limited, and every fault is a
// ScanException or ParseException saying where the text went wrong. Stateless;
// any thread may call Read.
class Reader {
 public:
  // Counted from 0: line feeds before the position, bytes since the last line
  // feed, bytes since the start. A carriage return is an ordinary byte.
  struct TextPosition {
    uint32_t line = 0;
    uint32_t column = 0;
    uint32_t offset = 0;
  };

  struct Token {
    enum Type : int32_t {
      TOKEN_OBJECT_BEGIN = 0,
      TOKEN_OBJECT_END = 1,
      TOKEN_ARRAY_BEGIN = 2,
      TOKEN_ARRAY_END = 3,
      TOKEN_NEXT_ELEMENT = 4,
      TOKEN_MEMBER_ASSIGN = 5,
      TOKEN_STRING = 6,
      TOKEN_NUMBER = 7,
      TOKEN_BOOLEAN = 8,
      TOKEN_NULL = 9,
    };
    Type type = TOKEN_NULL;
    std::string value;
    TextPosition begin;
    TextPosition end;
  };

  // A fault while cutting the text into tokens, where the input stood.
  class ScanException : public Exception {
   public:
    ScanException(const std::string& message, const TextPosition& position)
        : Exception(message), m_position(position) {}
    TextPosition m_position;
  };

  // A fault in the token order: the offending token's positions, both zero
  // when the tokens ran out.
  class ParseException : public Exception {
   public:
    ParseException(const std::string& message, const TextPosition& begin, const TextPosition& end)
        : Exception(message), m_begin(begin), m_end(end) {}
    TextPosition m_begin;
    TextPosition m_end;
  };

  // Limits on outside input. The token list takes up to some 64 bytes per
  // byte of text, so the default size stays modest. A longer text gives the
  // ScanException "Text too long" at offset 0; deeper nesting gives the
  // ParseException "Nesting too deep" at the bracket that goes too deep.
  struct Limits {
    size_t maxBytes = 16u << 20;
    uint32_t maxDepth = 256;
  };

  // Adds the document's top-level members to object in text order. Members
  // parsed before a fault stay in the object: start from an empty object and
  // discard it on a fault.
  static void Read(const std::string& text, Object& object);
  static void Read(const std::string& text, Object& object, const Limits& limits);

 private:
  class Scanner;
  class Parser;
};

}  // namespace json
