/*
 * Walks a text once, front to back, and answers whether it is one whole object in the plain form,
 * building no values and giving no reason for a refusal. Whole runs a state machine in place of
 * recursion, with the stack of open brackets telling it what may follow or close. Helpers match
 * strings, numbers and literals by offset, and a set of names for each open object catches
 * duplicates. Those names are views, so the text must stay unchanged during the call.
 */
#include "shared/Json/QuickJudge.h"

#include <functional>
#include <string_view>
#include <vector>

#include "shared/Json/TextBytes.h"

namespace json {
namespace internal {
namespace {

// IsPlainWhole's walk: a state for what may come next, and the open containers.
class QuickJudge {
 public:
  QuickJudge(std::string_view text, uint32_t maxDepth) : m_text(text), m_maxDepth(maxDepth) {}

  // For {"a":[1]} the states run kFirst, kName, kValue, kFirst for the opened array, kValue, then
  // kAfterValue after the 1, the ] and the }.
  bool Whole() {
    size_t at = Skip(0);
    if (at >= m_text.size() || m_text[at] != '{' || !Open('{')) return false;
    ++at;
    enum { kFirst, kName, kValue, kAfterValue } state = kFirst;
    for (;;) {
      switch (state) {
        // Only here may a bracket close with nothing before it; a comma leads to kName or kValue
        // instead, so a trailing comma is refused.
        case kFirst:
          at = Skip(at);
          if (at >= m_text.size()) return false;
          if (m_text[at] == Closing()) {
            Close();
            ++at;
            state = kAfterValue;
          } else {
            state = InObject() ? kName : kValue;
          }
          break;
        case kName: {
          at = Skip(at);
          if (at >= m_text.size() || m_text[at] != '"') return false;
          const size_t end = StringEnd(at + 1, false);
          if (end == 0) return false;
          // Cuts off both quotes: with the opening quote of "ab" at 5, end is 9 and the length 9 -
          // 5 - 2 = 2.
          if (!AddName(m_text.substr(at + 1, end - at - 2))) return false;
          at = Skip(end);
          if (at >= m_text.size() || m_text[at] != ':') return false;
          ++at;
          state = kValue;
          break;
        }
        case kValue:
          at = Skip(at);
          if (at >= m_text.size()) return false;
          at = Value(at);
          if (at == 0) return false;
          if (m_opened) {
            m_opened = false;
            state = kFirst;
          } else {
            state = kAfterValue;
          }
          break;
        case kAfterValue:
          at = Skip(at);
          // Must come before InObject and Closing, which read the top of the stack and need one
          // open container.
          if (m_open.empty()) return at == m_text.size();
          if (at >= m_text.size()) return false;
          if (m_text[at] == ',') {
            ++at;
            state = InObject() ? kName : kValue;
          } else if (m_text[at] == Closing()) {
            Close();
            ++at;
          } else {
            return false;
          }
          break;
      }
    }
  }

 private:
  struct Names {
    std::vector<std::string_view> list;
    std::vector<uint32_t> slots;  // position in list + 1; 0 is free
  };

  size_t Skip(size_t at) const {
    while (at < m_text.size() && IsSpace(static_cast<unsigned char>(m_text[at]))) ++at;
    return at;
  }

  bool InObject() const { return m_open.back() == '{'; }
  char Closing() const { return InObject() ? '}' : ']'; }

  bool Open(char bracket) {
    // PlainInto recurses with no depth test of its own, so this limit also bounds its recursion.
    if (m_open.size() >= m_maxDepth) return false;
    m_open.push_back(bracket);
    if (bracket == '{') {
      // Clearing rather than replacing the entry lets sibling objects at one depth reuse its
      // memory.
      if (m_names.size() < m_open.size()) m_names.resize(m_open.size());
      Names& names = m_names[m_open.size() - 1];
      names.list.clear();
      names.slots.clear();
    }
    return true;
  }

  void Close() { m_open.pop_back(); }

  // The offset after the value at `at` (a container is only opened), or 0.
  size_t Value(size_t at) {
    // Zero can mean failure because a value never starts before offset 1, past the outer brace.
    const char c = m_text[at];
    switch (c) {
      case '{':
      case '[':
        if (!Open(c)) return 0;
        m_opened = true;
        return at + 1;
      case '"':
        return StringEnd(at + 1, true);
      case 't':
        return Literal(at, "true");
      case 'f':
        return Literal(at, "false");
      case 'n':
        return Literal(at, "null");
      default:
        return Number(at);
    }
  }

