// Keyword tables and the attribute dispatch through which the script parser and every script
// element turn XML attributes into calls.
//
//   class CreateFolder {
//     InstallerStatus SetPath(const char* value);
//     InstallerStatus SetLocation(const char* value);
//     static const AttributeParser<CreateFolder>& Attributes() {
//       static const AttributeParser<CreateFolder> table{{"path", &CreateFolder::SetPath},
//                                                        {"location", &CreateFolder::SetLocation}};
//       return table;
//     }
//   };
//   status = CreateFolder::Attributes().ParseAll(folder, attributes);
//
// Tables are built once (a function-local static: the C++ run time's one-time guard) and then
// only read, by any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/InstallerStatus.h"
#include "agent/installer/text/SymbolTable.h"

namespace Installer {

// Keywords (case-sensitive bytes) with a number each. Adding a keyword that is present keeps its
// first number.
class NameTable {
 public:
  NameTable() = default;
  NameTable(std::initializer_list<std::pair<const char*, int32_t>> entries) {
    for (const auto& [keyword, number] : entries) Add(keyword, number);
  }
  void Add(std::string_view keyword, int32_t number) {
    m_names.try_emplace(std::string(keyword), number);
  }
  bool Lookup(std::string_view keyword, int32_t* number) const {
    auto found = m_names.find(keyword);
    if (found == m_names.end()) return false;
    if (number != nullptr) *number = found->second;
    return true;
  }
  size_t Size() const { return m_names.size(); }

 private:
  NameMap<int32_t> m_names;
};

// The attribute table of one element class: each attribute name calls a member operation of the
// element with the attribute's value. At most kMaxAttributes names; later ones are not added.
template <class Element>
class AttributeParser {
 public:
  using Handler = InstallerStatus (Element::*)(const char* value);
  static constexpr size_t kMaxAttributes = 1024;

  struct Entry {
    const char* name;
    Handler handler;
  };

  AttributeParser(std::initializer_list<Entry> entries)
      : AttributeParser(std::vector<Entry>(entries)) {}
  // The names are copied; they need not outlive the call.
  explicit AttributeParser(const std::vector<Entry>& entries) {
    m_handlers.reserve(std::min(entries.size(), kMaxAttributes));
    for (const Entry& entry : entries) {
      if (m_handlers.size() >= kMaxAttributes) break;
      if (m_names.Lookup(entry.name, nullptr)) continue;
      m_names.Add(entry.name, static_cast<int32_t>(m_handlers.size()));
      m_handlers.push_back(entry.handler);
    }
  }

  // The handler's status, or the error "Unrecognized attribute \"%s\". (AttributeParser::Parse)"
  // for a name the table lacks.
  InstallerStatus Parse(Element& object, const char* name, const char* value) const {
    int32_t index = 0;
    if (name == nullptr || !m_names.Lookup(name, &index)) {
      return InstallerStatus::Error(FormatString(
          "Unrecognized attribute \"%s\". (AttributeParser::Parse)", name != nullptr ? name : ""));
    }
    return (object.*m_handlers[static_cast<size_t>(index)])(value != nullptr ? value : "");
  }

  // Every attribute of the list as expat gives it (name, value, ..., null; null for none), in
  // order, with the statuses merged; an unknown attribute does not stop the walk.
  InstallerStatus ParseAll(Element& object, const char** attributes) const {
    InstallerStatus result;
    for (; attributes != nullptr && attributes[0] != nullptr; attributes += 2) {
      // Nearly every attribute answers ok: merging that into an ok result would change nothing.
      InstallerStatus status = Parse(object, attributes[0], attributes[1]);
      if (!status.IsPlainOk() || !result.IsPlainOk()) result.Merge(status);
    }
    return result;
  }

 private:
  NameTable m_names;
  std::vector<Handler> m_handlers;
};

}  // namespace Installer
