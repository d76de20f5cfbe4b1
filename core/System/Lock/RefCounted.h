// Reference counting: the base of every object shared between threads, its holder and its
// pointer vector.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Quillmar::Lock {

// The shared rule of every counted object: decrement `count`; when it reaches 0, delete
// `object` through its (virtual) destructor on the calling thread. The object is not touched
// after the decrement unless the count reached 0. Answers the new count. For classes that keep
// their count in a field of their own.
template <class T>
int32_t ReleaseCounted(T* object, std::atomic<int32_t>& count) {
  const int32_t now = count.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (now == 0) {
    delete object;
  }
  return now;
}

// RefCounted is the base of every object shared between threads: a virtual destructor and a
// signed 32-bit reference count right after the virtual table, 0 when made. The creator hands a
// new object to its first holder, which adds the first reference; whichever thread drops the
// last reference destroys the object, so a destructor must not rely on its thread. Objects are
// created with new. Not copyable: a copy would share no count.
class RefCounted {
 public:
  RefCounted() = default;
  virtual ~RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  // Adds a reference; answers the new count.
  int32_t AddRef() const { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

  // Drops a reference; at 0 deletes the object. Answers the new count. Callers hold a reference.
  int32_t Release() const { return ReleaseCounted(this, m_refCount); }

  // Release for classes of the second shape, whose count is a field of their own reachable as
  // object->RefCountWord(): the same rule on that count.
  template <class T>
  static int32_t ReleaseCopy(T* object) {
    return ReleaseCounted(object, object->RefCountWord());
  }

  // The count now; for diagnostics and tests (another thread may change it at once).
  int32_t RefCount() const { return m_refCount.load(std::memory_order_relaxed); }

 private:
  mutable std::atomic<int32_t> m_refCount{0};
};

// Deletes the object the field owns (when not null), then stores `object` there.
template <class T>
void ReplaceOwned(T*& field, T* object) {
  if (field != nullptr) {
    delete field;
  }
  field = object;
}

// A vector of raw pointers to counted objects, each element owning one reference; null
// elements are allowed and skipped. Destroying it releases every non-null element in order from
// the first. Owned by one thread at a time (guard it with a mutex to share it). Movable, not
// copyable.
template <class T = RefCounted>
class RefPtrVector {
 public:
  RefPtrVector() = default;
  ~RefPtrVector() { ReleaseAll(); }
  RefPtrVector(const RefPtrVector&) = delete;
  RefPtrVector& operator=(const RefPtrVector&) = delete;
  RefPtrVector(RefPtrVector&& other) noexcept : m_items(std::move(other.m_items)) {
    other.m_items.clear();
  }
  RefPtrVector& operator=(RefPtrVector&& other) noexcept {
    if (this != &other) {
      ReleaseAll();
      m_items = std::move(other.m_items);
      other.m_items.clear();
    }
    return *this;
  }

  // Appends `object`, adding a reference to it when not null.
  void PushBack(T* object) {
    if (object != nullptr) {
      object->AddRef();
    }
    m_items.push_back(object);
  }
  // Removes the element at `index` and releases it.
  void Erase(size_t index) {
    T* object = m_items[index];
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
    if (object != nullptr) {
      object->Release();
    }
  }
  // Releases every element and empties the vector.
  void Clear() {
    std::vector<T*> items;
    items.swap(m_items);
    ReleaseElements(items);
  }

  size_t Size() const { return m_items.size(); }
  bool Empty() const { return m_items.empty(); }
  T* operator[](size_t index) const { return m_items[index]; }
  typename std::vector<T*>::const_iterator begin() const { return m_items.begin(); }
  typename std::vector<T*>::const_iterator end() const { return m_items.end(); }

 private:
  static void ReleaseElements(const std::vector<T*>& items) {
    for (T* object : items) {
      if (object != nullptr) {
        object->Release();
      }
    }
  }
  void ReleaseAll() { ReleaseElements(m_items); }

  std::vector<T*> m_items;
};

}  // namespace Quillmar::Lock

namespace Quillmar::Jobs {

// RefPtr holds one pointer to a counted object (null allowed) and owns one reference to it.
// Copying adds a reference, moving hands it over, destruction releases it. One holder is used by
// one thread at a time; the object it points to may be shared by many.
template <class T>
class RefPtr {
 public:
  RefPtr() = default;
  RefPtr(std::nullptr_t) {}
  // Adds a reference to `object`.
  explicit RefPtr(T* object) : m_object(object) {
    if (m_object != nullptr) {
      m_object->AddRef();
    }
  }
  RefPtr(const RefPtr& other) : RefPtr(other.m_object) {}
  template <class U>
  RefPtr(const RefPtr<U>& other) : RefPtr(other.Get()) {}
  RefPtr(RefPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  ~RefPtr() {
    if (m_object != nullptr) {
      m_object->Release();
    }
  }

  RefPtr& operator=(const RefPtr& other) {
    Assign(other.m_object);
    return *this;
  }
  RefPtr& operator=(RefPtr&& other) noexcept {
    if (this != &other) {
      T* old = std::exchange(m_object, std::exchange(other.m_object, nullptr));
      if (old != nullptr) {
        old->Release();
      }
    }
    return *this;
  }

  // Takes over a reference the caller already owns (no reference is added).
  static RefPtr Adopt(T* object) {
    RefPtr holder;
    holder.m_object = object;
    return holder;
  }

  // Adds a reference to `object` (when not null), releases the held one (when not null), then
  // holds `object`. Assigning the object already held is safe: the new reference comes first.
  void Assign(T* object) {
    if (object != nullptr) {
      object->AddRef();
    }
    T* old = std::exchange(m_object, object);
    if (old != nullptr) {
      old->Release();
    }
  }
  // Does nothing when `object` is the one held; otherwise as Assign.
  void Assign2(T* object) {
    if (object != m_object) {
      Assign(object);
    }
  }
  // Releases the held object and holds null.
  void Reset() { Assign(nullptr); }
  // Gives the held reference to the caller and holds null.
  T* Detach() { return std::exchange(m_object, nullptr); }

  T* Get() const { return m_object; }
  T* operator->() const { return m_object; }
  T& operator*() const { return *m_object; }
  explicit operator bool() const { return m_object != nullptr; }

  friend bool operator==(const RefPtr& a, const RefPtr& b) { return a.m_object == b.m_object; }
  friend bool operator==(const RefPtr& a, const T* b) { return a.m_object == b; }

 private:
  T* m_object = nullptr;
};

}  // namespace Quillmar::Jobs
