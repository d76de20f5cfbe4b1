#pragma once

// The buffering and final fill that MD5 and SHA-1 share: both hash 64-byte
// blocks, keep a 64-bit bit count, pad with 0x80, zeros and the bit count, and
// differ only in their compression and in the byte order of the count and the
// digest words.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/System/Hash/Endian.h"

namespace Quillmar::Util::Detail {

// Compresses `count` consecutive 64-byte blocks into `state`.
using CompressBlocks = void (*)(uint32_t* state, const uint8_t* blocks, size_t count);

template <class Context>
void BlockUpdate(Context* context, const void* bytes, size_t length, CompressBlocks compress) {
  if (length == 0) return;
  const auto* p = static_cast<const uint8_t*>(bytes);
  size_t used = static_cast<size_t>(context->bitCount >> 3) & 63;
  context->bitCount += static_cast<uint64_t>(length) << 3;
  if (used != 0) {
    const size_t take = length < 64 - used ? length : 64 - used;
    std::memcpy(context->buffer + used, p, take);
    p += take;
    length -= take;
    if (used + take < 64) return;
    compress(context->state, context->buffer, 1);
  }
  const size_t blocks = length / 64;
  if (blocks != 0) {
    compress(context->state, p, blocks);
    p += blocks * 64;
    length -= blocks * 64;
  }
  if (length != 0) std::memcpy(context->buffer, p, length);
}

template <class Context, size_t kWords>
void BlockFinal(uint8_t* digest, Context* context, CompressBlocks compress, bool bigEndian) {
  size_t used = static_cast<size_t>(context->bitCount >> 3) & 63;
  context->buffer[used++] = 0x80;
  if (used > 56) {
    std::memset(context->buffer + used, 0, 64 - used);
    compress(context->state, context->buffer, 1);
    used = 0;
  }
  std::memset(context->buffer + used, 0, 56 - used);
  const uint64_t bits = context->bitCount;
  if (bigEndian) {
    StoreBE32(context->buffer + 56, static_cast<uint32_t>(bits >> 32));
    StoreBE32(context->buffer + 60, static_cast<uint32_t>(bits));
  } else {
    StoreLE32(context->buffer + 56, static_cast<uint32_t>(bits));
    StoreLE32(context->buffer + 60, static_cast<uint32_t>(bits >> 32));
  }
  compress(context->state, context->buffer, 1);
  for (size_t i = 0; i < kWords; ++i) {
    if (bigEndian) {
      StoreBE32(digest + 4 * i, context->state[i]);
    } else {
      StoreLE32(digest + 4 * i, context->state[i]);
    }
  }
  std::memset(context, 0, sizeof *context);
}

}  // namespace Quillmar::Util::Detail