  size_t Literal(size_t at, std::string_view literal) const {
    return m_text.substr(at, literal.size()) == literal ? at + literal.size() : 0;
  }

  size_t Digits(size_t at) const {
    while (at < m_text.size() && m_text[at] >= '0' && m_text[at] <= '9') ++at;
    return at;
  }

  size_t Number(size_t at) const {
    if (m_text[at] == '-') ++at;
    size_t end = Digits(at);
    if (end == at) return 0;
    if (end < m_text.size() && m_text[end] == '.') {
      const size_t fraction = Digits(end + 1);
      if (fraction == end + 1) return 0;
      end = fraction;
    }
    // PlainInto takes the whole run of number bytes as one number, so a run going on past this
    // form must be refused.
    if (end < m_text.size() && IsNumberByte(static_cast<unsigned char>(m_text[end]))) return 0;
    return end;
  }

  // The offset after the closing quote of the string whose content starts at
  // `at`, or 0. Escapes are taken only when `escapes` (values), and only the
  // known ones.
  size_t StringEnd(size_t at, bool escapes) const {
    const size_t size = m_text.size();
    for (;;) {
      at = NextQuoteOrBackslash(m_text, at);
      if (at >= size) return 0;
      if (m_text[at] == '"') return at + 1;
      if (!escapes || at + 1 >= size) return 0;
      const char e = m_text[at + 1];
      if (e == 'u') {
        // Surrogates need no pairing here, as DecodeString turns a lone one into U+FFFD.
        for (size_t digit = at + 2; digit < at + 6; ++digit)
          if (digit >= size || HexValue(m_text[digit]) < 0) return 0;
        at += 6;
      } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' ||
                 e == 'r' || e == 't') {
        at += 2;
      } else {
        return 0;
      }
    }
  }

  // Adds a name of the innermost object; false when it is there already.
  bool AddName(std::string_view name) {
    Names& names = m_names[m_open.size() - 1];
    constexpr size_t kScanUpTo = 8;
    if (names.slots.empty()) {
      for (const std::string_view known : names.list)
        if (known == name) return false;
      names.list.push_back(name);
      if (names.list.size() > kScanUpTo) Rehash(names);
      return true;
    }
    // The size is a power of two, so the mask wraps the probe; at least half the slots are free,
    // so the probe ends.
    const size_t mask = names.slots.size() - 1;
    for (size_t slot = std::hash<std::string_view>()(name);; ++slot) {
      uint32_t& entry = names.slots[slot & mask];
      if (entry == 0) {
        names.list.push_back(name);
        entry = static_cast<uint32_t>(names.list.size());
        break;
      }
      if (names.list[entry - 1] == name) return false;
    }
    if (2 * names.list.size() > names.slots.size()) Rehash(names);
    return true;
  }

  static void Rehash(Names& names) {
    // The ninth name builds the first table with 64 slots, the first doubling of 16 to reach 4 * 9
    // = 36; the 33rd outgrows it and gives 256.
    size_t size = 16;
    while (size < 4 * names.list.size()) size *= 2;
    names.slots.assign(size, 0);
    for (size_t index = 0; index < names.list.size(); ++index) {
      for (size_t slot = std::hash<std::string_view>()(names.list[index]);; ++slot) {
        uint32_t& entry = names.slots[slot & (size - 1)];
        if (entry == 0) {
          entry = static_cast<uint32_t>(index + 1);
          break;
        }
      }
    }
  }

  std::string_view m_text;
  uint32_t m_maxDepth;
  bool m_opened = false;      // the last value opened a container
  std::vector<char> m_open;   // the brackets of the open containers
  std::vector<Names> m_names;  // by depth, for the open objects
};

}  // namespace

bool IsPlainWhole(std::string_view text, uint32_t maxDepth) {
  // After a true answer PlainMembers indexes the text with few bounds tests, so accepting more
  // here needs a matching change there.
  return QuickJudge(text, maxDepth).Whole();
}

}  // namespace internal
}  // namespace json
