/*
 * Reads lines of the driver table into rules and decides whether a machine's values meet their
 * conditions. A row splits its line at "|", then ":" and "/", turns names into codes through fixed
 * tables and leaves each condition's value as text with an operator. That text becomes a version
 * or a number only when a condition is checked, and both kinds of check end in the same operator
 * switch. Users of a row must look at its valid flag first, because a rejected line can leave some
 * fields filled.
 */
#include "launcher/product/DriverTable.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace Corvane {
namespace {

struct NamedCode {
  const char* name;
  int32_t code;
};

constexpr NamedCode kOsNames[] = {
    {"WIN", 2},      {"WIN32", 2},     {"WINXP", 3},    {"WINXP32", 4},   {"WINXP64", 5},
    {"VISTA", 6},    {"VISTA32", 7},   {"VISTA64", 8},  {"WIN7", 9},      {"WIN7_32", 10},
    {"WIN7_64", 11}, {"WIN8", 12},     {"WIN8_32", 13}, {"WIN8_64", 14},  {"OSX", kDriverOsMac},
};

constexpr NamedCode kCategories[] = {
    {"DRIVER", kCategoryDriver}, {"RAM", kCategoryRam}, {"SHADER_MODEL", kCategoryShaderModel},
    {"DEVICE", kCategoryDevice}, {"RENDERER", kCategoryRenderer},
};

// Two names share the unsupported code, so a parsed row no longer tells whether the driver or the
// hardware was meant.
constexpr NamedCode kVerdicts[] = {
    {"GOOD", kVerdictGood},
    {"DRIVER_OUT_OF_DATE", kVerdictDriverOutOfDate},
    {"DRIVER_INCOMPATIBLE", kVerdictDriverIncompatible},
    {"DRIVER_INCOMPATIBLE_OLDER_CARDS", kVerdictDriverIncompatibleOlderCards},
    {"DRIVER_UNSUPPORTED", kVerdictUnsupported},
    {"HARDWARE_UNSUPPORTED", kVerdictUnsupported},
    {"POOR_PERFORMANCE", kVerdictPoorPerformance},
};

// Whole names are compared without regard to case, so "win7" matches "WIN7" but not "WIN". An
// unknown name gives 0, the value of the unknown OS, no category and no verdict, so no table entry
// may use 0 as its code.
template <size_t N>
int32_t Lookup(const NamedCode (&table)[N], const std::string& name) {
  for (const NamedCode& entry : table) {
    if (strcasecmp(entry.name, name.c_str()) == 0) return entry.code;
  }
  return 0;
}

uint32_t ParseHexOrWildcard(const std::string& text) {
  // All bits set is the mark for any vendor in vendorId. Other text is read as hexadecimal, so
  // "1A2B" gives 6699, and text that is no number gives 0.
  if (text == "*") return 0xFFFFFFFFu;
  unsigned int value = 0;
  if (std::sscanf(text.c_str(), "%X", &value) != 1) return 0;
  return value;
}

// The flags describe the machine's value against the requirement's. The upper bound counts only
// for the between operator, so callers may pass a meaningless withinUpper for the others. An
// unknown operator never holds.
bool Holds(int32_t op, bool equal, bool less, bool greater, bool withinUpper) {
  switch (op) {
    case kOperatorAtLeast:
      return !less;
    case kOperatorAtMost:
      return !greater;
    case kOperatorNot:
      return !equal;
    case kOperatorEqual:
      return equal;
    case kOperatorBetween:
      return !less && withinUpper;
    default:
      return false;
  }
}

// "1.6.36" becomes "1.6.36.0": ".0" appended once per missing number when one to three were
// read; a text that does not start with a number parses as the invalid quad.
Version::Quad ExtendedQuad(const std::string& text) {
  int32_t parts[4];
  const int read = Version::ScanVersionNumbers(text.c_str(), parts, 4);
  std::string extended = text;
  if (read >= 1 && read <= 3) {
    for (int i = read; i < 4; ++i) extended += ".0";
  }
  return Version::Quad::FromString(extended);
}

}  // namespace

int32_t DriverOsCode(const std::string& name) {
  return Lookup(kOsNames, name);
}

int32_t CategoryCode(const std::string& name) {
  return Lookup(kCategories, name);
}

int32_t VerdictCode(const std::string& name) {
  return Lookup(kVerdicts, name);
}

