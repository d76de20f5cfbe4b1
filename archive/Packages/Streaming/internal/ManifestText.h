// Splitting manifest text into "tag=value" lines.
//
// Both routines work in place on a zero-terminated text that the caller owns and may change:
// line ends and '=' become zero bytes. Pure functions; any thread.
#pragma once

#include <cstddef>

namespace Quillmar::Streaming {

// Removes spaces, tabs, CR and LF at both ends: writes a zero byte after the last kept
// character and answers the first one. Null answers null.
char* TrimBlanks(char* text);

// One line of manifest text, split.
struct ItemTag {
  char* tag = nullptr;    // the text before the line's first '=', trimmed; null without '='
  char* value = nullptr;  // the text after its last '=' (the whole line without '='), trimmed
  size_t consumed = 0;    // from the line start to the next line start (or the terminator)
};

// Splits the line at `line`, which ends at a zero byte, CR or LF (a run of CRs and LFs ends it
// and is consumed). True with a tag; true without one only for a line that is blank after
// trimming; false for a null or empty line and for a non-blank line without '='.
bool GetItemTag(char* line, ItemTag* out);

}  // namespace Quillmar::Streaming
