// Named conditions: plain words such as "MacOS", "EnoughRAM" or "InstallComplete" that are set or
// not, and that decide what an install script does. The process keeps two sets of names: the
// product conditions (set by the install data set, the product rules and the engine; emptied only
// by the clean-up at the end of a run) and the run conditions (the run's own options and results;
// emptied when a run is reset and when it reports completion). A name counts as set when either
// set holds it. Names are case-sensitive bytes; a name never set tests false.
//
// The `if`, `then` and `else` elements of the install script are decided at parse time by a
// ComparisonParser, which the script parser routes them to:
//
//   <if true_condition="{Platform}Install" and_false_condition1="Trial"> ... <else> ... </else>
//   </if>
//
// The condition attributes combine strictly left to right: the result starts false; the or-true
// and or-false attributes can only turn a false result true, the and-true and and-false ones only
// turn a true result false; numbered variants exist because an element cannot carry one attribute
// twice. Each value is expanded with the script symbols before it is tested. Inside `else` the
// script runs when the `if` condition is false; after the end of `else`, again when it is true.
//
// Threads: both sets are read and written under one process-wide mutex, by the thread that
// prepares a run, the run's worker thread and the product rules. A ComparisonParser belongs to
// one parse.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

template <class Element>
class AttributeParser;

class ConditionSet {
 public:
  // Adds the name to the product conditions (on) or removes it (off).
  static void SetCondition(std::string_view name, bool on);
  // The name is in either set.
  static bool IsSet(std::string_view name);
  // IsSet of the name followed by "HasChanged".
  static bool HasChanged(std::string_view name);
};

// The same on the run conditions.
void SetRunCondition(std::string_view name, bool on);
// Empties the run conditions.
void ClearRunConditions();
// Empties both sets.
void ClearConditions();

// What the conditions ask of the run's product rules: their setup operation, which sets the
// product's own conditions. Implemented by the product rules of the run.
class IProductSetup {
 public:
  virtual ~IProductSetup() = default;
  virtual InstallerStatus SetupProduct() = 0;
};

// Sets the system requirement conditions after the install data set is loaded: "MacOS" always;
// "IsAdmin" (always, on this platform); "SupportedOS" when CheckSupportedOS passes and then
// "RecommendedOS" when CheckRecommendedOS passes too; "EnoughRAM" when the physical memory in MiB
// reaches the product data's "MacOS_SuggestedRAM" (else "SuggestedRAM"; missing is 0); and
// "EnoughCPU" unless the clock in MHz (with a 20 MHz allowance) is below "Intel_SuggestedMHz" and
// the machine has fewer than two processors. Then the product's setup; answers its status (ok
// without a product). Conditions are only ever set here, never removed.
InstallerStatus SetSystemConditions(IProductSetup* product);
// Lets the product rules set their conditions again (ok without a product).
InstallerStatus ApplyProductSetup(IProductSetup* product);

// The `if`/`then`/`else` decisions of one parse of the install script.
class ComparisonParser {
 public:
  ComparisonParser() = default;

  // Evaluates the `if` element's condition attributes (expat's list) and opens its level. An
  // attribute that is no condition attribute gives "Unrecognized attribute \"%s\".
  // (AttributeParser::Parse)" and the evaluation goes on; an error answer opens no level (the
  // script load fails).
  InstallerStatus StartIf(const char** attributes);
  void EndIf();
  InstallerStatus StartThen() { return {}; }
  InstallerStatus EndThen() { return {}; }
  // Each flips the innermost level.
  void StartElse();
  void EndElse();
  // Some enclosing condition is false: the script parser creates no command now.
  bool IsSkipping() const;
  // The number of open levels.
  size_t Depth() const { return m_skip.size(); }

 private:
  // The condition attributes of the `if` element and their handlers.
  static const AttributeParser<ComparisonParser>& Attributes();
  InstallerStatus OrTrue(const char* value);
  InstallerStatus OrFalse(const char* value);
  InstallerStatus AndTrue(const char* value);
  InstallerStatus AndFalse(const char* value);

  // One entry per open `if`, innermost last: true while that level's content is skipped. Levels
  // are not limited in number.
  std::vector<bool> m_skip;
  size_t m_skipping = 0;   // entries of m_skip that are true
  bool m_outside = false;  // an `else` outside any `if` flips this instead
  bool m_result = false;  // of the `if` being evaluated
};

}  // namespace Installer
