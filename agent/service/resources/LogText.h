// Request and response texts as the Vedev logs them.
#pragma once

#include <string>

namespace Vedev {

// A copy of `text` (null is taken as empty) in which the value of every member named
// "authorization" (the name in any case) is replaced by as many asterisks, so that no client
// token reaches a log. Works on any text, JSON or not: a string value is masked up to its
// closing quote, any other value up to the next blank, comma or closing bracket.
std::string MaskAuthorization(const char* text);

// The same for the members named `name` (ignoring case), which is given without quotes.
std::string MaskMember(const char* text, const char* name);

}  // namespace Vedev
