// The one spelling of a request's path that the Vedev routes and checks.
//
// A path reaches the Vedev from its clients (the HTTP request line, a named-pipe frame) and from
// its children (forward links), and leaves it again when a request is forwarded to a child,
// whose HTTP client collapses dot segments before it sends. Were the checks to read the text as
// it came, "/x/../admin" would pass every test for "/admin" and still arrive there. So every
// path is brought into one form before anything looks at it:
//   - "%2E" and "%2F" (either case) are read as "." and "/" (once: "%252E" stays as it is);
//   - a run of slashes is one slash;
//   - "." segments go, and a ".." segment takes the segment before it with it, never past the
//     root ("/../a" is "/a"); a path that ended in such a segment ends in "/", as an HTTP client
//     resolves it ("/a/b/.." is "/a/");
//   - letter case stays: the router and the reserved-path checks compare ignoring it.
// A path that does not begin with "/", or that holds a byte an URL would read as something else
// than a character of the path ("?", "#", "\", a blank, a control character or DEL) has no such
// form and is refused.
//
//   std::string path;
//   if (!NormalizeRequestPath(request.GetPath(), &path)) answer 400;
//
// Pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace Vedev {

// The normal form of `raw` in `out`; false (out unchanged) when it has none.
bool NormalizeRequestPath(std::string_view raw, std::string* out);

// True when `path` (normal form) is `prefix` itself or lies under it, letter case ignored:
// "/admin" and "/ADMIN/x" lie under "/admin", "/administrator" does not.
bool IsPathAtOrUnder(std::string_view path, std::string_view prefix);

}  // namespace Vedev
