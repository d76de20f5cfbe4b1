// The two value types that carry work through the Launcher's agent access: a numbered command as
// the flow asks for it, and the owned block in which one command result travels between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <utility>

namespace Corvane {

class CommandResult;

using OptionMap = std::map<std::string, std::string>;

// One numbered command. A plain value: the backend builds it on the caller's thread, the command
// queue holds a copy, and the command thread takes its own copy out before the command runs; the
// executor may change its code and error flag. Every result built for it copies all four fields.
struct CommandRecord {
  int32_t code = 0;
  OptionMap options;  // named request values (Backend.h lists the keys per operation)
  // What the command is about: a product's uid, "client" for the Launcher's own product, "agent"
  // for the Vedev itself, or empty.
  std::string uid;
  bool error = false;  // set by the executor when the command failed for good

  CommandRecord() = default;
  CommandRecord(int32_t code_, std::string uid_, OptionMap options_ = OptionMap())
      : code(code_), options(std::move(options_)), uid(std::move(uid_)) {}

  // The option's value, or the empty text when the key is absent.
  std::string Option(const std::string& key) const;
};

// The carrier of one result between threads: a byte block holding exactly one object of a class
// derived from CommandResult (made by that class's Create), or nothing. Never copied, only moved
// by swapping; releasing the buffer destroys the result through its virtual destructor. Locks
// nothing: the result queue's lock guards a buffer while it moves, and one thread uses it after.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  // Starts empty, then swaps, so that `other` is left empty.
  ByteBuffer(ByteBuffer&& other) noexcept { Swap(other); }
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    TakeFrom(other);
    return *this;
  }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { Release(); }

  // Frees what the buffer holds, then allocates `size` bytes for an object to be constructed in;
  // the caller hands the constructed object to Adopt.
  void* Allocate(uint32_t size);
  // Records the object that now lives in the allocated bytes.
  void Adopt(CommandResult* object) { m_object = object; }

  void Swap(ByteBuffer& other) noexcept {
    std::swap(m_size, other.m_size);
    std::swap(m_data, other.m_data);
    std::swap(m_object, other.m_object);
  }
  // This buffer gets the other's result; the other gets this one's former result, which goes
  // with it.
  void TakeFrom(ByteBuffer& other) noexcept { Swap(other); }

  uint32_t Size() const { return m_size; }
  bool Empty() const { return m_object == nullptr; }
  // The held result, or null.
  CommandResult* Result() const { return m_object; }

  // Builds a T in a fresh buffer from the arguments and moves that buffer in here (the former
  // result is released). An exception out of T's constructor leaves this buffer as it was.
  template <class T, class... Args>
  T* Emplace(Args&&... args) {
    ByteBuffer fresh;
    void* bytes = fresh.Allocate(sizeof(T));
    T* object = new (bytes) T(std::forward<Args>(args)...);
    fresh.Adopt(object);
    TakeFrom(fresh);
    return object;
  }

 private:
  void Release() noexcept;

  uint32_t m_size = 0;
  void* m_data = nullptr;
  CommandResult* m_object = nullptr;  // lives in m_data
};

}  // namespace Corvane
