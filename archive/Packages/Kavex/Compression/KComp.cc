/*
 * Maps a type byte to one or two codec stages and runs them. Decompress takes the type from the
 * first input byte and moves the data between the caller's output and one scratch buffer; Compress
 * runs each listed method, puts the type byte in front of the winner and falls back to the raw
 * input. Equal stored and decoded lengths mark raw data, so Compress must never keep a candidate
 * as long as the input. Compressors report no failure as such: a result that is not short enough
 * counts as one.
 */
#include "archive/Packages/Kavex/Compression/KComp.h"

#include <cstring>

#include "archive/Packages/Kavex/Compression/internal/ScratchBuffer.h"
#include "core/System/Error/Error.h"
#include "core/System/Memory/Memory.h"
#include "core/System/String/String.h"

namespace System_KComp {

using namespace Quillmar::Compression;

// Holds the single-stage types; the two-stage ones are put together in EncodeStagesFor.
const CompressionEntry CompressionTable[5] = {
    {kTypeSparse, SparseCompress}, {kTypeZlib, ZlibCompress}, {kTypeImplode, ImplodeCompress},
    {kTypeBzip2, Bzip2Compress},   {kTypeLzma, LzmaCompress},
};

namespace {

constexpr const char* kDecompressUnknownType =
    "System_KComp::Decompress - Unrecognized Compression Type";
constexpr const char* kCompressUnknownType =
    "System_KComp::Compress - Unrecognized Compression Type";

void RecordDetail(uint32_t code, const char* text) {
  Quillmar::Error::SetLastInfo(static_cast<int32_t>(code), text, Quillmar::Error::kAreaArchive);
}

// extra is the input's first byte for Decompress (0 when empty) and the chosen type for Compress.
// Capacity 10, input length 20 and type 2 read "Decompress - size error 10 20 2".
void RecordSizeError(const char* operation, uint32_t capacity, uint32_t inputLength,
                     uint32_t extra) {
  char text[1024];
  Quillmar::String::Format1024(text, "%s - size error %u %u %u", operation, capacity, inputLength,
                               extra);
  RecordDetail(kSizeErrorCode, text);
}

// The ranges are half open, so buffers that merely touch do not overlap.
bool Overlaps(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength) {
  return a < b + bLength && b < a + aLength;
}

// The stages of one type, in the order they run.
template <typename Stage>
struct Stages {
  Stage stage[2];
  // Zero stands for an unrecognised type; both callers test for it.
  int count = 0;
};

// Undoes EncodeStagesFor in reverse order. Types are matched whole, not bit by bit: 34 is known,
// but 40 (32 | 8) is not.
Stages<Decompressor> DecodeStagesFor(uint8_t type) {
  switch (type) {
    case kTypeZlib:
      return {{ZlibDecompress}, 1};
    case kTypeImplode:
      return {{ExplodeBuffer}, 1};
    case kTypeBzip2:
      return {{Bzip2Decompress}, 1};
    case kTypeLzma:
      return {{LzmaDecompress}, 1};
    case kTypeSparse:
      return {{SparseDecompress}, 1};
    case kTypeSparseZlib:
      return {{ZlibDecompress, SparseDecompress}, 2};
    case kTypeSparseBzip2:
      return {{Bzip2Decompress, SparseDecompress}, 2};
    default:
      return {};
  }
}

Compressor TableCompressor(uint8_t type) {
  for (const CompressionEntry& entry : CompressionTable) {
    if (entry.type == type) return entry.compress;
  }
  return nullptr;
}

Stages<Compressor> EncodeStagesFor(uint8_t type) {
  switch (type) {
    case kTypeSparseZlib:
      return {{SparseCompress, ZlibCompress}, 2};
    case kTypeSparseBzip2:
      return {{SparseCompress, Bzip2Compress}, 2};
    default: {
      Compressor compress = TableCompressor(type);
      if (compress == nullptr) return {};
      return {{compress}, 1};
    }
  }
}

bool ChecksItself(uint8_t type) {
  // The two-stage types and type 0, the raw input, answer false, so Compress asks for a checksum
  // for them.
  return type == kTypeZlib || type == kTypeBzip2 || type == kTypeLzma;
}

// Where candidates are built: the caller's output when it may be used, and
// scratch slots of the input's length. A candidate keeps its type byte at
// offset 0 and the last stage's output behind it.
class CandidatePool {
 public:
  // Compress adds at most three buffers, so Add stays within the array.
  static constexpr int kMaxBuffers = 4;

  void Add(uint8_t* buffer) { m_buffers[m_count++] = buffer; }

  // A buffer holding neither the best result nor the stage's input.
  uint8_t* Pick(const uint8_t* best, const uint8_t* stageInput) const {
    for (int i = 0; i < m_count; ++i) {
      // A stage's input starts one byte into its buffer, behind the type byte, hence the + 1.
      if (m_buffers[i] != best && m_buffers[i] + 1 != stageInput) return m_buffers[i];
    }
    return nullptr;
  }

