#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shared/Json/Elements.h"

namespace json {

// Reads one JSON document, whose top level is an object, in two phases: the
// whole text is scanned first (so a bad byte anywhere is found before the
// grammar is judged), then parsed into values. The text is outside input: its
// size and nesting depth are limited, and every fault is a ScanException or
// ParseException saying where the text went wrong. Stateless; any thread may
// call Read.
//
// Memory: scanning keeps no tokens, only the depth and, per array or object,
// the number of its elements, so that parsing sizes each container once and
// the values take little more than their compact form (Elements.h): a text of
// small numbers takes about eight times its size, a database of records about
// three; too deep a nesting is refused while scanning, before any value exists.
//
// Strings: the escapes \" \\ \/ \b \f \n \r \t and \uXXXX (UTF-16 code units,
// surrogate pairs joined, written as UTF-8; a lone surrogate gives U+FFFD).
// Other bytes, control bytes and bytes from 128 up included, are taken as
// they stand. Numbers are read the same way whatever the process's locale.
class Reader {
 public:
  // Counted from 0: line feeds before the position, bytes since the last line
  // feed, bytes since the start. A carriage return is an ordinary byte.
  struct TextPosition {
    uint32_t line = 0;
    uint32_t column = 0;
    uint32_t offset = 0;
  };

  // One token of the text, as faults name it.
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

  // Limits on outside input. A longer text gives the ScanException "Text too
  // long" at offset 0; deeper nesting gives the ParseException "Nesting too
  // deep" at the bracket that goes too deep. The default size is the body
  // limit of the service's HTTP requests, so any body the server takes can be
  // read, and it leaves room for a large database.
  static constexpr size_t kDefaultMaxBytes = 64u << 20;
  struct Limits {
    size_t maxBytes = kDefaultMaxBytes;
    uint32_t maxDepth = 256;
  };

  // Adds the document's top-level members to object in text order. Members
  // parsed before a fault stay in the object: start from an empty object and
  // discard it on a fault.
  static void Read(const std::string& text, Object& object);
  static void Read(const std::string& text, Object& object, const Limits& limits);

  // Reads the document's top-level members one at a time, in text order: each
  // member's value is made and handed to `take` with the member's name. The
  // value stays the reader's: the next member's is read into it, reusing its
  // room (`take` copies or moves out what it keeps). The text is
  // judged whole first, as Read judges it: a text that Read refuses throws the
  // same exception before `take` sees any member. The document is never held
  // whole, so reading a large one takes the room of its largest member, and
  // each member is taken while its bytes are still in the cache. Two passes
  // over the text, as Read: the first judges it (a quick judge passes the form
  // the service writes; any other text is scanned and its grammar judged at
  // once, which finds the faults and their places), the second makes the values.
  using MemberSink = std::function<void(const std::string& name, UnknownElement& value)>;
  static void ReadMembers(const std::string& text, const MemberSink& take);
  static void ReadMembers(const std::string& text, const MemberSink& take, const Limits& limits);

 private:
  class Lexer;
  class Scanner;
  class Parser;

  // The size test, and with it the first phase of Read.
  static void CheckSize(const std::string& text, const Limits& limits);
  static std::vector<uint32_t> Scan(const std::string& text, const Limits& limits);
};

}  // namespace json
