// XML property lists: the small tree of values that bundles keep in their Info.plist and that
// the preference files are written in, its reader (expat) and its writer.
//
// The text form:
//   <?xml version="1.0" encoding="UTF-8"?>
//   <plist version="1.0">
//   <dict>
//   	<key>CFBundleVersion</key>
//   	<string>5</string>
//   </dict>
//   </plist>
// One value under "plist": "dict" (pairs of "key" and a value), "array", "string", "integer"
// (decimal, or hexadecimal after "0x"; 64-bit signed), "real", "true"/"false" (empty elements),
// "date" (ISO 8601, "2011-03-04T05:06:07Z") and "data" (base64; white space between the
// characters is allowed). A DOCTYPE line may stand before "plist"; it is not loaded.
//
// Everything here is plain values and free functions: no locks, no shared state; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Quillmar::PropertyList {

enum class Kind : uint8_t { kDict, kArray, kString, kInteger, kReal, kBool, kDate, kData };

// One value: a container (dict, array) or a scalar. A dict keeps its keys in the order they were
// set or read; keys are unique (exact bytes). Copied deeply; moved cheaply.
class Node {
 public:
  struct Entry;

  // An empty dict. The members that copy, move and destroy are defined where Entry is complete.
  Node();
  ~Node();
  Node(const Node& other);
  Node(Node&& other) noexcept;
  Node& operator=(const Node& other);
  Node& operator=(Node&& other) noexcept;

  static Node Dict();
  static Node Array();
  static Node String(std::string text);
  static Node Integer(int64_t value);
  static Node Real(double value);
  static Node Bool(bool value);
  // The text of an ISO 8601 time as the reader checked it ("YYYY-MM-DDTHH:MM:SSZ").
  static Node Date(std::string text);
  static Node Data(std::string bytes);

  Kind GetKind() const { return m_kind; }
  bool Is(Kind kind) const { return m_kind == kind; }

  // Scalars; each answers its default (empty, 0, false) for a node of another kind.
  const std::string& Text() const;   // string and date
  const std::string& Bytes() const;  // data
  int64_t IntegerValue() const { return m_kind == Kind::kInteger ? m_integer : 0; }
  double RealValue() const { return m_kind == Kind::kReal ? m_real : 0.0; }
  bool BoolValue() const { return m_kind == Kind::kBool && m_bool; }

  // Dict: the value of `key`, or null when there is none (or this is no dict).
  const Node* Find(std::string_view key) const;
  // Dict: sets `key` to `value` in place of its value, or appends it. A node of another kind
  // becomes an empty dict first.
  Node& Set(std::string key, Node value);
  const std::vector<Entry>& Entries() const { return m_entries; }

  // Array: the elements in order; Append makes a node of another kind an empty array first.
  const std::vector<Node>& Items() const { return m_items; }
  Node& Append(Node value);

  bool operator==(const Node& other) const;

 private:
  explicit Node(Kind kind);

  Kind m_kind = Kind::kDict;
  std::string m_text;  // string and date text, data bytes
  int64_t m_integer = 0;
  double m_real = 0.0;
  bool m_bool = false;
  std::vector<Entry> m_entries;  // dict
  std::vector<Node> m_items;     // array
};

struct Node::Entry {
  std::string key;
  Node value;
  bool operator==(const Entry& other) const { return key == other.key && value == other.value; }
};

// Limits on outside input: a longer text or file, or a deeper nesting, is refused.
struct ReadLimits {
  size_t maxBytes = 4u << 20;
  uint32_t maxDepth = 64;
};

// Parses the text of a property list. True with the value under "plist" in *root; false with
// a one-line reason in *error ("line 3: <key> outside a dict") and *root left as it was.
// Malformed XML, an unknown element, a misplaced key, a duplicate key, a value that does not
// read as its kind, a declared entity (refused, so no text can expand) and a passed limit are
// all faults. Never throws (but for running out of memory).
bool Parse(std::string_view text, Node* root, std::string* error,
           const ReadLimits& limits = ReadLimits());

// Parse on the whole file at `path`, read through the file interface. A missing or unreadable
// file, or one larger than the limit, is a fault like the others.
bool ParseFile(const std::string& path, Node* root, std::string* error,
               const ReadLimits& limits = ReadLimits());

// Writes the text of `root` into *out (replacing it), one element per line, dict and array
// members indented by tabs. False, with *out empty, when a string or key holds bytes that XML
// cannot carry (a byte sequence that is not UTF-8, or a control character other than tab, line
// feed and carriage return; callers keep such bytes in data values or escape them), or a date
// is not in the ISO 8601 form above.
bool Write(const Node& root, std::string* out);

}  // namespace Quillmar::PropertyList
