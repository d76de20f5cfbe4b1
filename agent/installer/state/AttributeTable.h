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
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/InstallerStatus.h"
#include "agent/installer/text/SymbolTable.h"

namespace Installer {

// Keywords (case-sensitive bytes) with a number each. Adding a keyword that is present keeps its
// first number. Every attribute of every element is looked up here, so the keywords sit in an
// open-addressed table (at most half full, linear probes) under HashName, and a probe compares
// the whole hash before it compares bytes.
class NameTable {
 public:
  NameTable() = default;
  NameTable(std::initializer_list<std::pair<const char*, int32_t>> entries) {
    for (const auto& [keyword, number] : entries) Add(keyword, number);
  }
  void Add(std::string_view keyword, int32_t number) {
    if (Lookup(keyword, nullptr)) return;
    if ((m_count + 1) * 2 > m_slots.size()) Grow();
    Place(Slot{true, number, HashName(keyword), std::string(keyword)});
    ++m_count;
  }
  bool Lookup(std::string_view keyword, int32_t* number) const {
    if (m_slots.empty()) return false;
    const uint64_t hash = HashName(keyword);
    const size_t mask = m_slots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      const Slot& slot = m_slots[at];
      if (!slot.used) return false;
      if (slot.hash == hash && slot.keyword == keyword) {
        if (number != nullptr) *number = slot.number;
        return true;
      }
    }
  }
  size_t Size() const { return m_count; }

 private:
  struct Slot {
    bool used = false;
    int32_t number = 0;
    uint64_t hash = 0;
    std::string keyword;
  };
  static constexpr size_t kFirstSlots = 16;

  void Grow() {
    std::vector<Slot> old = std::move(m_slots);
    m_slots = std::vector<Slot>(old.empty() ? kFirstSlots : old.size() * 2);
    for (Slot& slot : old) {
      if (slot.used) Place(std::move(slot));
    }
  }
  void Place(Slot slot) {
    const size_t mask = m_slots.size() - 1;
    size_t at = slot.hash & mask;
    while (m_slots[at].used) at = (at + 1) & mask;
    m_slots[at] = std::move(slot);
  }

  std::vector<Slot> m_slots;  // a power of two in size, or empty
  size_t m_count = 0;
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
    // Nearly every attribute answers ok: merging that into an ok result would change nothing.
    // Once something was merged, every later status is merged too.
    bool merged = false;
    for (; attributes != nullptr && attributes[0] != nullptr; attributes += 2) {
      InstallerStatus status = Parse(object, attributes[0], attributes[1]);
      if (merged || !status.IsPlainOk()) {
        result.Merge(status);
        merged = true;
      }
    }
    return result;
  }

 private:
  NameTable m_names;
  std::vector<Handler> m_handlers;
};

}  // namespace Installer
