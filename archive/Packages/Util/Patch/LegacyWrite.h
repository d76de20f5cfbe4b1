// The writer of the old patch layout (PatchFormat.md): the 24-byte header, and the two patches
// a maker of game updates needs without a difference tool, the whole target ("COPY") and a
// difference between files of one length that adds each byte's change to the source byte at its
// place ("BSDP", one control triple). What these write, Patch::Create recognises and applies.
//
//   std::string patch = LegacyDifferencePatch(oldBytes, newBytes);  // same lengths
//   std::string whole = LegacyCopyPatch(newBytes);                   // any lengths
//
// Sizes are 32-bit fields of the layout: the files must be below 4 GiB. Pure functions.
#pragma once

#include <cstdint>
#include <string>

namespace Quillmar::Patch {

// The header of a patch of `type` (kLegacyTypeCopy, kLegacyTypeDiff, ...) from `source` (the
// CRC-32 and size fields; empty for a copy) to a target of `targetSize` bytes.
std::string LegacyHeader(uint8_t type, const std::string& source, uint32_t targetSize);

// A copy patch: the header and the target itself.
std::string LegacyCopyPatch(const std::string& target);

// A difference patch from `source` to `target`, which must be of the same length (a patch of
// files of other lengths is a copy patch; answers "" when the lengths differ).
std::string LegacyDifferencePatch(const std::string& source, const std::string& target);

}  // namespace Quillmar::Patch
