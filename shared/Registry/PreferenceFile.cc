/*
 * Converts between the text of a preference file and a list of records, without touching files or
 * the cache. ParsePreferences reads the property list, undoes the escapes of keys and strings and
 * sorts the entries into number, string or data; PreferenceText does the reverse. Data skips the
 * escaping in both directions, since base64 already carries any bytes.
 */
#include "shared/Registry/PreferenceFile.h"

#include <algorithm>
#include <limits>

#include "shared/PropertyList/PropertyList.h"
#include "shared/Registry/ValueEscape.h"

namespace Quillmar::Registry {

namespace {

using PropertyList::Kind;
using PropertyList::Node;

}  // namespace

// Both lists are appended to, not cleared. A false result adds no records, while a true one may
// still come with problems about single entries.
bool ParsePreferences(std::string_view text, std::vector<PreferenceRecord>* records,
                      std::vector<std::string>* problems) {
  PropertyList::ReadLimits limits;
  limits.maxBytes = kMaxPreferenceFileBytes;
  Node root;
  std::string error;
  if (!PropertyList::Parse(text, &root, &error, limits)) {
    problems->push_back(error);
    return false;
  }
  if (!root.Is(Kind::kDict)) {
    problems->push_back("no dict of values");
    return false;
  }
  for (const Node::Entry& entry : root.Entries()) {
    PreferenceRecord record;
    record.displayKey = UnescapeBytes(entry.key);
    const Node& value = entry.value;
    // The range belongs to the condition, so an integer such as 2147483648 falls through to the
    // last branch and is skipped, not cut down to 32 bits.
    if (value.Is(Kind::kInteger) && value.IntegerValue() >= std::numeric_limits<int32_t>::min() &&
        value.IntegerValue() <= std::numeric_limits<int32_t>::max()) {
      record.value.type = RegistryValue::kNumber;
      record.value.number = static_cast<int32_t>(value.IntegerValue());
    } else if (value.Is(Kind::kString)) {
      record.value.type = RegistryValue::kString;
      record.value.bytes = UnescapeBytes(value.Text());
    } else if (value.Is(Kind::kData)) {
      record.value.type = RegistryValue::kData;
      record.value.bytes = value.Bytes();
    } else {
      problems->push_back("value " + entry.key + " is neither a 32-bit number, a string nor data");
      continue;
    }
    // Two escaped names can decode to one display key (the escapes are read leniently): the
    // later value replaces the earlier in its place, as writing the records back would.
    auto same = std::find_if(records->begin(), records->end(), [&](const PreferenceRecord& r) {
      // Compared byte for byte, so names that differ only in case remain two records here.
      return r.displayKey == record.displayKey;
    });
    if (same != records->end()) {
      problems->push_back("value " + entry.key + " names a key given before");
      same->value = std::move(record.value);
      continue;
    }
    records->push_back(std::move(record));
  }
  return true;
}

std::string PreferenceText(const std::vector<PreferenceRecord>& records) {
  Node root = Node::Dict();
  for (const PreferenceRecord& record : records) {
    const RegistryValue& value = record.value;
    Node node;
    switch (value.type) {
      case RegistryValue::kNumber:
        node = Node::Integer(value.number);
        break;
      case RegistryValue::kString:
        node = Node::String(EscapeBytes(value.bytes));
        break;
      case RegistryValue::kData:
        node = Node::Data(value.bytes);
        break;
      // This continue belongs to the for loop: a kNone record, which marks a cleared value, gets
      // no entry at all.
      default:
        continue;
    }
    root.Set(EscapeBytes(record.displayKey), std::move(node));
  }
  std::string text;
  // Escaped texts are printable ASCII, which the writer always takes.
  PropertyList::Write(root, &text);
  return text;
}

}  // namespace Quillmar::Registry
