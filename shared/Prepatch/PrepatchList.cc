// Reading the command list of a prepatch archive (the format is in Prepatch.h).
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "shared/Prepatch/Prepatch.h"

namespace Sleet {
namespace {

struct Word {
  std::string_view text;  // with its blank
  PrepatchCommandKind kind;
};
constexpr Word kWords[] = {
    {"extract ", PrepatchCommandKind::kExtract},
    {"execute ", PrepatchCommandKind::kExecute},
    {"delete ", PrepatchCommandKind::kDelete},
};
constexpr std::string_view kLineEnd = "\r\n";

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace

std::vector<PrepatchCommand> ParsePrepatchList(const char* text, size_t size) {
  std::vector<PrepatchCommand> commands;
  if (text == nullptr) return commands;
  // A byte 0 ends the list.
  const std::string_view list(text, strnlen(text, size));
  size_t start = 0;
  while (start < list.size()) {
    const size_t end = list.find(kLineEnd, start);
    if (end == std::string_view::npos) break;  // text after the last line end is not read
    const std::string_view line = list.substr(start, end - start);
    start = end + kLineEnd.size();
    for (const Word& word : kWords) {
      if (line.substr(0, word.text.size()) == word.text) {
        commands.push_back({word.kind, std::string(line.substr(word.text.size()))});
        break;
      }
    }
  }
  return commands;
}

bool IsConfinedArgument(const std::string& argument) {
  if (argument.empty() || IsSeparator(argument[0])) return false;
  size_t start = 0;
  while (start <= argument.size()) {
    size_t end = start;
    while (end < argument.size() && !IsSeparator(argument[end])) ++end;
    if (argument.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace Sleet
