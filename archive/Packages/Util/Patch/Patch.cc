// Recognising a patch's layout, and the memory entry points.
#include "archive/Packages/Util/Patch/Patch.h"

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Util/Patch/PatchFormat.h"
#include "archive/Packages/Util/Patch/internal/PatchDetail.h"
#include "core/System/String/String.h"

namespace Quillmar::Patch {

using Kavex::Le16;
using Kavex::Le32;

namespace {

bool IsLegacyType(uint8_t type) {
  switch (type) {
    case kLegacyTypeCopy:
    case kLegacyTypeDiff:
    case kLegacyTypePackedDiff:
    case kLegacyTypeCopyOther:
    case kLegacyTypeUnsupported:
      return true;
    default:
      return false;
  }
}

// The chunked layout: "PTCH" from 0, "MD5_" from "PTCH", "XFRM" from "MD5_", each with its fixed
// part readable. Answers whether "PTCH" was found at all; `*error` says why the rest failed.
bool FindChunks(StreamBuffer* buffer, uint32_t at[3], bool* complete, std::string* error) {
  *complete = false;
  if (!FindChunk(buffer, kTagPatch, 0, &at[0])) return false;
  char text[128];
  const uint8_t* chunk = nullptr;
  if (!buffer->EnsureRead(at[0], kPatchChunkSize)) {
    *error = "New style patch - patch chunk cut short";
  } else if (!FindChunk(buffer, kTagMD5, at[0], &at[1])) {
    *error = "New style patch - couldn't find MD5 chunk";
  } else if (!buffer->EnsureRead(at[1], kMD5ChunkSize)) {
    *error = "New style patch - MD5 chunk cut short";
  } else if (!FindChunk(buffer, kTagTransform, at[1], &at[2])) {
    *error = "New style patch - couldn't find transform chunk";
  } else if (!buffer->EnsureRead(at[2], kTransformHeaderSize, &chunk)) {
    *error = "New style patch - transform chunk cut short";
  } else if (const uint32_t size = Le32(chunk + 4);
             size < kTransformHeaderSize || uint64_t{at[2]} + size > buffer->GetSize()) {
    // The transform data must lie inside the file: it is read from there when applied.
    String::Format(text, sizeof text,
                   "New style patch - transform chunk of %u bytes at %u passes the end (%u)", size,
                   at[2], buffer->GetSize());
    *error = text;
  } else {
    *complete = true;
  }
  return true;
}

// The old layout's header checks; the first failing one names the fault.
bool CheckLegacyHeader(StreamBuffer* buffer, std::string* error) {
  const uint8_t* header = nullptr;
  if (!buffer->EnsureRead(0, kLegacyHeaderSize, &header)) {
    *error = "Failed to read old-style header - too short?";
  } else if (Le16(header) != kLegacyHeaderSize) {
    *error = "Old style patch - header size mismatch";
  } else if (header[kLegacyVersionAt] != kLegacyVersion) {
    *error = "Old style patch - version mismatch";
  } else if (!IsLegacyType(header[kLegacyTypeAt])) {
    *error = "Old style patch - Invalid flag for transform type";
  } else {
    return true;
  }
  return false;
}

}  // namespace

bool FindChunk(StreamBuffer* buffer, uint32_t tag, uint32_t start, uint32_t* found) {
  uint64_t at = start;
  while (at + kChunkHeaderSize <= buffer->GetSize()) {
    const uint8_t* header = nullptr;
    if (!buffer->EnsureRead(static_cast<uint32_t>(at), kChunkHeaderSize, &header)) return false;
    const uint32_t chunkTag = Le32(header);
    if (chunkTag == tag) {
      *found = static_cast<uint32_t>(at);
      return true;
    }
    const uint32_t size = chunkTag == kTagPatch ? kPatchChunkSize : Le32(header + 4);
    if (size == 0) return false;
    at += size;  // 64-bit: a size near 4 GiB cannot wrap the offset
  }
  return false;
}

std::unique_ptr<Patch> Patch::Create(std::unique_ptr<StreamBuffer> buffer, std::string* error) {
  std::string text;
  std::unique_ptr<Patch> patch;
  if (buffer != nullptr) {
    uint32_t at[3] = {0, 0, 0};
    bool complete = false;
    if (FindChunks(buffer.get(), at, &complete, &text) && complete) {
      patch = std::make_unique<V2Patch>(std::move(buffer), at[0], at[1], at[2]);
    } else if (text.empty() && CheckLegacyHeader(buffer.get(), &text)) {
      patch = std::make_unique<LegacyPatch>(std::move(buffer));
    }
  }
  if (patch == nullptr && text.empty()) text = "Unknown patch type!";
  if (error != nullptr) *error = patch != nullptr ? std::string() : text;
  return patch;  // a refused buffer goes with `buffer`
}

std::unique_ptr<Patch> OpenFromMemory(const void* data, uint32_t size) {
  return Patch::Create(std::make_unique<StreamBuffer>(data, size), nullptr);
}

bool ApplyFromMemory(const void* patchData, uint32_t patchSize, void* target, uint32_t targetSize,
                     const void* source, uint32_t sourceSize, uint32_t unused) {
  // OpenFromMemory, but the reason a patch is refused goes to the thread's detail chain.
  std::string error;
  std::unique_ptr<Patch> patch =
      Patch::Create(std::make_unique<StreamBuffer>(patchData, patchSize), &error);
  if (patch == nullptr) {
    Refuse("ApplyFromMemory - %s", error.c_str());
    return false;
  }
  return patch->Apply(static_cast<const uint8_t*>(source), sourceSize,
                      static_cast<uint8_t*>(target), targetSize);
}

}  // namespace Quillmar::Patch
