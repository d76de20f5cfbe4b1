/*
 * Runs the LZMA SDK on memory buffers with caller-given hooks. CompressLzma writes the header,
 * then lets the encoder pull from CInStreamMemory and push into COutStreamMemory; DecompressLzma
 * checks the header and decodes in one call. Encoder hooks sit in process-wide atomics, while
 * decoder hooks travel with the call. LzmaCompress and LzmaDecompress supply the scratch arena as
 * working memory and reset it first, so no arena block from earlier on that thread may still be in
 * use.
 */
#include "archive/Packages/Kavex/Compression/Lzma.h"

#include <lzma/LzmaDec.h>
#include <lzma/LzmaEnc.h>

#include <atomic>

#include "archive/Packages/Kavex/Compression/Codecs.h"
#include "archive/Packages/Kavex/Compression/internal/LzmaStreams.h"
#include "archive/Packages/Kavex/Compression/internal/ScratchArena.h"
#include "core/System/Memory/Memory.h"

namespace System_KComp {
namespace {

constexpr uint32_t kMaxDictionary = uint32_t{1} << 26;
constexpr int kAlgorithm = 2;
constexpr int kFastBytes = 64;

// Encoder hooks, installed by the first caller. Every caller passes the same
// functions, so losing the race to install them changes nothing.
std::atomic<AllocateHook> gAllocate{nullptr};
std::atomic<FreeHook> gFree{nullptr};
std::atomic<CopyHook> gCopy{nullptr};

// Stores the hook only while the slot is null, then answers what the slot holds. A later caller
// therefore gets the first hook, whatever it passed.
template <typename Hook>
Hook InstallOnce(std::atomic<Hook>& slot, Hook hook) {
  Hook expected = nullptr;
  slot.compare_exchange_strong(expected, hook);
  return slot.load();
}

// The SDK's own pointer is ignored, as the hook is global. CompressLzma must have installed it
// before the encoder is created.
void* EncoderAllocate(void*, size_t size) {
  return gAllocate.load()(size);
}
void EncoderFree(void*, void* block) {
  gFree.load()(block);
}

// Hooks for the decoder, given per call.
struct DecoderAlloc {
  ISzAlloc base;  // first: the SDK passes its address back
  AllocateHook allocate;
  FreeHook free;
};
void* DecoderAllocate(void* self, size_t size) {
  return static_cast<DecoderAlloc*>(self)->allocate(size);
}
void DecoderFree(void* self, void* block) {
  static_cast<DecoderAlloc*>(self)->free(block);
}

// The encoder handle, destroyed on every path.
class Encoder {
 public:
  explicit Encoder(ISzAlloc* alloc) : m_alloc(alloc), m_handle(LzmaEnc_Create(alloc)) {}
  ~Encoder() {
    // Creation can fail, and then there is nothing to destroy.
    if (m_handle != nullptr) LzmaEnc_Destroy(m_handle, m_alloc, m_alloc);
  }
  // A copy would destroy the same handle twice.
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  CLzmaEncHandle Get() const { return m_handle; }

