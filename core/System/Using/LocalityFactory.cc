/*
 * Holds the current bitfield factory in one pointer, which registration fills with the default and
 * installing replaces with a newly made shared one.
 */
#include "core/System/Using/LocalityFactory.h"

#include "core/System/Time/SystemInfo.h"

namespace Quillmar::Storage {
namespace {

// Set while static data is set up and by the start-up call, both on one thread.
constinit IBitfieldFactory* g_default = nullptr;
constinit SharedFactoryMaker g_makeShared = nullptr;
constinit IBitfieldFactory* g_current = nullptr;

void Replace(IBitfieldFactory* factory) {
  IBitfieldFactory* previous = g_current;
  g_current = factory;
  // The static default is not deleted, nor is the current factory if the maker returns it again.
  if (previous != nullptr && previous != g_default && previous != factory) {
    delete previous;
  }
}

}  // namespace

void RegisterBitfieldFactories(IBitfieldFactory* defaultFactory, SharedFactoryMaker makeShared) {
  g_default = defaultFactory;
  g_makeShared = makeShared;
  if (g_current == nullptr) {
    g_current = defaultFactory;
  }
}

IBitfieldFactory* GetBitfieldFactory() {
  return g_current;
}

void InstallLocalityFactory(int32_t mode) {
  if (mode == 1) {
    return;
  }
  (void)Quillmar::System::RaiseOpenFileLimit();
  if (g_makeShared == nullptr) {
    return;
  }
  IBitfieldFactory* factory = g_makeShared();
  // If the maker fails, the current factory stays; passing null to Replace would drop it and leave
  // none.
  if (factory != nullptr) {
    Replace(factory);
  }
}

void ReleaseLocalityFactory() {
  Replace(nullptr);
}

void ResetBitfieldFactoriesForTesting() {
  g_default = nullptr;
  g_makeShared = nullptr;
  g_current = nullptr;
}

}  // namespace Quillmar::Storage
