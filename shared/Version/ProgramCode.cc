/*
 * Builds four-character codes from text, turns them back into text or into one 32-bit number, and
 * serves the fixed code lists. Both text forms end up copying into a zeroed code, so short texts
 * need no padding step. Equality and order go through the number. Each list is a function-local
 * static filled by MakeList on the first call and handed out by reference after that.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "shared/Version/Version.h"

namespace Version {
namespace {

std::vector<ProgramCode> MakeList(std::initializer_list<const char*> texts) {
  std::vector<ProgramCode> list;
  for (const char* text : texts) {
    list.push_back(ProgramCode::FromText(text));
  }
  return list;
}

}  // namespace

// The fifth byte keeps the zero of its default initialiser, so Chars() stays terminated when all
// four characters are set.
ProgramCode::ProgramCode(const std::array<char, 4>& chars) {
  std::memcpy(m_chars.data(), chars.data(), 4);
}

ProgramCode::ProgramCode(char c0, char c1, char c2, char c3) : m_chars{c0, c1, c2, c3, '\0'} {}

ProgramCode ProgramCode::FromText(const char* text) {
  return text == nullptr ? ProgramCode() : FromText(std::string(text, strnlen(text, 4)));
}

ProgramCode ProgramCode::FromText(const std::string& text) {
  ProgramCode code;
  std::memcpy(code.m_chars.data(), text.data(), std::min<size_t>(text.size(), 4));
  return code;
}

std::string ProgramCode::ToString() const {
  std::string text;
  for (size_t i = 0; i < 4; ++i) {
    if (m_chars[i] != '\0') {
      text += m_chars[i];
    }
  }
  return text;
}

bool ProgramCode::MatchesText(const char* text) const {
  if (text == nullptr || std::strlen(text) > 4) {
    return false;
  }
  for (size_t i = 0; i < 4; ++i) {
    if (m_chars[i] == '\0') {
      return true;
    }
    // A text shorter than the code differs at its own terminator, so nothing beyond it is read:
    // "QorT" against "Qor" fails at i = 3.
    if (m_chars[i] != text[i]) {
      return false;
    }
  }
  return true;
}

uint32_t ToNumber(const ProgramCode& code) {
  const char* chars = code.Chars();
  uint32_t number = 0;
  for (size_t i = 0; i < 4; ++i) {
    // The cast keeps a byte of 0x80 or more from being sign-extended over the higher bytes. "K2"
    // grows as 0x4B, 0x4B32, 0x4B3200, 0x4B320000.
    number = (number << 8) | static_cast<unsigned char>(chars[i]);
  }
  return number;
}

bool ProgramCodePairLess::operator()(const ProgramCodePair& a, const ProgramCodePair& b) const {
  if (ToNumber(a.first) != ToNumber(b.first)) {
    return ToNumber(a.first) < ToNumber(b.first);
  }
  return ToNumber(a.second) < ToNumber(b.second);
}

const std::vector<ProgramCode>& GetClientCodes() {
  static const std::vector<ProgramCode> kList = MakeList({"CLNT"});
  return kList;
}

const std::vector<ProgramCode>& GetSecondGameCodes() {
  static const std::vector<ProgramCode> kList = MakeList({"Gm3"});
  return kList;
}

const std::vector<ProgramCode>& GetThirdGameCodes() {
  static const std::vector<ProgramCode> kList = MakeList({"K2", "K2B"});
  return kList;
}

const std::vector<ProgramCode>& GetMainGameCodes() {
  static const std::vector<ProgramCode> kList = MakeList({"Qor", "QorT", "QorB"});
  return kList;
}

const std::vector<ProgramCode>& GetLocales() {
  static const std::vector<ProgramCode> kList =
      MakeList({"enUS", "enGB", "esMX", "esES", "frFR", "deDE", "ruRU", "ptBR", "ptPT", "koKR",
                "zhCN", "zhTW"});
  return kList;
}

const char* GetProgramCodeName(int productKind) {
  static const char* const kNames[] = {"None", "Qor", "K2", "K2", "Gm3", "CLNT"};
  if (productKind < 0 || productKind >= static_cast<int>(std::size(kNames))) {
    return kNames[0];
  }
  return kNames[productKind];
}

}  // namespace Version
