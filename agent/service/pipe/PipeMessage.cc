/*
 * Translates between the pipe's payload bytes and their fields, in both directions, without
 * keeping any state. ParseRequest walks the payload with NextField and maps the first field
 * through the method table, while the encoders lay the fields out in the same order. WithSender
 * rebuilds the header text line by line, using IsPidLine to decide which lines to drop.
 */
#include "agent/service/pipe/PipeMessage.h"

#include <strings.h>

#include <cstring>

#include "agent/service/request/AgentRequest.h"

namespace Vedev::NamedPipe {
namespace {

// The table's order is the order names are tried in.
struct MethodName {
  const char* name;
  int32_t method;
};
constexpr MethodName kMethods[] = {
    {"GET", kMethodGet},   {"DELETE", kMethodDelete}, {"PUT", kMethodPut},
    {"POST", kMethodPost}, {"PATCH", kMethodPatch},
};

// The field that starts at `*offset` up to the next zero byte (or the end); `*offset` moves past
// that zero byte.
std::string_view NextField(std::string_view payload, size_t* offset) {
  // After a field that ran to the end, the offset is one past the size. In "DELETE\0/a" (9 bytes)
  // the path starts at 7 and leaves the offset at 10, so the later fields come back empty.
  if (*offset >= payload.size()) return {};
  const size_t end = payload.find('\0', *offset);
  const size_t stop = end == std::string_view::npos ? payload.size() : end;
  const std::string_view field = payload.substr(*offset, stop - *offset);
  *offset = stop + 1;
  return field;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Whether the line's name, before its first ':', is "pid" with blanks around it allowed.
bool IsPidLine(std::string_view line) {
  // Only the first colon ends the name, so "x-note: rapid: 5" has the name "x-note" and is kept.
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view name = line.substr(0, colon);
  while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
  while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
  return name.size() == 3 && strncasecmp(name.data(), "pid", 3) == 0;
}

}  // namespace

int32_t MethodFromName(std::string_view name) {
  for (const MethodName& entry : kMethods) {
    // The lengths are compared first: the view has no terminator to stop at, and "GE" must not
    // match as a prefix of "GET".
    if (name.size() == strlen(entry.name) &&
        strncasecmp(name.data(), entry.name, name.size()) == 0) {
      return entry.method;
    }
  }
  return kMethodNone;
}

PipeRequest ParseRequest(std::string_view payload) {
  PipeRequest request;
  size_t offset = 0;
  // Each call moves the offset on, so these four statements must stay in the payload's order.
  request.method = MethodFromName(NextField(payload, &offset));
  request.path = NextField(payload, &offset);
  request.headerText = NextField(payload, &offset);
  request.body = NextField(payload, &offset);
  return request;
}

std::string EncodeRequest(std::string_view method, std::string_view path,
                          std::string_view headerText, std::string_view body) {
  std::string payload;
  // The 3 counts the zero bytes after the method, path and header text. None of those fields may
  // contain a zero byte itself, or the fields after it would shift when parsed.
  payload.reserve(method.size() + path.size() + headerText.size() + body.size() + 3);
  payload.append(method).push_back('\0');
  payload.append(path).push_back('\0');
  payload.append(headerText).push_back('\0');
  payload.append(body);
  return payload;
}

std::string EncodeAnswer(int32_t status, std::string_view body) {
  std::string payload(sizeof status, '\0');
  memcpy(payload.data(), &status, sizeof status);
  payload.append(body);
  return payload;
}

bool ParseAnswer(std::string_view payload, int32_t* status, std::string* body) {
  // Exactly four bytes is a valid answer with an empty body; anything shorter leaves both outputs
  // untouched.
  if (payload.size() < sizeof *status) return false;
  memcpy(status, payload.data(), sizeof *status);
  body->assign(payload.substr(sizeof *status));
  return true;
}

std::string WithSender(std::string_view headerText, int32_t pid) {
  std::string text = "pid: " + std::to_string(pid > 0 ? pid : -1) + "\n";
  size_t start = 0;
  while (start < headerText.size()) {
    size_t end = headerText.find('\n', start);
    // The newline belongs to its line and is copied or dropped with it; a last line without one is
    // kept as it stands. The end is past the start either way, so the loop advances.
    end = end == std::string_view::npos ? headerText.size() : end + 1;
    const std::string_view line = headerText.substr(start, end - start);
    if (!IsPidLine(line)) text.append(line);
    start = end;
  }
  return text;
}

}  // namespace Vedev::NamedPipe
