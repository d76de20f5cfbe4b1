// The Vedev's counted pointer.
//
// Scoped<T> holds one reference to a reference-counted object (a `Quillmar::Lock::RefCounted`:
// tree nodes, products, tasks): taking a pointer adds a reference, dropping or replacing it
// releases one, and the last release destroys the object on the releasing thread. A Scoped is
// used by one thread at a time; the object it points to may be shared by many.
#pragma once

#include "core/System/Lock/RefCounted.h"

namespace Vedev {

template <class T>
using Scoped = Quillmar::Jobs::RefPtr<T>;

// A counted pointer to a newly made object: the pointer holds its first reference.
template <class T, class... Args>
Scoped<T> MakeScoped(Args&&... args) {
  return Scoped<T>(new T(static_cast<Args&&>(args)...));
}

}  // namespace Vedev
