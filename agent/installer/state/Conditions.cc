/*
 * Keeps the process's named conditions in two sets behind one mutex and decides from them which
 * parts of an install script run. SetSystemConditions fills the product set from the machine and
 * the product data, then lets the product add its own. ComparisonParser reads both sets through
 * IsSet while it evaluates an `if`, and keeps one skip flag per open level plus a count of the
 * true ones. StartIf and EndIf must pair up, as must StartElse and EndElse, or the flags no longer
 * match the script's nesting.
 */
#include "agent/installer/state/Conditions.h"

#include <mutex>
#include <unordered_set>

#include "agent/installer/state/AttributeTable.h"
#include "agent/installer/state/SystemRequirements.h"
#include "agent/installer/text/SymbolTable.h"
#include "core/System/Time/SystemInfo.h"
#include "shared/System/System.h"

namespace Installer {

namespace {

using NameSet = std::unordered_set<std::string, InMemoryNameHash, std::equal_to<>>;

struct Sets {
  std::mutex mutex;
  NameSet product;  // guarded by mutex
  NameSet run;      // guarded by mutex
};

// Built on first use, so conditions can be set even while other static objects are still being
// constructed.
Sets& Conditions() {
  static Sets sets;
  return sets;
}

// The member pointer picks the set, so both kinds of condition share one locked path. Setting a
// name twice or removing an absent one changes nothing.
void Change(NameSet Sets::*which, std::string_view name, bool on) {
  Sets& sets = Conditions();
  std::lock_guard<std::mutex> lock(sets.mutex);
  NameSet& set = sets.*which;
  if (on) {
    set.emplace(name);
  } else if (auto found = set.find(name); found != set.end()) {
    set.erase(found);
  }
}

constexpr uint64_t kBytesPerMiB = uint64_t{1} << 20;
constexpr uint64_t kAlwaysEnoughMemory = uint64_t{1} << 52;
constexpr uint64_t kClockAllowanceHz = 20000000;

}  // namespace

void ConditionSet::SetCondition(std::string_view name, bool on) {
  Change(&Sets::product, name, on);
}

bool ConditionSet::IsSet(std::string_view name) {
  Sets& sets = Conditions();
  std::lock_guard<std::mutex> lock(sets.mutex);
  // Both lookups happen under one lock, so a name cannot be missed because another thread clears
  // the sets between them.
  return sets.product.find(name) != sets.product.end() || sets.run.find(name) != sets.run.end();
}

bool ConditionSet::HasChanged(std::string_view name) {
  return IsSet(std::string(name) + "HasChanged");
}

void SetRunCondition(std::string_view name, bool on) {
  Change(&Sets::run, name, on);
}

void ClearRunConditions() {
  Sets& sets = Conditions();
  std::lock_guard<std::mutex> lock(sets.mutex);
  sets.run.clear();
}

// Clears both sets under a single lock. Calling ClearRunConditions with the lock held would lock
// the same non-recursive mutex twice.
void ClearConditions() {
  Sets& sets = Conditions();
  std::lock_guard<std::mutex> lock(sets.mutex);
  sets.run.clear();
  sets.product.clear();
}

InstallerStatus SetSystemConditions(IProductSetup* product) {
  ConditionSet::SetCondition("MacOS", true);
  if (IsAdministrator()) ConditionSet::SetCondition("IsAdmin", true);
  if (CheckSupportedOS()) {
    ConditionSet::SetCondition("SupportedOS", true);
    if (CheckRecommendedOS()) ConditionSet::SetCondition("RecommendedOS", true);
  }

  const InstallerProductData& data = GetProductData();
  int64_t suggestedMiB = Quillmar::Util::ParseInt64(data.Expand("{MacOS_SuggestedRAM}"));
  // A platform value of 0 is treated like a missing one and falls back to the general value. If
  // that is 0 too, any memory is enough.
  if (suggestedMiB == 0) suggestedMiB = Quillmar::Util::ParseInt64(data.Expand("{SuggestedRAM}"));
  const uint64_t memory = Quillmar::System::GetPhysicalMemory();
  // Whole MiB are compared, rounded down: 8589934592 bytes give 8192 and meet a suggestion of
  // 8192, while one byte less gives 8191 and does not.
  if (memory >= kAlwaysEnoughMemory ||
      static_cast<int64_t>(memory / kBytesPerMiB) >= suggestedMiB) {
    ConditionSet::SetCondition("EnoughRAM", true);
  }

  const int64_t suggestedMHz = Quillmar::Util::ParseInt64(data.Expand("{Intel_SuggestedMHz}"));
  // The allowance is added before the division: 2990000000 Hz becomes 3010 MHz and meets a
  // suggestion of 3000.
  const uint64_t clockMHz = (Quillmar::System::GetCPUFrequency() + kClockAllowanceHz) / 1000000;
  if (!(static_cast<int64_t>(clockMHz) < suggestedMHz &&
        Quillmar::System::GetProcessorCount() < 2)) {
    ConditionSet::SetCondition("EnoughCPU", true);
  }
  // Runs last, so the product's setup can already test the system conditions set above.
  return ApplyProductSetup(product);
}

InstallerStatus ApplyProductSetup(IProductSetup* product) {
  return product != nullptr ? product->SetupProduct() : InstallerStatus();
}

// ---- ComparisonParser ----

namespace {

// Whether the condition a value names is set: the value expanded with the script symbols, where
// it holds any ("{Platform}Install"), else taken as it is.
bool IsNamedConditionSet(const char* value) {
  // The value must not be null, which holds because AttributeParser::Parse passes an empty text in
  // place of null.
  const std::string_view text(value);
  if (text.find('{') == std::string_view::npos) return ConditionSet::IsSet(text);
  return ConditionSet::IsSet(GetScriptSymbols().Expand(text));
}

}  // namespace

InstallerStatus ComparisonParser::OrTrue(const char* value) {
  // Once the result is true the name is not even looked up, so this can never turn it false.
  if (!m_result) m_result = IsNamedConditionSet(value);
  return {};
}

InstallerStatus ComparisonParser::OrFalse(const char* value) {
  if (!m_result) m_result = !IsNamedConditionSet(value);
  return {};
}

InstallerStatus ComparisonParser::AndTrue(const char* value) {
  // Does nothing while the result is false, so an and-attribute placed first has no effect. With A
  // and C set and B not, or-true A, and-true B, or-true C goes true, false, true.
  if (m_result) m_result = IsNamedConditionSet(value);
  return {};
}

InstallerStatus ComparisonParser::AndFalse(const char* value) {
  if (m_result) m_result = !IsNamedConditionSet(value);
  return {};
}

InstallerStatus ComparisonParser::StartIf(const char** attributes) {
  m_result = false;
  InstallerStatus status = Attributes().ParseAll(*this, attributes);
  if (status.IsFailure()) return status;
  const bool skip = !m_result;
  // Pushed only after the attributes parsed, so a failed `if` leaves the levels and the count as
  // they were.
  m_skip.push_back(skip);
  if (skip) ++m_skipping;
  return status;
}

void ComparisonParser::EndIf() {
  if (m_skip.empty()) {
    m_outside = false;
    return;
  }
  // The count drops only if this level is being skipped now, which keeps it equal to the number of
  // true flags.
  if (m_skip.back()) --m_skipping;
  m_skip.pop_back();
}

void ComparisonParser::StartElse() {
  if (m_skip.empty()) {
    m_outside = !m_outside;
    return;
  }
  // For a true `if` the flag goes from false to true at `else` and back at its end; the count
  // moves with it.
  const bool skip = !m_skip.back();
  m_skip.back() = skip;
  if (skip) {
    ++m_skipping;
  } else {
    --m_skipping;
  }
}

void ComparisonParser::EndElse() {
  StartElse();
}

bool ComparisonParser::IsSkipping() const {
  // One false level is enough: inside a false outer `if`, a true inner one leaves the count at 1
  // and its content is still skipped.
  return m_skipping > 0 || m_outside;
}

// "true_condition", "or_true_condition" and "or_true_condition1" to "9" are or-true;
// "false_condition", "or_false_condition" and "or_false_condition1" to "9" are or-false;
// "and_true_condition" and "and_true_condition1" to "9" are and-true; "and_false_condition" and
// "and_false_condition1" to "9" are and-false.
const AttributeParser<ComparisonParser>& ComparisonParser::Attributes() {
  using P = ComparisonParser;
  static const AttributeParser<P> table = [] {
    struct Family {
      const char* base;
      const char* alias;  // a second plain name of the handler, or null
      AttributeParser<P>::Handler handler;
    };
    const Family families[] = {
        {"or_true_condition", "true_condition", &P::OrTrue},
        {"or_false_condition", "false_condition", &P::OrFalse},
        {"and_true_condition", nullptr, &P::AndTrue},
        {"and_false_condition", nullptr, &P::AndFalse},
    };
    // Parallel to `handlers`: entry i of one belongs to entry i of the other, so both are always
    // pushed together.
    std::vector<std::string> names;
    std::vector<AttributeParser<P>::Handler> handlers;
    for (const Family& family : families) {
      if (family.alias != nullptr) {
        names.emplace_back(family.alias);
        handlers.push_back(family.handler);
      }
      names.emplace_back(family.base);
      handlers.push_back(family.handler);
      for (char n = '1'; n <= '9'; ++n) {
        names.push_back(std::string(family.base) + n);
        handlers.push_back(family.handler);
      }
    }
    std::vector<AttributeParser<P>::Entry> entries;
    // The entries point into the strings of `names`, so they are made only once that vector has
    // stopped growing. The parser copies the names, so the vector may go when the lambda ends.
    for (size_t i = 0; i < names.size(); ++i) entries.push_back({names[i].c_str(), handlers[i]});
    return AttributeParser<P>(entries);
  }();
  return table;
}

}  // namespace Installer
