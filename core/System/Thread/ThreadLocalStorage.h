// Thread-local storage: a thin layer over POSIX keys with a process-wide list of registered
// keys whose destructors the layer can run itself, and the thread-local slots of the core.
//
// A Key is a static object of its user (constant-initialised, never destroyed). Each thread's
// value of a key belongs to that thread; when a thread ends the system runs the key's
// destructor on it. RunThreadExit runs the destructors of the calling thread's values at once,
// which the registry does for the main thread at process exit.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/System/Lock/RefCounted.h"

namespace Quillmar::ThreadLocalStorage {

using Destructor = void (*)(void* value);
using Factory = void* (*)(void* argument);

// The POSIX key, the destructor given at creation and whether the key exists now.
struct Key {
  pthread_key_t key{};
  Destructor destructor = nullptr;
  std::atomic<uint8_t> created{0};
};

// The most keys the registered list holds; CreateKey refuses further keys.
inline constexpr size_t kMaxRegisteredKeys = 128;

// Sets the layer up when needed, creates the key with `destructor`, marks it created and adds
// it to the registered keys. Answers 1, or 0 when the system refuses the key or the list is
// full.
int CreateKey(Key* key, Destructor destructor);
// CreateKey unless the key exists already (under the layer's mutex); true when it exists after.
bool EnsureKey(Key* key, Destructor destructor);
// The calling thread's value; when it has none, ensures the key, makes the value with
// factory(factoryArgument), stores and answers it. Null when the key cannot be created or the
// factory answers null.
void* GetOrCreate(Key* key, Factory factory, void* factoryArgument, Destructor destructor);
// When the calling thread has a value, runs the key's destructor on it and clears it. Answers 1.
int ClearCurrent(Key* key);
// The calling thread's value, null when none or when the key does not exist.
void* Get(Key* key);
// Stores the calling thread's value (the key must exist); answers 1, 0 on failure.
int Set(Key* key, void* value);
// Creates the POSIX key without registering it. Answers 1 or 0.
int CreateKeyRaw(Key* key, Destructor destructor);
// Deletes the POSIX key and marks it not created (it stays registered).
void DeleteKey(Key* key);
// Deletes the key, marks it not created and removes it from the registered keys by moving the
// last registered key into its place.
void DestroyKey(Key* key);
// Runs, for every registered key with a destructor, the destructor on the calling thread's value
// when it has one, and clears the value. Nothing before the layer is set up.
void RunThreadExit();

// The registered keys in list order, at most `capacity` of them; answers how many are registered.
size_t RegisteredKeysForTesting(Key** out, size_t capacity);

// ---- Slots of the core library ----------------------------------------------------------

// Assigns the calling thread's current-object slot as RefPtr::Assign2 does: adds a reference to
// `object` and releases the previous one, unless it is the one held.
void SetCurrentRef(Quillmar::Lock::RefCounted* object);
// The calling thread's current object, or null.
Quillmar::Lock::RefCounted* GetCurrentRef();
// Stores the calling thread's flag byte and answers its holder (null when the slot cannot be
// made).
uint8_t* SetFlag(uint8_t value);
// The calling thread's flag holder (made 0 on first use).
uint8_t* GetFlag();

// The size of the calling thread's compression scratch block.
inline constexpr size_t kCompressionScratchSize = 300004;
// The calling thread's compression scratch block of kCompressionScratchSize bytes, made on first
// use; null when it cannot be made.
void* GetCompressionScratch();

}  // namespace Quillmar::ThreadLocalStorage
