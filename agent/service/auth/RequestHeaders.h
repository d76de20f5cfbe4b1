// What admission reads from a request's header text: the marks of a web browser, the host the
// client addressed, the client's token and the process id it declares.
//
// The header text is the transport's: "name: value\n" per header line (HttpRequest, or the
// header field of a named-pipe frame). It comes from the client and is read as hostile: any
// length, any bytes, lines without a colon.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "agent/service/request/AgentRequest.h"

namespace Vedev {

// The marks by which a request comes from a page in a web browser, tested in this order:
//   kReferer    "Referer:" anywhere in the text, in exactly this case;
//   kMozilla    "User-Agent: Mozilla" anywhere, in exactly this case;
//   kOrigin     a header line named "Origin" (any case): what a browser adds to a request a page
//               makes to another site;
//   kWrongHost  a header line named "Host" (any case) whose value is neither "127.0.0.1:<port>"
//               nor "localhost:<port>" (any case) with the Vedev's port: a page of another site
//               whose name was made to point at the loopback address sends its own name. A
//               request without a Host line carries no such mark.
enum class BrowserMark { kNone, kReferer, kMozilla, kOrigin, kWrongHost };
BrowserMark FindBrowserMark(const std::string& headerText, uint16_t port);

// True when a line of the text is named "Origin" or "Referer" (any case, with or without a
// blank after the colon): the request was made by a page, which is never given a token,
// whatever else it claims and whether or not the Vedev serves other machines.
bool HasPageHeader(const std::string& headerText);

// The token of the first "Authorization:" (exact case) in the text: the rest of its line with
// the blanks and tabs trimmed (Util::TrimBlanks), its first 32 characters read as two digits a
// byte in either case; any other character, and every one missing from a shorter value, counts
// as the digit 0. All zero when there is no such line.
ClientToken ReadAuthorization(const std::string& headerText);

// The process id of a "pid:" (any case) that begins within the first 1024 bytes: the number
// begins one character after the colon (the blank that follows it) and runs to the end of the
// line; trimmed and read as a signed decimal number up to its first other character (0 when it
// has no digits; clamped to the 32-bit range). -1 when there is no such text.
int32_t ReadHeaderPid(const std::string& headerText);

// The header text of a request that a registration admitted: `headerText` followed by
// "Authorization:<32 upper-case digits>\n".
void AppendAuthorization(std::string& headerText, const ClientToken& token);

}  // namespace Vedev
