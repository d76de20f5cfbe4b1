/*
 * Wraps POSIX thread-specific keys and keeps a process-wide list of the keys made through
 * CreateKey and EnsureKey, so that RunThreadExit can run their destructors on the calling thread
 * by hand. The list is read and changed under the recursive TLS mutex, while Get and Set look only
 * at the key's atomic created flag and take no lock. The core's own slots are filled lazily
 * through GetOrCreate, which ensures the key, calls the factory and stores the result for the
 * calling thread.
 */
#include "core/System/Thread/ThreadLocalStorage.h"

#include <algorithm>
#include <new>

#include "core/System/Memory/Memory.h"
#include "core/System/Thread/Thread.h"
#include "core/System/Thread/ThreadInternal.h"

namespace Quillmar::ThreadLocalStorage {
namespace {

// Guarded by the TLS mutex.
constinit Key* g_registered[kMaxRegisteredKeys] = {};
constinit size_t g_registeredCount = 0;

// The caller holds the TLS mutex. Room in the list is checked before the POSIX key is made, so a
// full list leaves no key behind that nobody registered.
int CreateKeyLocked(Key* key, Destructor destructor) {
  if (g_registeredCount >= kMaxRegisteredKeys) {
    return 0;
  }
  if (CreateKeyRaw(key, destructor) == 0) {
    return 0;
  }
  g_registered[g_registeredCount++] = key;
  return 1;
}

// ---- The core's slots ----

constinit Key g_currentObjectKey;
constinit Key g_flagKey;
constinit Key g_scratchKey;

void DestroyCurrentObject(void* value) {
  auto* holder = static_cast<Quillmar::Jobs::RefPtr<Quillmar::Lock::RefCounted>*>(value);
  delete holder;
}

void* MakeCurrentObject(void*) {
  return new (std::nothrow) Quillmar::Jobs::RefPtr<Quillmar::Lock::RefCounted>;
}

void FreeBlock(void* value) {
  Memory::Free(value);
}

void* MakeFlag(void*) {
  return QM_ALLOC(1, Memory::kZeroFill, "TLS flag");
}

void* MakeScratch(void*) {
  return QM_ALLOC(kCompressionScratchSize, 0, "Compression scratch");
}

}  // namespace

int CreateKeyRaw(Key* key, Destructor destructor) {
  if (pthread_key_create(&key->key, destructor) != 0) {
    return 0;
  }
  key->destructor = destructor;
  // Pairs with the acquire loads in Get and Set: a thread that reads 1 here also sees the key and
  // destructor written before it.
  key->created.store(1, std::memory_order_release);
  return 1;
}

int CreateKey(Key* key, Destructor destructor) {
  Thread::InitOnce();
  Lock::ScopedLock lock(Thread::Internal::TLSMutex());
  return CreateKeyLocked(key, destructor);
}

bool EnsureKey(Key* key, Destructor destructor) {
  Thread::InitOnce();
  Lock::ScopedLock lock(Thread::Internal::TLSMutex());
  // Tested again under the mutex: when two threads race through GetOrCreate on a new key, the
  // second finds it created and does not register it twice.
  if (key->created.load(std::memory_order_acquire) != 0) {
    return true;
  }
  return CreateKeyLocked(key, destructor) != 0;
}

void* Get(Key* key) {
  if (key->created.load(std::memory_order_acquire) == 0) {
    return nullptr;
  }
  return pthread_getspecific(key->key);
}

int Set(Key* key, void* value) {
  if (key->created.load(std::memory_order_acquire) == 0) {
    return 0;
  }
  return pthread_setspecific(key->key, value) == 0 ? 1 : 0;
}

void* GetOrCreate(Key* key, Factory factory, void* factoryArgument, Destructor destructor) {
  if (void* value = Get(key); value != nullptr) {
    return value;
  }
  if (!EnsureKey(key, destructor)) {
    return nullptr;
  }
  void* value = factory(factoryArgument);
  // A value that could not be stored has no slot to own it, so it goes to the destructor here.
  if (value != nullptr && pthread_setspecific(key->key, value) != 0) {
    if (destructor != nullptr) {
      destructor(value);
    }
    return nullptr;
  }
  return value;
}

int ClearCurrent(Key* key) {
  void* value = Get(key);
  if (value != nullptr) {
    // The slot is emptied before the destructor runs, so the system does not destroy the same
    // value again when the thread ends.
    pthread_setspecific(key->key, nullptr);
    if (key->destructor != nullptr) {
      key->destructor(value);
    }
  }
  return 1;
}

void DeleteKey(Key* key) {
  if (key->created.exchange(0, std::memory_order_acq_rel) != 0) {
    // POSIX runs no destructors on deletion, so values that threads still hold under this key are
    // not freed here.
    pthread_key_delete(key->key);
  }
}

void DestroyKey(Key* key) {
  Thread::InitOnce();
  Lock::ScopedLock lock(Thread::Internal::TLSMutex());
  DeleteKey(key);
  for (size_t i = 0; i < g_registeredCount; ++i) {
    if (g_registered[i] == key) {
      // With A, B, C registered and B destroyed, the count drops to 2, C moves to index 1 and
      // index 2 becomes null. List order is therefore not creation order.
      g_registered[i] = g_registered[--g_registeredCount];
      g_registered[g_registeredCount] = nullptr;
      break;
    }
  }
}

void RunThreadExit() {
  if (!Thread::Internal::LayerInitialized()) {
    return;
  }
  Lock::ScopedLock lock(Thread::Internal::TLSMutex());
  for (size_t i = 0; i < g_registeredCount; ++i) {
    Key* key = g_registered[i];
    if (key->destructor != nullptr) {
      ClearCurrent(key);
    }
  }
}

size_t RegisteredKeysForTesting(Key** out, size_t capacity) {
  Thread::InitOnce();
  Lock::ScopedLock lock(Thread::Internal::TLSMutex());
  // Copies no more than fits but answers the full count: with 5 keys and a capacity of 3, three
  // pointers are written and 5 is returned.
  std::copy_n(g_registered, std::min(capacity, g_registeredCount), out);
  return g_registeredCount;
}

void SetCurrentRef(Quillmar::Lock::RefCounted* object) {
  auto* holder = static_cast<Quillmar::Jobs::RefPtr<Quillmar::Lock::RefCounted>*>(
      GetOrCreate(&g_currentObjectKey, &MakeCurrentObject, nullptr, &DestroyCurrentObject));
  if (holder != nullptr) {
    holder->Assign2(object);
  }
}

Quillmar::Lock::RefCounted* GetCurrentRef() {
  auto* holder =
      static_cast<Quillmar::Jobs::RefPtr<Quillmar::Lock::RefCounted>*>(Get(&g_currentObjectKey));
  return holder != nullptr ? holder->Get() : nullptr;
}

uint8_t* GetFlag() {
  return static_cast<uint8_t*>(GetOrCreate(&g_flagKey, &MakeFlag, nullptr, &FreeBlock));
}

uint8_t* SetFlag(uint8_t value) {
  uint8_t* flag = GetFlag();
  if (flag != nullptr) {
    *flag = value;
  }
  return flag;
}

void* GetCompressionScratch() {
  return GetOrCreate(&g_scratchKey, &MakeScratch, nullptr, &FreeBlock);
}

}  // namespace Quillmar::ThreadLocalStorage
