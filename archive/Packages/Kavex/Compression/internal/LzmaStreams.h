#pragma once

// Memory streams the LZMA encoder reads from and writes to.
//
// Each embeds the SDK's C stream record as its first member, so the SDK can
// call back through it. They live on the stack of one encoding call and are
// used by that call's thread only.

#include <lzma/Types.h>

#include <cstdint>

#include "archive/Packages/Kavex/Compression/Lzma.h"

namespace System_KComp {

// Writes into a fixed buffer; a block that does not fit in what remains sets
// the overflow flag and is refused whole.
class COutStreamMemory {
 public:
  COutStreamMemory(uint8_t* buffer, uint64_t capacity, CopyHook copy);
  COutStreamMemory(const COutStreamMemory&) = delete;
  COutStreamMemory& operator=(const COutStreamMemory&) = delete;

  ISeqOutStream* Stream() { return &m_stream; }
  // Answers false (and sets the overflow flag) when the block does not fit.
  bool Write(const void* data, uint64_t size);
  uint64_t Position() const { return m_position; }
  bool Overflowed() const { return m_overflow; }

 private:
  static size_t WriteThunk(void* self, const void* data, size_t size);

  ISeqOutStream m_stream;  // must stay first: the SDK hands back its address
  uint8_t* m_buffer;
  uint64_t m_capacity;
  uint64_t m_position = 0;
  bool m_overflow = false;
  CopyHook m_copy;
};

// Reads from a fixed buffer: min(request, remaining) bytes per call.
class CInStreamMemory {
 public:
  CInStreamMemory(const uint8_t* buffer, uint64_t length, CopyHook copy);
  CInStreamMemory(const CInStreamMemory&) = delete;
  CInStreamMemory& operator=(const CInStreamMemory&) = delete;

  ISeqInStream* Stream() { return &m_stream; }

 private:
  static SRes ReadThunk(void* self, void* data, size_t* size);

  ISeqInStream m_stream;  // must stay first: the SDK hands back its address
  const uint8_t* m_buffer;
  uint64_t m_length;
  uint64_t m_position = 0;
  CopyHook m_copy;
};

}  // namespace System_KComp
