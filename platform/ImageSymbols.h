// The symbols of a program image file (ELF, 32- or 64-bit, either byte order).
//
// Format note: the file header (at 0) gives the section header table's offset, entry size,
// count and the index of the section-name table. The symbols come from the full symbol table
// (section type 2) or, when the image has none, from the dynamic symbol table (type 11); the
// table's link field names its string table. Each symbol record holds a name offset into that
// string table, a type nibble, a section index and a value (the address the file names). Only
// functions and data objects defined in a section are visited. Every field is read by itself
// with its fixed width and the file's byte order, and every offset and size is checked against
// the bytes at hand: the file is treated as hostile.
//
// Nothing here keeps state; any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quillmar::Platform {

// Called once per symbol: its name (`length` characters, terminated) and its value.
using SymbolVisitor = void (*)(void* context, const char* name, size_t length, uint64_t value);

// Reads the symbols of an image held in memory. False when the bytes are not an image or its
// section tables do not fit; symbols visited before a fault in the table stay visited.
bool ParseImageSymbols(const uint8_t* data, size_t size, SymbolVisitor visitor, void* context);

// Maps the file read-only and parses it. False for a missing file, one under 4096 bytes, or
// one that ParseImageSymbols refuses.
bool LoadImageSymbols(const char* path, SymbolVisitor visitor, void* context);

}  // namespace Quillmar::Platform
