// The escaped form in which the registry emulation writes value names and string values into a
// preference file: any bytes as printable ASCII, so that the file's XML can carry them.
//
// A byte is printable when it lies in 0x20 to 0x7F. Bytes that are not are written in runs of
// two upper-case hexadecimal digits each, a run opened and closed by "%":
//   outside a run  "%" is "%%"; another printable byte stands for itself; any other byte opens a
//                  run with its two digits;
//   inside a run   a byte that is not printable, and "%", is its two digits; another printable
//                  byte closes the run and stands for itself when it is the last byte or the next
//                  byte is printable and not "%", else it is two digits too;
//   at the end     an open run is closed.
// So 41 00 01 42 43 is A%0001%BC, 01 78 02 is %017802%, "50%" is 50%%, 01 25 61 is %0125%a.
//
// Reading: outside a run every byte other than "%" is taken as it stands; "%" opens a run, and
// "%%" stands for one "%"; inside a run characters go in pairs, high half first (either case;
// any other character counts as 0), and "%" closes the run. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace Quillmar::Registry {

std::string EscapeBytes(std::string_view bytes);
std::string UnescapeBytes(std::string_view text);

}  // namespace Quillmar::Registry
