#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/Json/Elements.h"

namespace json {

// Turns an object into the service's fixed JSON text form: one member or
// element per line, tab indentation, numbers in fixed point with six decimals
// (the digits of "%f", with "." in every locale). A short-lived local object;
// the value must not change while it is written.
//
// Text form:
//   {}                          an empty object ("[]" an empty array)
//   {\n\t"name" : value,\n ...  members in order, the last without ","
//   ...\n}                      closing bracket at the depth of its owner
// Strings and member names escape \b \t \n \f \r \" and \\, the other bytes
// below 0x20 as \u00XX (JSON allows no raw control byte in a string); every
// other byte (UTF-8 included) is written as it is. Infinities are written 1e999 and
// -1e999, which read back as infinities; not-a-number is written null.
class Writer : public ConstVisitor {
 public:
  // Appends the text of the object to text; no line feed follows the closing
  // brace. Never throws.
  static void Write(const Object& object, std::string& text);
  // The bytes as one JSON string: in double quotes, escaped as above.
  static std::string Quote(const std::string& bytes);
  // Appends Quote's text of the bytes to text.
  static void AppendQuoted(std::string_view bytes, std::string& text);
  // Appends the text of the object as it appears `depth` levels deep in a written text: its
  // members indented by depth + 1 tabs, its closing brace by depth. For a writer that frames
  // the values itself (a database save); depth 0 is Write's text.
  static void WriteAt(const Object& object, uint32_t depth, std::string& text);

  // Writes a text piece by piece, for a value too large to build whole first: the text is the
  // one Write gives for the same values. The caller keeps the pieces in a valid order (a name
  // before each member's value, End for each Begin); nothing checks it. A short-lived local
  // object; the text must not be touched by others while it lives.
  class Stream {
   public:
    explicit Stream(std::string& text) : m_text(text) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    void BeginObject() { Open('}', '{'); }
    void BeginArray() { Open(']', '['); }
    // Closes the innermost open object or array.
    void End();
    // The name of the next member of the open object.
    void Name(const std::string& name);
    void Value(const UnknownElement& value);
    void Value(const Object& value);
    void String(const std::string& value);

   private:
    struct Level {
      char closing;
      bool any = false;
    };
    void Open(char closing, char opening);
    // The separator and indentation before a member or an array element.
    void Next();
    // What comes before any value: nothing after a name or at the top, else Next.
    Writer ValueWriter();

    std::string& m_text;
    std::vector<Level> m_levels;
    bool m_named = false;
  };

 private:
  explicit Writer(std::string& output) : m_output(output) {}

  void Visit(const Array& array) override;
  void Visit(const Object& object) override;
  void Visit(const Number& number) override;
  void Visit(const String& string) override;
  void Visit(const Boolean& boolean) override;
  void Visit(const Null& null) override;

  void WriteTabs();
  void WriteQuoted(std::string_view bytes);

  std::string& m_output;
  uint32_t m_depth = 0;
};

}  // namespace json
