#include "agent/installer/text/SymbolTable.h"

#include <algorithm>

#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/OwnTexts.h"
#include "agent/installer/text/TextHelpers.h"
#include "agent/installer/text/TextReader.h"

namespace Installer {

namespace {

// Keys read from table text are padded to this width when tables are written.
constexpr size_t kWrittenKeyWidth = 49;

template <class Map>
void Put(Map& map, std::string_view key, std::string_view value) {
  auto found = map.find(key);
  if (found != map.end()) {
    found->second.assign(value);
  } else {
    map.emplace(std::string(key), std::string(value));
  }
}

}  // namespace

uint32_t Fnv1a32(std::string_view bytes) {
  uint32_t hash = 2166136261u;
  for (const char c : bytes) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

void SymbolTable::Define(std::string_view key, std::string_view value) {
  Put(m_current, key, value);
  Put(m_defaults, key, value);
}

void SymbolTable::Set(std::string_view key, std::string_view value) {
  Put(m_current, key, value);
}

bool SymbolTable::HasSymbol(std::string_view key) const {
  return m_current.find(key) != m_current.end();
}

void SymbolTable::Restore() {
  m_current = m_defaults;
}

void SymbolTable::Clear() {
  m_current.clear();
  m_defaults.clear();
}

std::string SymbolTable::Expand(std::string_view text) const {
  std::string out;
  ExpandBounded(text, std::string::npos, &out);
  return out;
}

bool SymbolTable::ExpandBounded(std::string_view text, size_t limit, std::string* out) const {
  out->clear();
  out->reserve(std::min(text.size(), limit));
  auto append = [&](std::string_view piece) {
    if (piece.size() > limit - out->size()) return false;
    out->append(piece);
    return true;
  };
  size_t scan = 0;
  while (scan < text.size()) {
    const size_t open = text.find('{', scan);
    if (open == std::string_view::npos) break;
    const size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    if (!append(text.substr(scan, open - scan))) return false;
    const std::string_view key = text.substr(open + 1, close - open - 1);
    // A table with no entries answers every key as unknown without hashing it.
    auto found = m_current.empty() ? m_current.end() : m_current.find(key);
    if (found != m_current.end()) {
      if (!append(found->second)) return false;
    } else {
      const size_t before = out->size();
      AppendUnknownSymbol(key, out);
      if (out->size() > limit) {
        out->resize(before);
        return false;
      }
    }
    scan = close + 1;
  }
  return scan >= text.size() || append(text.substr(scan));
}

std::string SymbolTable::Value(std::string_view key) const {
  auto found = m_current.find(key);
  return found != m_current.end() ? found->second : UnknownSymbol(key);
}

InstallerStatus SymbolTable::ReadTable(TextReader& reader) {
  InstallerStatus result;
  while (!reader.AtEnd()) {
    reader.SkipBlanks();
    const std::string key = reader.ReadWord();
    std::string value = reader.ReadLine();
    const size_t comment = value.find('#');
    if (comment != std::string::npos) value.resize(comment);
    if (key.empty() || key[0] == '#') continue;
    if (HasSymbol(key)) {
      result.Merge(InstallerStatus::Warning(FormatString(
          "A symbol table contains multiple entries with the key \"%1$s\". "
          "(SymbolTable::ReadTable)",
          key)));
      continue;
    }
    Define(key, value);
  }
  return result;
}

InstallerStatus SymbolTable::WriteTable(LineWriter& writer) const {
  InstallerStatus result;
  for (const auto& [key, value] : m_current) {
    std::string line = key;
    XmlEscape(line);
    if (line.size() < kWrittenKeyWidth) line.resize(kWrittenKeyWidth, ' ');
    std::string escaped = value;
    line += ' ';
    line += XmlEscape(escaped);
    result.Merge(writer.WriteLine(line));
  }
  return result;
}

std::string SymbolTable::UnknownSymbol(std::string_view key) const {
  std::string out;
  AppendUnknownSymbol(key, &out);
  return out;
}

void SymbolTable::AppendUnknownSymbol(std::string_view key, std::string* out) const {
  *out += '{';
  out->append(key);
  *out += '}';
}

void LocalizationTable::AppendUnknownSymbol(std::string_view key, std::string* out) const {
  if (!m_ownLocale.empty()) {
    if (const char* own = OwnText(key, m_ownLocale)) {
      out->append(own);
      return;
    }
  }
  *out += '<';
  out->append(key);
  *out += '>';
}

void InstallerProductData::AppendUnknownSymbol(std::string_view key, std::string* out) const {
  if (key == "DisplayProductName") out->append("Installer");
}

void InstallerTomeSymbolTable::AppendUnknownSymbol(std::string_view key, std::string* out) const {
  out->push_back('?');
}

Symbols& GetScriptSymbols() {
  static Symbols table;
  return table;
}

InstallerLocalization& GetLocalizationTable() {
  static InstallerLocalization table;
  return table;
}

PageLocalization& GetPageLocalization() {
  static PageLocalization table;
  return table;
}

PageVisuals& GetPageVisuals() {
  static PageVisuals table;
  return table;
}

InstallerProductDefs& GetProductDefs() {
  static InstallerProductDefs table;
  return table;
}

InstallerProductData& GetProductData() {
  static InstallerProductData table;
  return table;
}

void ClearInstallerTablesForTesting() {
  GetScriptSymbols().Clear();
  GetLocalizationTable().Clear();
  GetLocalizationTable().SetOwnTextsLocale({});
  GetPageLocalization().Clear();
  GetPageVisuals().Clear();
  GetProductDefs().Clear();
  GetProductData().Clear();
}

}  // namespace Installer
