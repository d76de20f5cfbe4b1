// Text helpers of the HTTP client: URL escaping, header fields and header values. They read
// what servers and callers send and treat it as hostile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quillmar::URL::Detail {

// Escapes what may not stand in a URL as it is: controls, space, bytes above 0x7f, the
// characters "<>\^`{|} and '"', and a '%' that does not start an escape already.
std::string EscapeURL(const char* text);

// True when `name: value` may go into a request: a non-empty name without ':' or line breaks,
// a value without line breaks or NUL.
bool IsSafeHeader(const std::string& name, const std::string& value);

// Splits one received header line ("Name: value\r\n") into its trimmed name and value. False
// for a line without ':'.
bool SplitHeaderLine(const char* line, size_t length, std::string* name, std::string* value);

// True for a blank line (the end of a header).
bool IsBlankLine(const char* line, size_t length);

// Reads a decimal number of at most 63 bits with nothing else in the text; false otherwise.
bool ParseContentLength(const std::string& text, int64_t* value);

// Compares ignoring the case of ASCII letters.
bool EqualsIgnoringCase(const std::string& a, const char* b);

}  // namespace Quillmar::URL::Detail
