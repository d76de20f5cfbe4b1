#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The JSON value model: six kinds of value (object, array, number, string,
// boolean, null) held through json::UnknownElement. Every value is a value,
// not a shared reference: copying an element copies everything it holds.
// No locks and no shared state: a value is used by one thread at a time.
namespace json {

// Every fault of the library: a bad cast, a missing or duplicate member, and
// the reader's faults.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// One plain value of type T (double, std::string or bool).
template <typename T>
class TrivialType_T {
 public:
  TrivialType_T(const T& value = T()) : m_value(value) {}
  operator T&() { return m_value; }
  operator const T&() const { return m_value; }
  T& Value() { return m_value; }
  const T& Value() const { return m_value; }
  bool operator==(const TrivialType_T& other) const { return m_value == other.m_value; }

 private:
  T m_value;
};

using Number = TrivialType_T<double>;
using String = TrivialType_T<std::string>;
using Boolean = TrivialType_T<bool>;

class Null {
 public:
  bool operator==(const Null&) const { return true; }
};

class Object;
class Array;

// Visits the value an element holds, with modifiable references.
class Visitor {
 public:
  virtual ~Visitor() = default;
  virtual void Visit(Array& array) = 0;
  virtual void Visit(Object& object) = 0;
  virtual void Visit(Number& number) = 0;
  virtual void Visit(String& string) = 0;
  virtual void Visit(Boolean& boolean) = 0;
  virtual void Visit(Null& null) = 0;
};

// Visits the value an element holds, with read-only references.
class ConstVisitor {
 public:
  virtual ~ConstVisitor() = default;
  virtual void Visit(const Array& array) = 0;
  virtual void Visit(const Object& object) = 0;
  virtual void Visit(const Number& number) = 0;
  virtual void Visit(const String& string) = 0;
  virtual void Visit(const Boolean& boolean) = 0;
  virtual void Visit(const Null& null) = 0;
};

// The holder of one value of any kind; a default element holds null. It owns
// its value alone (never shared) and copies it deeply; moving hands the value
// over and leaves null behind.
//
// Compact by design, because documents of millions of values are read into
// it: an element is 16 bytes, numbers, booleans and null live inside it, and
// only strings, arrays and objects own one block on the heap.
class UnknownElement {
 public:
  UnknownElement() noexcept : m_kind(Kind::kNull) {}
  UnknownElement(const UnknownElement& other);
  UnknownElement(UnknownElement&& other) noexcept
      : m_kind(other.m_kind), m_payload(other.m_payload) {
    other.m_kind = Kind::kNull;
  }
  UnknownElement(const Object& object);
  UnknownElement(Object&& object);
  UnknownElement(const Array& array);
  UnknownElement(Array&& array);
  UnknownElement(const Number& number) noexcept : m_kind(Kind::kNumber) {
    m_payload.number = number;
  }
  UnknownElement(const String& string);
  UnknownElement(const Boolean& boolean) noexcept : m_kind(Kind::kBoolean) {
    m_payload.boolean = boolean;
  }
  UnknownElement(const Null&) noexcept : m_kind(Kind::kNull) {}
  UnknownElement(double number) noexcept : UnknownElement(Number(number)) {}
  UnknownElement(int number) noexcept : UnknownElement(Number(number)) {}
  UnknownElement(bool boolean) noexcept : UnknownElement(Boolean(boolean)) {}
  UnknownElement(const std::string& string);
  UnknownElement(std::string&& string);
  UnknownElement(const char* string);
  ~UnknownElement() {
    if (m_kind >= Kind::kString) Release();
  }

  // Safe when the source is this element or lives inside it: the source is
  // copied (or taken) before the old value goes.
  UnknownElement& operator=(const UnknownElement& other);
  UnknownElement& operator=(UnknownElement&& other) noexcept {
    // Take the source out first: it may live inside this element's value,
    // which goes with `taken` once the values are exchanged.
    UnknownElement taken(std::move(other));
    Swap(taken);
    return *this;
  }

  bool IsObject() const { return m_kind == Kind::kObject; }
  bool IsArray() const { return m_kind == Kind::kArray; }
  bool IsNumber() const { return m_kind == Kind::kNumber; }
  bool IsString() const { return m_kind == Kind::kString; }
  bool IsBool() const { return m_kind == Kind::kBoolean; }
  bool IsNull() const { return m_kind == Kind::kNull; }

  // The held value of kind T; throws json::Exception "Bad cast" when the
  // element holds another kind (the element is unchanged).
  template <typename T>
  const T& ConstCast() const;

  // The held value of kind T; an element of another kind is first given the
  // default value of T. Never throws (but for running out of memory).
  template <typename T>
  T& Cast();

  void Accept(ConstVisitor& visitor) const;
  void Accept(Visitor& visitor);

  // Exchanges the values of two elements without copying them.
  void Swap(UnknownElement& other) noexcept {
    std::swap(m_kind, other.m_kind);
    std::swap(m_payload, other.m_payload);
  }

  bool operator==(const UnknownElement& other) const;
  bool operator!=(const UnknownElement& other) const { return !(*this == other); }

 private:
  enum class Kind : uint8_t { kNull, kBoolean, kNumber, kString, kArray, kObject };
  // Every member is trivially copyable, so the union is copied and swapped
  // as plain bytes; m_kind says which member is live.
  union Payload {
    Payload() noexcept : number() {}
    Number number;
    Boolean boolean;
    String* string;
    Array* array;
    Object* object;
  };

