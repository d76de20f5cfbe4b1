// The core start-up call and the process-wide bitfield factory it installs.
//
// Partial data files take the memory of their presence bits from one process-wide bitfield
// factory. The storage module implements the factories (a private default one and a shared one
// that puts each file's bits in a shared-memory segment) and hands them to this seam while
// static data is set up; InstallLocalityFactory, called once early in the Vedev's main function,
// then makes a new shared factory the process-wide one. The factory pointer is set at start-up
// and shutdown only, on the main-loop thread; readers may be any thread.
#pragma once

#include <cstdint>

namespace Quillmar::Storage {

// The presence bits of one data file; defined by the storage module.
struct Bitfield;

// A source of bitfields. Destroyed through its virtual destructor when replaced (unless it is
// the static default).
class IBitfieldFactory {
 public:
  virtual ~IBitfieldFactory() = default;
  // The bitfield of the named data file with `bitCount` bits, starting from `initial` where the
  // factory has no bits of its own for the file; null on failure. `initial` stays the caller's.
  virtual Bitfield* Create(const char* name, uint64_t bitCount, Bitfield* initial) = 0;
  // A private, zero-filled bitfield.
  virtual Bitfield* CreateBitfield(uint64_t bitCount) = 0;
  // Frees a bitfield this factory made; null does nothing.
  virtual void DestroyBitfield(Bitfield* bitfield) = 0;
};

// Makes a new shared factory (the caller owns it); null when it cannot.
using SharedFactoryMaker = IBitfieldFactory* (*)();

// The storage module's hand-over, made while static data is set up: its static default factory
// (never destroyed) and the maker of shared factories. When the current factory is still unset
// the default becomes the current one.
void RegisterBitfieldFactories(IBitfieldFactory* defaultFactory, SharedFactoryMaker makeShared);

// The process-wide factory: the storage module's default until InstallLocalityFactory; null
// before the storage module registered and after ReleaseLocalityFactory.
IBitfieldFactory* GetBitfieldFactory();

// Mode 1 does nothing. Any other mode raises the soft limit of open files to the hard limit, at
// most 10,240 (a failure is ignored), then makes a new shared factory the process-wide one,
// destroying the previous factory unless it is the static default. While no maker is registered
// the factory stays as it is.
void InstallLocalityFactory(int32_t mode);
// Destroys an installed factory (not the static default) and leaves the pointer null.
void ReleaseLocalityFactory();

// Forgets the registered factories and the current one, without destroying anything.
void ResetBitfieldFactoriesForTesting();

}  // namespace Quillmar::Storage