DriverTableRow::DriverTableRow(const std::string& line) {
  using HardwareAndDriverCheck::Tokenize;
  const std::vector<std::string> fields = Tokenize(line, '|');
  // Tokenize drops an empty last piece, so a line ending in "|" with no address after it has two
  // fields and is rejected here.
  if (fields.size() != 3) return;
  const std::vector<std::string> parts = Tokenize(fields[0], ':');
  if (parts.size() != 5) return;
  // Unknown names do not reject the line; they leave code 0 in a row that can still be valid.
  // These fields are set before the conditions are checked, so a row refused below keeps them.
  os = DriverOsCode(parts[0]);
  hardwareType = strcasecmp(parts[1].c_str(), "VIDEO") == 0 ? kHardwareVideo : 0;
  vendorId = ParseHexOrWildcard(parts[3]);
  verdict = VerdictCode(fields[1]);
  supportAddress = fields[2];
  const std::vector<std::string> categories = Tokenize(parts[2], '/');
  const std::vector<std::string> values = Tokenize(parts[4], '/');
  // A rule of more conditions than a row holds is not read at all rather than judged on a part.
  if (values.size() != categories.size() || categories.size() > kMaxDriverConditions) return;
  count = static_cast<uint32_t>(categories.size());
  for (size_t i = 0; i < categories.size(); ++i) {
    // Categories and values pair up by position: "DRIVER/RAM" with "1.6.36+/256+" asks for at
    // least 1.6.36 and at least 256. The category must be set after this assignment, which
    // overwrites the whole requirement.
    conditions[i] = HardwareAndDriverCheck::ParseRequirement(values[i]);
    conditions[i].category = CategoryCode(categories[i]);
  }
  valid = true;
}

namespace HardwareAndDriverCheck {

std::vector<std::string> Tokenize(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start < text.size()) {
    const size_t at = text.find(separator, start);
    if (at == std::string::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  return pieces;
}

bool IsAnyVendorLine(const std::string& line) {
  const std::vector<std::string> parts = Tokenize(line, ':');
  // Works on the raw line without building a row. Colons further on, as in an address, only add
  // pieces after the fourth.
  return parts.size() >= 4 && parts[3] == "*";
}

DriverRequirement ParseRequirement(const std::string& text) {
  DriverRequirement requirement;
  requirement.value = text;
  struct Mark {
    char character;
    int32_t op;
  };
  // The order of this table decides, not the position in the text: "1-2*" is read as not "1-2".
  // "100_200" gives value "100" and upper bound "200"; with the other marks, whatever follows the
  // mark is dropped.
  constexpr Mark kMarks[] = {{'*', kOperatorNot},
                             {'-', kOperatorAtMost},
                             {'+', kOperatorAtLeast},
                             {'_', kOperatorBetween}};
  for (const Mark& mark : kMarks) {
    const size_t at = text.find(mark.character);
    if (at == std::string::npos) continue;
    requirement.op = mark.op;
    if (mark.op == kOperatorBetween) requirement.upperBound = text.substr(at + 1);
    requirement.value = text.substr(0, at);
    break;
  }
  return requirement;
}

bool VersionRequirementFails(const DriverRequirement& requirement, const Version::Quad& machine) {
  if (machine == Version::Quad(0, 0, 0, 0)) return true;
  const Version::Quad value = ExtendedQuad(requirement.value);
  const Version::Quad upper = ExtendedQuad(requirement.upperBound);
  const int order = machine.Compare(value);
  return !Holds(requirement.op, order == 0, order < 0, order > 0, machine <= upper);
}

bool NumericRequirementFails(const DriverRequirement& requirement, uint32_t machine,
                             const char* format) {
  if (machine == 0) return true;
  auto read = [format](const std::string& text) {
    // The format only selects the branch, and anything but "%d" is read as hexadecimal. The text
    // "256" is 256 as decimal but 598 as hexadecimal, and unreadable text stays 0.
    if (std::strcmp(format, "%d") == 0) {
      int value = 0;
      std::sscanf(text.c_str(), "%d", &value);
      return static_cast<uint32_t>(value);
    }
    unsigned int value = 0;
    std::sscanf(text.c_str(), "%X", &value);
    return static_cast<uint32_t>(value);
  };
  const uint32_t value = read(requirement.value);
  const uint32_t upper = read(requirement.upperBound);
  // Holds answers whether the condition is met, so the result is turned round. For "256_512" a
  // machine value of 512 gives false and 513 gives true.
  return !Holds(requirement.op, machine == value, machine < value, machine > value,
                machine <= upper);
}

}  // namespace HardwareAndDriverCheck
}  // namespace Corvane
