// Cuts a DirectDraw Surface image down to its smallest mip levels: the target size alone decides
// how many levels stay, and the result is a complete image of exactly that size (the 128-byte
// header with the new width, height, pitch or linear size and level count, then each face's
// smallest levels). Compressed images of the four-character codes "DXT1", "DXT3" and "DXT5" and
// uncompressed images of whole bytes per pixel, with power-of-two sides and 1 to 32 levels, one
// face or six (a cube map), are understood.
//
// A pure function; any thread.
#pragma once

#include <cstdint>

namespace Installer {

// False, with `target` in an unspecified state, when the source is no such image, is shorter
// than its header promises, or no number of levels sums to `targetSize` exactly. `target` must
// hold `targetSize` bytes.
bool DdsTrimToSize(const uint8_t* source, uint32_t sourceSize, uint8_t* target,
                   uint32_t targetSize);

}  // namespace Installer
