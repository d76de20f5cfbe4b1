// Symbol tables: maps from a key to a text, and the scheme of keys in braces through which every
// installer text names other texts ("{InstallSuccessful}", "{ProductName}").
//
// Expand replaces each key in braces by its value in one left-to-right pass: the key runs from
// the first "{" to the first "}" after it (it may be empty and may itself hold "{"), a
// replacement is never scanned again, a "}" before any "{" is ordinary text, and an unmatched
// "{" ends the expansion there. A key without a value becomes UnknownSymbol(key): the key in
// braces again in the base class, the key in angle brackets in the localization tables (so a
// missing translation shows in the message).
//
//   table.Define("A", "x"); table.Define("B", "{A}");
//   table.Expand("{A}{B} } {C")      "x{A} } {C"
//   localization.Expand("{{A}}")     "<{A>}"     (the key is "{A", unknown)
//
// Each table keeps two maps: the current values, and the defaults (each key's value as it was
// defined when the table was loaded). Define writes both, Set only the current one, Restore goes
// back to the defaults. Keys and values are byte strings compared exactly; keys are hashed with
// 32-bit FNV-1a.
//
// Tables have no lock: the thread that prepares a run fills and reads them, then the run's worker
// thread reads them, one after the other. Not copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

class LineWriter;
class TextReader;

// 32-bit FNV-1a of the bytes.
uint32_t Fnv1a32(std::string_view bytes);

// The hash of the installer's name maps: FNV-1a, and lookups by string_view.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view key) const { return Fnv1a32(key); }
};

// A hash of a name for tables that stay in memory (never stored or sent, so it may differ
// between machines): eight bytes at a time, for the attribute and condition names that the
// script's elements look up one by one, where FNV-1a's byte-serial multiplies would dominate.
inline uint64_t HashName(std::string_view bytes) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  const auto mix = [](uint64_t hash, uint64_t word) {
    hash = (hash ^ word) * kMultiplier;
    return hash ^ (hash >> 32);
  };
  const char* const data = bytes.data();
  const size_t size = bytes.size();
  uint64_t hash = size * kMultiplier;
  size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    uint64_t word;
    std::memcpy(&word, data + at, sizeof word);
    hash = mix(hash, word);
  }
  const size_t rest = size - at;
  if (rest == 0) return hash;
  // The last bytes in loads that may overlap the bytes before them and still take in every one:
  // no loop over the short tail of a name.
  uint64_t word;
  if (size >= 8) {
    std::memcpy(&word, data + size - 8, sizeof word);
  } else if (rest >= 4) {
    uint32_t low;
    uint32_t high;
    std::memcpy(&low, data, sizeof low);
    std::memcpy(&high, data + rest - 4, sizeof high);
    word = low | uint64_t{high} << 32;
  } else {
    word = uint64_t{static_cast<uint8_t>(data[0])} |
           uint64_t{static_cast<uint8_t>(data[rest / 2])} << 8 |
           uint64_t{static_cast<uint8_t>(data[rest - 1])} << 16;
  }
  return mix(hash, word);
}

// HashName for unordered containers held in memory, with lookups by string_view.
struct InMemoryNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view key) const { return HashName(key); }
};
template <class Value>
using NameMap = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

class SymbolTable {
 public:
  SymbolTable() = default;
  virtual ~SymbolTable() = default;
  SymbolTable(const SymbolTable&) = delete;
  SymbolTable& operator=(const SymbolTable&) = delete;

  // Sets the value in both maps (insert or overwrite).
  void Define(std::string_view key, std::string_view value);
  // Sets the value in the current map only.
  void Set(std::string_view key, std::string_view value);
  // The key is in the current map.
  bool HasSymbol(std::string_view key) const;
  // The current map becomes a copy of the defaults: every Set since the load is undone.
  void Restore();
  // Empties both maps.
  void Clear();
  size_t Size() const { return m_current.size(); }

  // The text with every key in braces replaced (see above). Only the current map is consulted.
  std::string Expand(std::string_view text) const;
  // The same, for texts from outside (the install script): false, with `out` holding what fits,
  // when the expansion would pass `limit` bytes (keys that expand to keys can otherwise double a
  // text with each use).
  bool ExpandBounded(std::string_view text, size_t limit, std::string* out) const;
  // The value of one key: the expansion of the key in braces.
  std::string Value(std::string_view key) const;

  // Reads table text: one entry per line, the key (no white space), blanks, the value up to the
  // line end; "#" starts a comment (in the value too, blanks before it stay part of the value);
  // blank lines and lines whose key starts with "#" are skipped. A key already present keeps its
  // value and gives the warning "A symbol table contains multiple entries with the key \"K\".
  // (SymbolTable::ReadTable)"; reading goes on. Answers the most severe status met.
  InstallerStatus ReadTable(TextReader& reader);
  // Writes every current entry as one line: the XML-escaped key left-aligned in 49 columns, one
  // blank, the XML-escaped value (whole, however long). Answers the most severe write status.
  InstallerStatus WriteTable(LineWriter& writer) const;

  // The replacement for a key without a value: "{" key "}" in this class.
  std::string UnknownSymbol(std::string_view key) const;

 protected:
  // Appends UnknownSymbol(key) to `out`. The one place a table says what an unknown key becomes:
  // an expansion writes it straight into its result, with no text of its own.
  virtual void AppendUnknownSymbol(std::string_view key, std::string* out) const;

 private:
  NameMap<std::string> m_current;
  NameMap<std::string> m_defaults;
};

// The install script's own symbols (unknown keys as the base class).
class Symbols : public SymbolTable {};

// The localization tables: an unknown key K comes back as the installer's own text of K in the
// language set by SetOwnTextsLocale (OwnTexts.h), and as "<K>" when it has none or no language
// is set.
class LocalizationTable : public SymbolTable {
 public:
  void AppendUnknownSymbol(std::string_view key, std::string* out) const override;
  // A locale code ("deDE"); empty (the default) shows every unknown key as "<K>". Set it, like
  // the table's contents, before a run formats messages. Clear leaves it.
  void SetOwnTextsLocale(std::string_view locale) { m_ownLocale.assign(locale); }
  const std::string& OwnTextsLocale() const { return m_ownLocale; }

 private:
  std::string m_ownLocale;
};
class InstallerLocalization : public LocalizationTable {};
class PageLocalization : public LocalizationTable {};
class PageVisuals : public LocalizationTable {};

// The product definitions (unknown keys as the base class).
class InstallerProductDefs : public SymbolTable {};

// The product data: an unknown "DisplayProductName" is "Installer", any other unknown key "".
class InstallerProductData : public SymbolTable {
 public:
  void AppendUnknownSymbol(std::string_view key, std::string* out) const override;
};

// The table that expands the install data archives' path templates: an unknown key is "?".
class InstallerTomeSymbolTable : public SymbolTable {
 public:
  void AppendUnknownSymbol(std::string_view key, std::string* out) const override;
};

// The process-wide tables, made on first use and destroyed at exit. The localization table is
// the one every message is formatted with (Messages.h).
Symbols& GetScriptSymbols();
InstallerLocalization& GetLocalizationTable();
PageLocalization& GetPageLocalization();
PageVisuals& GetPageVisuals();
InstallerProductDefs& GetProductDefs();
InstallerProductData& GetProductData();

// Empties every process-wide table. For tests.
void ClearInstallerTablesForTesting();

}  // namespace Installer
