// The checksum helpers of the archive layers: zlib's CRC-32 and Adler-32 of (buffer, length,
// initial value). Every checksum of the layers and handlers starts from 0; a running checksum
// passes its value so far. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace System_Kavex {

uint32_t Crc32Of(const void* buffer, size_t length, uint32_t initial);
uint32_t Adler32Of(const void* buffer, size_t length, uint32_t initial);

}  // namespace System_Kavex
