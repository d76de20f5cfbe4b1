// Reading JSON the Vedev's defensive way: parse a text once (faults become one log line and a
// false result), then pick single members whose presence and kind are not guaranteed. None of
// these throws for a faulty text, a missing member or a member of another kind: false is the
// only report.
//
//   Vedev::JsonBody body(request.body);
//   if (!body.IsValid()) return 400;
//   uint32_t port = 0;
//   Vedev::Json::GetUInt32(body.Root(), "port", port);
//
// Values belong to their caller; any thread may use these on its own values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/Json/Elements.h"

namespace Vedev {

// Reads the text into the object (json::Reader). True without fault. Empty text gives false
// without a log line; a reader fault logs, to "Logs/ZozuvEzaroz.log" and standard output,
//   JSON Parser failed to parse " <message> " at line <line>, offset <column>
// with line and column counted from 1; any other fault logs "JSON Parser failed to parse".
// Members read before a fault may stay in the object.
bool ParseJson(const std::string& text, json::Object& object);

// A parsed body: the object (empty until parsed) and whether the text was read without fault,
// which tells a faulty text from one that merely lacks a member.
class JsonBody {
 public:
  explicit JsonBody(const std::string& text) : m_valid(ParseJson(text, m_object)) {}

  json::Object& Root() { return m_object; }
  const json::Object& Root() const { return m_object; }
  bool IsValid() const { return m_valid; }

 private:
  json::Object m_object;
  bool m_valid;
};

namespace Json {

// The fields of a "registry_info" object.
struct KeyValueFlags {
  std::string key;
  std::string value;
  uint32_t flags = 0;
};

// Each gives true and stores the output when the member (exact, case-sensitive name) is present
// and holds the expected kind; false, with the output unchanged, otherwise.
bool GetBool(const json::Object& object, const std::string& name, bool& out);
bool GetString(const json::Object& object, const std::string& name, std::string& out);
// The string elements of an array member, in order, into the emptied list (other elements are
// skipped). False when the member is not an array, or when it has elements but none is a string.
bool GetStringArray(const json::Object& object, const std::string& name,
                    std::vector<std::string>& out);
// The number clamped to 0 .. 4294967295, its fraction cut off: -7 gives 0, 3.99 gives 3,
// 5000000000 gives 4294967295 (not-a-number gives 0).
bool GetUInt32(const json::Object& object, const std::string& name, uint32_t& out);
// The output's members are replaced by a copy of the member's object.
bool GetObject(const json::Object& object, const std::string& name, json::Object& out);
// The member must hold an object with the strings "key" and "value" and the number "flags",
// read in that order; the fields read before a missing one keep their new values.
bool GetKeyValueFlags(const json::Object& object, const std::string& name, KeyValueFlags& out);

// The member's value as a list of integers: false, the list unchanged, when it is not an array;
// else the list holds its numbers in order (fractions cut off, values past 32 bits clamped,
// other kinds skipped), and the answer is true when the array was empty or held a number.
bool GetIntList(const json::Object::Member& member, std::vector<int32_t>& list);
// The string of the first member named "type" ignoring case.
bool GetType(const json::Object& object, std::string& out);
bool GetElementString(const json::UnknownElement& element, std::string& out);

}  // namespace Json

// The folder part of a path: up to its last slash or backslash, less that separator unless the
// result is "/" ("a/b/c" gives "a/b", "/x" gives "/", "a\\b" gives "a", a name gives ""). A folder
// part longer than kMaxParentFolder bytes gives "" (never a cut path).
inline constexpr size_t kMaxParentFolder = 5095;
std::string ParentFolderOf(const std::string& path);

}  // namespace Vedev