 private:
  uint8_t* m_buffers[kMaxBuffers] = {};
  int m_count = 0;
};

}  // namespace

bool Decompress(uint8_t* output, uint32_t* length, const uint8_t* input, uint32_t inputLength) {
  const uint32_t capacity = *length;
  // Stored data is never longer than what it decodes to, and an empty input has no type byte to
  // read.
  if (capacity < inputLength || inputLength == 0) {
    RecordSizeError("Decompress", capacity, inputLength, inputLength != 0 ? input[0] : 0);
    return false;
  }
  // Must come before the type is read: stored data has no type byte, and its first byte could look
  // like one.
  if (inputLength == capacity) {
    if (output != input) Quillmar::Memory::Move(output, input, inputLength);
    return true;
  }
  const uint8_t type = input[0];
  const Stages<Decompressor> stages = DecodeStagesFor(type);
  if (stages.count == 0) {
    RecordDetail(type, kDecompressUnknownType);
    return false;
  }

  ScratchBuffer scratchSpace;
  uint8_t* scratch = nullptr;
  const uint8_t* stageInput = input + 1;
  uint32_t stageLength = inputLength - 1;
  for (int i = 0; i < stages.count; ++i) {
    // Alternate so that the last stage lands in the caller's buffer, unless
    // that buffer still holds this stage's input.
    bool toOutput = (stages.count - 1 - i) % 2 == 0;
    // When decoding in place, a single stage goes to scratch and is copied back at the end. With
    // two stages the first goes to scratch anyway, which frees the output for the second.
    if (toOutput && Overlaps(output, capacity, stageInput, stageLength)) toOutput = false;
    if (!toOutput && scratch == nullptr) {
      scratch = scratchSpace.Acquire(capacity);
      if (scratch == nullptr) return false;
    }
    uint8_t* target = toOutput ? output : scratch;
    // Intermediate results are held to the capacity too; they fit because Compress keeps a first
    // stage only if it shrank the data.
    uint32_t produced = capacity;
    if (!stages.stage[i](target, &produced, stageInput, stageLength)) return false;
    stageInput = target;
    stageLength = produced;
  }
  if (stageInput != output) std::memcpy(output, stageInput, stageLength);
  *length = stageLength;
  return true;
}

bool Compress(uint8_t* output, uint32_t* length, uint8_t* needsChecksum, const uint8_t* input,
              uint32_t inputLength, uint32_t methodCount, const CompressionMethod* methods) {
  *needsChecksum = 0;
  const uint32_t capacity = *length;

  bool anyTwoStages = false;
  // Checks the whole list first, so an unknown type fails before anything is written to the
  // output.
  for (uint32_t m = 0; m < methodCount; ++m) {
    const Stages<Compressor> stages = EncodeStagesFor(methods[m].type);
    if (stages.count == 0) {
      RecordDetail(methods[m].type, kCompressUnknownType);
      return false;
    }
    anyTwoStages = anyTwoStages || stages.count == 2;
  }

  // Candidates never go into the caller's output while it overlaps the input
  // or is too small to hold one.
  const bool outputUsable =
      capacity >= inputLength && !Overlaps(output, capacity, input, inputLength);
  // One slot replaces an unusable output, one lets the best result survive while the next is
  // built, and one holds the first stage of a two-stage method. Pick relies on this count to find
  // a free buffer.
  const int slots = (outputUsable ? 0 : 1) + (methodCount > 1 ? 1 : 0) + (anyTwoStages ? 1 : 0);
  CandidatePool pool;
  ScratchBuffer scratchSpace;
  if (outputUsable) pool.Add(output);
  if (methodCount != 0 && slots != 0) {
    // A slot of the input's length is enough: the type byte plus at most inputLength - 1 bytes of
    // stage output. The multiplication is done in size_t so that it does not wrap at 32 bits.
    uint8_t* scratch = scratchSpace.Acquire(size_t{inputLength} * slots);
    if (scratch == nullptr) return false;
    for (int s = 0; s < slots; ++s) pool.Add(scratch + size_t{inputLength} * s);
  }

  const uint8_t* best = input;
  uint32_t bestLength = inputLength;
  uint8_t bestType = 0;
  for (uint32_t m = 0; m < methodCount; ++m) {
    const Stages<Compressor> stages = EncodeStagesFor(methods[m].type);
    const uint8_t* stageInput = input;
    uint32_t stageLength = inputLength;
    uint8_t* candidate = nullptr;
    for (int i = 0; i < stages.count && stageInput != nullptr; ++i) {
      // Every stage must shrink its input by at least two bytes.
      if (stageLength < 2) {
        // Null marks the method as failed. Going on with length 1 would give a stage capacity of
        // 0, and with length 0 it would wrap.
        stageInput = nullptr;
        break;
      }
      uint8_t* buffer = pool.Pick(best, stageInput);
      const uint32_t stageCapacity = stageLength - 1;
      uint32_t produced = stageCapacity;
      stages.stage[i](buffer + 1, &produced, stageInput, stageLength, methods[m].parameter);
      // From 100 input bytes the capacity is 99 and a result must be at most 98, so with its type
      // byte it is still shorter than the input. A compressor that gives up leaves or sets a
      // length that fails this test.
      if (produced >= stageCapacity) {
        stageInput = nullptr;
        break;
      }
      candidate = buffer;
      stageInput = buffer + 1;
      stageLength = produced;
    }
    if (stageInput == nullptr || stageLength + 1 > bestLength) continue;
    // Stages write from offset 1, so the type byte can wait until the candidate has won.
    candidate[0] = methods[m].type;
    best = candidate;
    bestLength = stageLength + 1;
    bestType = methods[m].type;
  }

  // Tested at the end because a small output can still take a result that was built in scratch.
  if (bestLength > capacity) {
    RecordSizeError("Compress", capacity, inputLength, bestType);
    return false;
  }
  // best may be the input itself, which may overlap the output.
  if (best != output && bestLength != 0) Quillmar::Memory::Move(output, best, bestLength);
  *length = bestLength;
  *needsChecksum = ChecksItself(bestType) ? 0 : 1;
  return true;
}

}  // namespace System_KComp
