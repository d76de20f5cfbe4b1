// Patch files: recognising the two layouts (the old fixed header and the chunked "PTCH" /
// "MD5_" / "XFRM" layout), and applying the transform they carry to a source buffer.
//
//   std::unique_ptr<Patch> patch = OpenFromMemory(bytes, size);   // points into `bytes`
//   if (patch && patch->VerifySource(src, srcSize, &why))
//     patch->Apply(src, srcSize, dst, patch->GetTargetSize());
//
// Patch bytes come from outside: every size and offset the file declares is checked against the
// bytes and the buffers before it is used. Recognition failures come back as an error text only;
// Apply answers false (ApplyTransform also records a detail, see Transform.h). Nothing throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/Packages/Util/Patch/internal/StreamBuffer.h"

namespace Quillmar::Patch {

// One recognised patch. It owns its byte buffer; a patch opened from memory points into the
// caller's bytes, which must outlive it. One thread at a time. Not copyable.
class Patch {
 public:
  // Recognises the layout of the bytes in `buffer` and answers the patch, or null with the
  // reason in `*error` (may be null). Takes the buffer over in either case.
  static std::unique_ptr<Patch> Create(std::unique_ptr<StreamBuffer> buffer, std::string* error);

  virtual ~Patch() = default;
  Patch(const Patch&) = delete;
  Patch& operator=(const Patch&) = delete;

  virtual uint32_t GetSourceSize() = 0;
  virtual uint32_t GetTargetSize() = 0;
  // The transform tag ("COPY", "BSDP", "BSD0", "CPOG", "COUP" as MakeTag words).
  virtual uint32_t GetTransformType() = 0;
  // "legacy" or "v2patch".
  virtual const char* GetTypeName() = 0;
  // The transform data and its size, reading it in first; null when the bytes are not there.
  virtual const uint8_t* GetTransformData(uint32_t* size) = 0;
  virtual uint32_t GetTransformDataOffset() = 0;
  // Writes the target for `source` into `target` (at least GetTargetSize() bytes for a
  // difference). `source` and `target` must not overlap, except for a chunked "COPY".
  virtual bool Apply(const uint8_t* source, uint32_t sourceSize, uint8_t* target,
                     uint32_t targetSize) = 0;
  // Whether `data` is the source this patch expects (CRC-32 or MD5); on a mismatch `*error`
  // (may be null) says both values.
  virtual bool VerifySource(const uint8_t* data, uint32_t size, std::string* error) = 0;

 protected:
  explicit Patch(std::unique_ptr<StreamBuffer> buffer) : m_buffer(std::move(buffer)) {}
  std::unique_ptr<StreamBuffer> m_buffer;
};

// The old layout: a 24-byte header, then the transform data to the end of the file.
class LegacyPatch final : public Patch {
 public:
  // `buffer` holds at least the 24 header bytes, already checked by Create.
  explicit LegacyPatch(std::unique_ptr<StreamBuffer> buffer);

  uint32_t GetSourceSize() override { return m_sourceSize; }
  uint32_t GetTargetSize() override { return m_targetSize; }
  uint32_t GetTransformType() override { return m_transform; }
  const char* GetTypeName() override { return "legacy"; }
  const uint8_t* GetTransformData(uint32_t* size) override;
  uint32_t GetTransformDataOffset() override;
  bool Apply(const uint8_t* source, uint32_t sourceSize, uint8_t* target,
             uint32_t targetSize) override;
  bool VerifySource(const uint8_t* data, uint32_t size, std::string* error) override;

 private:
  uint32_t m_transform = 0;
  uint32_t m_sourceCrc = 0;
  uint32_t m_sourceSize = 0;
  uint32_t m_targetSize = 0;
};

// The chunked layout. The chunks are kept as offsets into the buffer (a stream-backed buffer may
// move its bytes when it reads further).
class V2Patch final : public Patch {
 public:
  // The offsets of the three chunks, whose fixed parts Create has read and checked.
  V2Patch(std::unique_ptr<StreamBuffer> buffer, uint32_t patchAt, uint32_t md5At,
          uint32_t transformAt);

  uint32_t GetSourceSize() override;
  uint32_t GetTargetSize() override;
  uint32_t GetTransformType() override;
  const char* GetTypeName() override { return "v2patch"; }
  const uint8_t* GetTransformData(uint32_t* size) override;
  uint32_t GetTransformDataOffset() override { return m_transformDataAt; }
  bool Apply(const uint8_t* source, uint32_t sourceSize, uint8_t* target,
             uint32_t targetSize) override;
  bool VerifySource(const uint8_t* data, uint32_t size, std::string* error) override;

  // The MD5s of the "MD5_" chunk (16 bytes each).
  const uint8_t* GetSourceMD5();
  const uint8_t* GetTargetMD5();

 private:
  uint32_t Word(uint32_t at);
  const uint8_t* Bytes(uint32_t at, uint32_t count);

  uint32_t m_patchAt;
  uint32_t m_md5At;
  uint32_t m_transformAt;
  uint32_t m_transformDataAt;
};

// The chunk search over `buffer` from `start`: reads the 8-byte chunk header there, stops on
// `tag`, steps over "PTCH" by 16 and over any other chunk by its size. Answers false when fewer
// than 8 bytes remain or a chunk size is 0; else the chunk's offset in `*found`.
bool FindChunk(StreamBuffer* buffer, uint32_t tag, uint32_t start, uint32_t* found);

// A patch over `size` bytes of memory the caller keeps alive (nothing is copied); null when the
// bytes are not a patch (the reason is dropped).
std::unique_ptr<Patch> OpenFromMemory(const void* data, uint32_t size);

// Opens the patch from memory, applies it and destroys it. `unused` is the source's CRC-32 that
// the delta chains pass along. The default apply hook of the delta chains.
bool ApplyFromMemory(const void* patchData, uint32_t patchSize, void* target, uint32_t targetSize,
                     const void* source, uint32_t sourceSize, uint32_t unused);

// The signature of ApplyFromMemory, as the delta chains keep it.
using ApplyFunction = bool (*)(const void* patchData, uint32_t patchSize, void* target,
                               uint32_t targetSize, const void* source, uint32_t sourceSize,
                               uint32_t sourceCrc);

}  // namespace Quillmar::Patch