 private:
  ISzAlloc* m_alloc;
  CLzmaEncHandle m_handle;
};

}  // namespace

COutStreamMemory::COutStreamMemory(uint8_t* buffer, uint64_t capacity, CopyHook copy)
    : m_stream{&COutStreamMemory::WriteThunk},
      m_buffer(buffer),
      m_capacity(capacity),
      m_copy(copy) {}

bool COutStreamMemory::Write(const void* data, uint64_t size) {
  // Writes all or nothing. m_position never passes m_capacity, so the subtraction cannot wrap.
  if (size > m_capacity - m_position) {
    // Stays set, so that CompressLzma can tell a full output from other encoder failures.
    m_overflow = true;
    return false;
  }
  m_copy(m_buffer + m_position, data, size);
  m_position += size;
  return true;
}

size_t COutStreamMemory::WriteThunk(void* self, const void* data, size_t size) {
  // The cast needs m_stream to be the first member, because the SDK passes back that member's
  // address. Answering 0 tells the SDK that the write failed.
  return reinterpret_cast<COutStreamMemory*>(self)->Write(data, size) ? size : 0;
}

CInStreamMemory::CInStreamMemory(const uint8_t* buffer, uint64_t length, CopyHook copy)
    : m_stream{&CInStreamMemory::ReadThunk}, m_buffer(buffer), m_length(length), m_copy(copy) {}

SRes CInStreamMemory::ReadThunk(void* self, void* data, size_t* size) {
  auto* stream = reinterpret_cast<CInStreamMemory*>(self);
  const uint64_t remaining = stream->m_length - stream->m_position;
  // Shortens the request to what is left: with 10 bytes remaining, a request for 64 gets 10 and
  // the next gets 0, which the SDK takes as the end.
  if (*size > remaining) *size = static_cast<size_t>(remaining);
  if (*size != 0) stream->m_copy(data, stream->m_buffer + stream->m_position, *size);
  stream->m_position += *size;
  return SZ_OK;
}

uint32_t LzmaDictionarySize(uint64_t inputLength) {
  // Doubles until the size is above the length: 1000 gives 1024, 1024 gives 2048, and 0 leaves 1.
  uint32_t size = 1;
  while (size <= inputLength && size < kMaxDictionary) size <<= 1;
  return size;
}

int CompressLzma(const uint8_t* input, uint64_t inputLength, uint8_t* output, uint64_t capacity,
                 uint32_t* resultLength, AllocateHook allocate, FreeHook free, CopyHook copy) {
  InstallOnce(gAllocate, allocate);
  InstallOnce(gFree, free);
  const CopyHook copyHook = InstallOnce(gCopy, copy);

  // Declared before the encoder so that it outlives it; the destructor still frees through it.
  ISzAlloc alloc{EncoderAllocate, EncoderFree};
  Encoder encoder(&alloc);
  if (encoder.Get() == nullptr) return kLzmaFailed;

  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.algo = kAlgorithm;
  props.dictSize = LzmaDictionarySize(inputLength);
  props.fb = kFastBytes;
  // Keeps the encoder on the calling thread. The arena hooks work on the current thread's arena,
  // so a block freed from another thread would not be recognised.
  props.numThreads = 1;
  if (LzmaEnc_SetProps(encoder.Get(), &props) != SZ_OK) return kLzmaFailed;

  // Byte 0 stays zero, the SDK fills bytes 1 to 5, and the loop puts the length into bytes 6 to
  // 13, lowest byte first: 258 becomes 02 01 and six zeros.
  uint8_t header[kLzmaHeaderSize] = {0};
  SizeT propsSize = LZMA_PROPS_SIZE;
  if (LzmaEnc_WriteProperties(encoder.Get(), header + 1, &propsSize) != SZ_OK) return kLzmaFailed;
  for (int i = 0; i < 8; ++i) header[6 + i] = static_cast<uint8_t>(inputLength >> (8 * i));

  COutStreamMemory out(output, capacity, copyHook);
  // Fails when capacity is below the header size, before any encoding.
  if (!out.Write(header, sizeof header)) {
    *resultLength = 0;
    return kLzmaOverflow;
  }
  CInStreamMemory in(input, inputLength, copyHook);
  const SRes result =
      LzmaEnc_Encode(encoder.Get(), out.Stream(), in.Stream(), nullptr, &alloc, &alloc);
  *resultLength = out.Position() > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(out.Position());
  // Tested before the SDK's result, since a refused write makes the encoder report an error as
  // well.
  if (out.Overflowed()) return kLzmaOverflow;
  return result == SZ_OK ? kLzmaOk : kLzmaFailed;
}

bool DecompressLzma(const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t capacity,
                    uint32_t* produced, AllocateHook allocate, FreeHook free) {
  // The length test comes first because the others read bytes 0 and 1.
  if (inputLength < kLzmaHeaderSize || input[0] != 0 || input[1] > kLzmaMaxProperty) return false;
  DecoderAlloc alloc{{DecoderAllocate, DecoderFree}, allocate, free};
  // Capacity on entry, decoded length on return. The stream has no end mark and the header's
  // length is not read, so reaching this capacity is what ends the decoding; it has to be the
  // exact decoded length.
  SizeT outLength = capacity;
  SizeT streamLength = inputLength - kLzmaHeaderSize;
  ELzmaStatus status;
  // Only the property byte counts: the whole output serves as the window, so
  // the stored dictionary size is replaced by one that never limits a
  // distance (distances are still checked against what was produced).
  const uint8_t properties[LZMA_PROPS_SIZE] = {input[1], 0xFF, 0xFF, 0xFF, 0xFF};
  // The one-call decoder allocates its probability state, 1536 << (lc + lp)
  // plus 3692 bytes, through the hooks and frees it before returning.
  const SRes result =
      LzmaDecode(output, &outLength, input + kLzmaHeaderSize, &streamLength, properties,
                 LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status, &alloc.base);
  // A failed decode leaves produced untouched, though output may be partly written.
  if (result != SZ_OK) return false;
  *produced = static_cast<uint32_t>(outLength);
  return true;
}

}  // namespace System_KComp

namespace Quillmar::Compression {

// Has no way to report failure, so an overflow or encoder error answers the input's length, which
// Compress takes as no gain.
void LzmaCompress(uint8_t* output, uint32_t* length, const uint8_t* input, uint32_t inputLength,
                  uint8_t) {
  ResetScratchArena();
  uint32_t produced = 0;
  if (System_KComp::CompressLzma(input, inputLength, output, *length, &produced, ArenaAllocate1,
                                 Util::ArenaFree, Memory::Move) == System_KComp::kLzmaOk) {
    *length = produced;
  } else {
    *length = inputLength;
  }
}

bool LzmaDecompress(uint8_t* output, uint32_t* length, const uint8_t* input, uint32_t inputLength) {
  // Gives the decoder the whole arena again; whatever the previous codec call left there is
  // dropped.
  ResetScratchArena();
  uint32_t produced = 0;
  if (!System_KComp::DecompressLzma(input, inputLength, output, *length, &produced, ArenaAllocate1,
                                    Util::ArenaFree)) {
    return false;
  }
  *length = produced;
  return true;
}

}  // namespace Quillmar::Compression