  template <typename T>
  static constexpr Kind KindOf();
  template <typename T>
  T* Held() const;
  // Accept for both kinds of visitor: a const element hands out const values.
  template <class Element, class VisitorType>
  static void AcceptIn(Element& element, VisitorType& visitor);
  // Frees the heap value, if any; the element is left in an unusable state
  // that the caller overwrites at once.
  void Release() noexcept;

  Kind m_kind;
  Payload m_payload;
};

// An ordered list of uniquely named members. Members keep insertion order and
// are found by a linear scan (objects are small; the reader indexes large ones
// while it reads them); names compare as exact bytes.
class Object {
 public:
  struct Member {
    Member(std::string name_ = std::string(), UnknownElement element_ = UnknownElement())
        : name(std::move(name_)), element(std::move(element_)) {}
    bool operator==(const Member& other) const {
      return name == other.name && element == other.element;
    }
    std::string name;
    UnknownElement element;
  };
  using iterator = std::vector<Member>::iterator;
  using const_iterator = std::vector<Member>::const_iterator;

  iterator begin() { return m_members.begin(); }
  iterator end() { return m_members.end(); }
  const_iterator begin() const { return m_members.begin(); }
  const_iterator end() const { return m_members.end(); }
  size_t Size() const { return m_members.size(); }
  bool Empty() const { return m_members.empty(); }

  // The member of that name, or end().
  iterator Find(const std::string& name);
  const_iterator Find(const std::string& name) const;

  // The element of that name; a missing member is appended holding null.
  UnknownElement& operator[](const std::string& name);
  // The element of that name; throws "Object member not found: " + name.
  const UnknownElement& operator[](const std::string& name) const;

  // Inserts a copy of the member before where; throws "Object member already
  // exists: " + name, leaving the object unchanged.
  iterator Insert(const Member& member, iterator where);
  iterator Insert(const Member& member);

  // Makes room for `count` members in all, so that appending up to that many
  // allocates nothing more.
  void Reserve(size_t count) { m_members.reserve(count); }
  // Drops every member, keeping the room made for them.
  void Clear() { m_members.clear(); }

  bool operator==(const Object& other) const { return m_members == other.m_members; }

 private:
  friend class Reader;
  // Appends a member whose name the caller knows to be new, taking the name
  // and the value; the reader keeps its own index of names, so that reading
  // an object of n members stays linear rather than n squared.
  void AppendNew(std::string&& name, UnknownElement&& element) {
    m_members.emplace_back(std::move(name), std::move(element));
  }

  std::vector<Member> m_members;
};

// A sequence of elements, appended to at the end only.
class Array {
 public:
  using iterator = std::vector<UnknownElement>::iterator;
  using const_iterator = std::vector<UnknownElement>::const_iterator;

  iterator begin() { return m_elements.begin(); }
  iterator end() { return m_elements.end(); }
  const_iterator begin() const { return m_elements.begin(); }
  const_iterator end() const { return m_elements.end(); }
  size_t Size() const { return m_elements.size(); }
  bool Empty() const { return m_elements.empty(); }

  // Appends a copy of the element (or takes it) and returns its position.
  iterator Insert(const UnknownElement& element);
  iterator Insert(UnknownElement&& element);
  // Makes room for `count` elements in all.
  void Reserve(size_t count) { m_elements.reserve(count); }

  bool operator==(const Array& other) const { return m_elements == other.m_elements; }

 private:
  friend class Reader;  // reads into the elements in place

  std::vector<UnknownElement> m_elements;
};

// ---- implementation of the holder ----

template <typename T>
constexpr UnknownElement::Kind UnknownElement::KindOf() {
  if constexpr (std::is_same_v<T, Object>)
    return Kind::kObject;
  else if constexpr (std::is_same_v<T, Array>)
    return Kind::kArray;
  else if constexpr (std::is_same_v<T, Number>)
    return Kind::kNumber;
  else if constexpr (std::is_same_v<T, String>)
    return Kind::kString;
  else if constexpr (std::is_same_v<T, Boolean>)
    return Kind::kBoolean;
  else {
    static_assert(std::is_same_v<T, Null>, "not a JSON kind");
    return Kind::kNull;
  }
}

template <typename T>
T* UnknownElement::Held() const {
  if (m_kind != KindOf<T>()) return nullptr;
  if constexpr (std::is_same_v<T, Object>)
    return m_payload.object;
  else if constexpr (std::is_same_v<T, Array>)
    return m_payload.array;
  else if constexpr (std::is_same_v<T, String>)
    return m_payload.string;
  else if constexpr (std::is_same_v<T, Number>)
    return const_cast<Number*>(&m_payload.number);
  else if constexpr (std::is_same_v<T, Boolean>)
    return const_cast<Boolean*>(&m_payload.boolean);
  else {
    // Null carries no data: every null element shares the one value.
    static Null null;
    return &null;
  }
}

template <typename T>
const T& UnknownElement::ConstCast() const {
  const T* value = Held<T>();
  if (value == nullptr) throw Exception("Bad cast");
  return *value;
}

template <typename T>
T& UnknownElement::Cast() {
  if (m_kind != KindOf<T>()) *this = UnknownElement(T());
  return *Held<T>();
}

}  // namespace json
