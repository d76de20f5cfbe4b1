// The patch job's dispatcher: turns an old file's bytes and a patch held in memory into the new
// file's bytes. The archive library's patch reader (archive/Packages/Util/Patch/Patch.h) parses
// the patch; its transform tag chooses how the new bytes are made:
//
//   "BSD0", "BSDP", "COUP"   a binary difference, verified against the source, then applied
//   "CPOG"                   Ogg Vorbis data, decoded to WAV by the installed OggDecoder
//   "COPY"                   the payload is the new content
//
// Bytes that are no patch at all are the new content themselves. Statuses follow the installer's
// rules (InstallerStatus.h); messages are localized (Messages.h), so call on the installer's
// threads. Nothing here keeps state apart from the decoder slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "agent/installer/files/InstallerFile.h"
#include "agent/installer/text/InstallerStatus.h"

namespace Quillmar::Patch {
class Patch;
}  // namespace Quillmar::Patch

namespace Installer {

// Decodes the Ogg Vorbis stream in `data` into a WAV file image in `wav`. Supplied by the job
// pipeline's audio conversion; any installer thread may call it.
using OggDecoder = InstallerStatus (*)(const uint8_t* data, size_t size, ByteBuffer* wav);
// Installs the decoder (null: none) and answers the previous one. Install it before runs start.
OggDecoder SetOggDecoder(OggDecoder decoder);
// The installed decoder; without one, every decode answers the error "{ErrorDecodingOgg%s}
// {ContactTechSupport} (InstallerDecompressOgg)" with the name.
InstallerStatus DecodeOgg(const std::string& name, const uint8_t* data, size_t size,
                          ByteBuffer* wav);

// False when the bytes are no patch or a "COPY" or "CPOG" patch (they only carry the new
// content); true for differences and for unknown tags.
bool IsRealPatch(const uint8_t* patch, uint32_t size);

// Makes the new bytes in `output` (see above). A patch whose output size is 0 leaves `output`
// untouched; otherwise `output` is resized to the output size first and, on failure, holds no
// valid content.
InstallerStatus ApplyPatchFile(const std::string& name, const uint8_t* patch, uint32_t patchSize,
                               ByteBuffer& output, const uint8_t* source, uint32_t sourceSize);

// The same with the arguments in the patch job's order; `unused` is not read. The answer is also
// merged into `status`.
InstallerStatus ApplyPatchForJob(InstallerStatus& status, const std::string& name,
                                 const uint8_t* source, uint32_t sourceSize, uint32_t unused,
                                 const uint8_t* patch, uint32_t patchSize, ByteBuffer& output);

namespace OrvoUpdate {
// Dispatches on the patch's tag into `output`, already sized to the patch's output size. An
// unknown tag answers "{ErrorApplyingPatch%s} (Unknown patch type: <tag as int32>.)
// {ContactTechSupport} (OrvoUpdate::PTCApply)". A "COPY" payload shorter than the output is an
// error too (the rest of the output would be left undefined).
InstallerStatus PTCApply(const std::string& name, Quillmar::Patch::Patch& patch,
                         ByteBuffer& output, const uint8_t* source, uint32_t sourceSize);
}  // namespace OrvoUpdate

}  // namespace Installer
