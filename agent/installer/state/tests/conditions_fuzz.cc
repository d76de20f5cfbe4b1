// Feeds arbitrary bytes as an install-script-like XML document: `if`, `then` and `else` go to the
// condition parser, every other element's attributes through an element's attribute table while
// no enclosing condition is false. Whatever the bytes, nothing may crash; a document read without
// error closes every condition level it opened, and nothing is skipped after its end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/installer/state/AttributeTable.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/xml/XMLParser.h"

namespace {

using Installer::InstallerStatus;

class Command {
 public:
  InstallerStatus Path(const char* value) {
    path = Installer::GetScriptSymbols().Expand(value);
    return {};
  }
  InstallerStatus Condition(const char* value) {
    Installer::SetRunCondition(value, true);
    return {};
  }
  static const Installer::AttributeParser<Command>& Table() {
    static const Installer::AttributeParser<Command> table{{"path", &Command::Path},
                                                          {"set", &Command::Condition}};
    return table;
  }
  std::string path;
};

class ScriptParser final : public Installer::XMLParser {
 public:
  InstallerStatus StartDocument() override { return {}; }
  InstallerStatus StartElement(const char* name, const char** attributes) override {
    if (std::strcmp(name, "if") == 0) return conditions.StartIf(attributes);
    if (std::strcmp(name, "then") == 0) return conditions.StartThen();
    if (std::strcmp(name, "else") == 0) {
      conditions.StartElse();
      return {};
    }
    if (conditions.IsSkipping()) return {};
    Command command;
    ++commands;
    return Command::Table().ParseAll(command, attributes);
  }
  InstallerStatus CharacterData(const char* bytes, int length) override { return {}; }
  InstallerStatus EndElement(const char* name) override {
    if (std::strcmp(name, "if") == 0) conditions.EndIf();
    if (std::strcmp(name, "then") == 0) return conditions.EndThen();
    if (std::strcmp(name, "else") == 0) conditions.EndElse();
    return {};
  }
  InstallerStatus EndDocument() override { return {}; }

  Installer::ComparisonParser conditions;
  int commands = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Installer::ClearConditions();
  Installer::ConditionSet::SetCondition("A", true);
  Installer::GetScriptSymbols().Clear();
  Installer::GetScriptSymbols().Define("P", "A");
  ScriptParser parser;
  const InstallerStatus status =
      parser.LoadXMLFromMemory(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!status.IsFailure() && (parser.conditions.Depth() != 0 || parser.conditions.IsSkipping())) {
    std::abort();
  }
  return 0;
}
