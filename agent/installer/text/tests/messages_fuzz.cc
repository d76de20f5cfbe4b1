// Feeds arbitrary bytes to the message-key scheme: the bytes before the first 0x01 are read as a
// localization table, the rest is a message format. The format is expanded and filled with a
// number, a text and a real, as installer messages are; a translation can ask for any
// conversion, so nothing may crash and the message never passes the format limit. A table
// written and read again keeps every entry whose key and value need no escaping.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "agent/installer/text/TextReader.h"

namespace {

class Lines final : public Installer::LineWriter {
 public:
  Installer::InstallerStatus WriteLine(std::string_view text) override {
    all.append(text);
    all += "\r\n";
    return {};
  }
  std::string all;
};

bool Plain(const std::string& text) {
  return text.find_first_of("&<>\"#") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = std::min(input.find('\x01'), input.size());
  const std::string tableText = input.substr(0, split);
  const std::string format = split < input.size() ? input.substr(split + 1) : std::string();

  Installer::InstallerLocalization& table = Installer::GetLocalizationTable();
  table.Clear();
  Installer::TextReader reader;
  reader.Attach(tableText.data(), tableText.size());
  table.ReadTable(reader);

  const std::string message = Installer::LocalizeFormat(format, 7, "text", 2.5);
  if (message.size() > Installer::kFormatLimit) std::abort();
  if (format.find('{') == std::string::npos && table.Expand(format) != format) std::abort();
  Installer::FormatString(format, -1, 4000000000u, "", 1e300);
  Installer::FormatSize(size * 1000003ull, (size & 1) != 0);

  Lines lines;
  table.WriteTable(lines);
  Installer::SymbolTable back;
  Installer::TextReader again;
  again.Attach(lines.all.data(), lines.all.size());
  back.ReadTable(again);
  // Every key and value read from text is kept whole by a write and a read, unless escaping or
  // a comment sign changes it.
  Installer::TextReader original;
  original.Attach(tableText.data(), tableText.size());
  Installer::SymbolTable first;
  first.ReadTable(original);
  std::vector<std::string> keys;
  Installer::TextReader walk;
  walk.Attach(tableText.data(), tableText.size());
  while (!walk.AtEnd()) {
    walk.SkipBlanks();
    keys.push_back(walk.ReadWord());
    walk.ReadLine();
  }
  for (const std::string& key : keys) {
    if (key.empty() || key[0] == '#' || !Plain(key) || !first.HasSymbol(key)) continue;
    const std::string value = first.Value(key);
    if (!Plain(value)) continue;
    // A value that ends in blanks is read back with them; one that starts with blanks is not
    // (leading blanks are skipped), so only compare values without a leading blank.
    if (!value.empty() && (value[0] == ' ' || value[0] == '\t' || value[0] == '\0')) continue;
    if (!back.HasSymbol(key) || back.Value(key) != value) std::abort();
  }
  table.Clear();
  return 0;
}
