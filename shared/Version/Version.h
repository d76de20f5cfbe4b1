// The value types in which versions of installed software are named: the four-part version
// number, the four-character program code and the record of one component found on disk, the
// fixed lists of program and locale codes, and the version XML writer.
//
// Everything here is a plain value without locks; any thread may use it. The code lists are
// process-wide constants built on first use (thread-safe) that live until the process ends.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Version {

// A version a.b.c.d: four signed 32-bit parts in reading order. A part of -1 is unset; the
// quad is valid when every part is 0 or more. Copied by value.
//
// The part accessors and ClearTo check their argument through the core's assertion report
// (naming this file); that is reached only on a programming error, and the call then goes on
// harmlessly (an index outside 0 to 3 reads as -1 and writes nowhere).
class Quad {
 public:
  static constexpr int Size = 4;
  static constexpr int32_t k_invalidValue = -1;

  Quad() = default;
  Quad(int32_t part0, int32_t part1, int32_t part2, int32_t part3)
      : m_parts{part0, part1, part2, part3} {}

  // Parses "%d.%d.%d.%d" as formatted input does: white space before each number is skipped, a
  // sign is allowed, text after the fourth number is ignored. A null or empty text, fewer than
  // four numbers, a number outside 32 bits or a negative part gives the invalid quad.
  static Quad FromString(const char* text);
  static Quad FromString(const std::string& text) { return FromString(text.c_str()); }
  // The process-wide invalid quad (all parts -1).
  static const Quad& Invalid();

  // Each part in decimal, joined with "." ("-1.-1.-1.-1" for a new quad).
  std::string ToString() const;
  bool IsValid() const;
  void Assign(const Quad& other) { *this = other; }
  // Takes the four parts of `other`.
  void FromValues(const Quad& other);
  // Every part -1.
  void Clear() { ClearTo(k_invalidValue); }
  // Every part `value`, which must be -1 or more.
  void ClearTo(int32_t value);
  bool NotEquals(const Quad& other) const { return m_parts != other.m_parts; }
  // -1, 0 or 1, decided at the first part (from part 0) that differs; parts compare as signed
  // numbers, so an unset part is below every set one.
  int Compare(const Quad& other) const;

  int32_t Part(int index) const { return m_parts[static_cast<size_t>(index)]; }
  // Part `index` (0 to 3), checked.
  int32_t At(int index) const;
  int32_t& At(int index);

  bool operator==(const Quad& other) const { return m_parts == other.m_parts; }
  bool operator!=(const Quad& other) const { return Compare(other) != 0; }
  bool operator<(const Quad& other) const { return Compare(other) == -1; }
  bool operator<=(const Quad& other) const { return Compare(other) != 1; }
  bool operator>(const Quad& other) const { return Compare(other) == 1; }
  bool operator>=(const Quad& other) const { return Compare(other) != -1; }

 private:
  bool IndexOk(int index) const;

  std::array<int32_t, Size> m_parts{k_invalidValue, k_invalidValue, k_invalidValue, k_invalidValue};
};

// Scans up to `count` numbers as "%d.%d..." formatted input does (white space before each number
// skipped, a sign allowed) into parts[0 ..]; answers how many were converted before the text
// stopped matching. A number outside 32 bits ends the scan there. Parts after those converted
// are left as they were.
int ScanVersionNumbers(const char* text, int32_t* parts, int count);

// A program or component code: four ASCII characters, shorter codes filled up with zero bytes
// ("K2" is K, 2, 0, 0), then a terminating zero. Codes compare by their big-endian number (the
// first character in the most significant byte), never as strings.
class ProgramCode {
 public:
  ProgramCode() = default;
  // All four bytes copied.
  explicit ProgramCode(const std::array<char, 4>& chars);
  ProgramCode(char c0, char c1, char c2, char c3);

  // The text's first four characters; positions beyond its length become zero bytes. A null
  // text gives the code of four zero bytes.
  static ProgramCode FromText(const char* text);
  static ProgramCode FromText(const std::string& text);

  // The non-zero characters in order.
  std::string ToString() const;
  // True when the text has at most four characters and begins with the code's characters (up
  // to the code's first zero byte): "Qor" matches "Qor" and "QorT", not "Qo".
  bool MatchesText(const char* text) const;
  bool MatchesText(const std::string& text) const { return MatchesText(text.c_str()); }

  const char* Chars() const { return m_chars.data(); }

 private:
  std::array<char, 5> m_chars{};
};

uint32_t ToNumber(const ProgramCode& code);

inline bool operator==(const ProgramCode& a, const ProgramCode& b) {
  return ToNumber(a) == ToNumber(b);
}
inline bool operator<(const ProgramCode& a, const ProgramCode& b) {
  return ToNumber(a) < ToNumber(b);
}

// (program code, component code): the key of the installer's and the prepatch tables.
using ProgramCodePair = std::pair<ProgramCode, ProgramCode>;

// Orders pairs by program code, then by component code, each by number. Usable as the
// comparator of a map.
struct ProgramCodePairLess {
  bool operator()(const ProgramCodePair& a, const ProgramCodePair& b) const;
};

// One component found on disk.
struct VersionRecord {
  VersionRecord(const ProgramCode& programCode, const ProgramCode& componentCode,
                std::string foundPath, std::string versionText)
      : program(programCode),
        component(componentCode),
        path(std::move(foundPath)),
        version(std::move(versionText)) {}

  ProgramCode program;
  ProgramCode component;
  std::string path;     // file, bundle or folder where it was found
  std::string version;  // usually four dotted numbers
};

// The fixed code lists, in their fixed order.
const std::vector<ProgramCode>& GetClientCodes();      // "CLNT"
const std::vector<ProgramCode>& GetSecondGameCodes();  // "Gm3"
const std::vector<ProgramCode>& GetThirdGameCodes();   // "K2", "K2B"
const std::vector<ProgramCode>& GetMainGameCodes();    // "Qor", "QorT", "QorB"
const std::vector<ProgramCode>& GetLocales();          // "enUS" ... "zhTW"

// The program code name of a product kind (0 "None", 1 "Qor", 2 and 3 "K2", 4 "Gm3", 5
// "CLNT"); an unknown kind gives "None".
const char* GetProgramCodeName(int productKind);

// out = <version program="..."> then one <record program="..." component="..." version="..." />
// per record, then </version>, with nothing between the elements. Attribute values are escaped
// (& < > " ' as entities, tab, line feed and carriage return as character references, other
// control characters dropped), so any text gives well-formed XML; codes and dotted numbers come
// out unchanged. What out held before is replaced.
void WriteVersionXml(std::string& out, const std::string& programName,
                     const std::vector<VersionRecord>& records);

}  // namespace Version
