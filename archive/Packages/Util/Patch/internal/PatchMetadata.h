// The patch metadata of a patch archive: the text file "(patch_metadata)" inside it, read whole
// for the Vedev's patcher (which parses it), through KFileGetPatchMetadata once the hook is in.
//
// Any thread; the archive library serialises the file reads. Failures answer false with the
// output empty; nothing is thrown.
#pragma once

#include <cstdint>
#include <vector>

namespace Quillmar::Kavex {

// The most bytes of metadata read; a larger "(patch_metadata)" is refused rather than allocated.
inline constexpr int64_t kMaxPatchMetadataSize = 16 << 20;

// Reads "(patch_metadata)" of `archive` into `*out`: its bytes followed by one NUL. Answers
// whether it was read (false: no such file, too large, or a failed read; `*out` empty).
bool ReadPatchMetadata(uint64_t archive, std::vector<uint8_t>* out);

}  // namespace Quillmar::Kavex

namespace Quillmar::Patch {

// Makes ReadPatchMetadata the archive library's patch-metadata hook (KFileGetPatchMetadata).
void InstallPatchMetadataHook();

}  // namespace Quillmar::Patch
