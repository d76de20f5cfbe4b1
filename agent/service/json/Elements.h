#pragma once

#include <memory>
#include <stdexcept>
#include <string>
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
// its value alone (never empty, never shared) and copies it deeply.
class UnknownElement {
 public:
  UnknownElement();
  UnknownElement(const UnknownElement& other);
  UnknownElement(const Object& object);
  UnknownElement(const Array& array);
  UnknownElement(const Number& number);
  UnknownElement(const String& string);
  UnknownElement(const Boolean& boolean);
  UnknownElement(const Null& null);
  UnknownElement(double number);
  UnknownElement(int number);
  UnknownElement(bool boolean);
  UnknownElement(const std::string& string);
  UnknownElement(const char* string);
  ~UnknownElement();

  // Safe when the source is this element or lives inside it: the source is
  // copied before the old value goes.
  UnknownElement& operator=(const UnknownElement& other);

  bool IsObject() const;
  bool IsArray() const;
  bool IsNumber() const;
  bool IsString() const;
  bool IsBool() const;
  bool IsNull() const;

  // The held value of kind T; throws json::Exception "Bad cast" when the
  // element holds another kind (the element is unchanged).
  template <typename T>
  const T& ConstCast() const;

  // The held value of kind T; an element of another kind is first given the
  // default value of T. Never throws.
  template <typename T>
  T& Cast();

  void Accept(ConstVisitor& visitor) const;
  void Accept(Visitor& visitor);

  // Exchanges the values of two elements without copying them.
  void Swap(UnknownElement& other) noexcept { m_imp.swap(other.m_imp); }

  bool operator==(const UnknownElement& other) const;
  bool operator!=(const UnknownElement& other) const { return !(*this == other); }

 private:
  class Imp;
  template <typename T>
  class Imp_T;
  class CastVisitor;
  class ConstCastVisitor;
  template <typename T>
  class CastVisitor_T;
  template <typename T>
  class ConstCastVisitor_T;

  template <typename T>
  bool Holds() const;

  std::unique_ptr<Imp> m_imp;
};

// An ordered list of uniquely named members. Members keep insertion order and
// are found by a linear scan; names compare as exact bytes.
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

  bool operator==(const Object& other) const { return m_members == other.m_members; }

 private:
  friend class Reader;
  // Appends a member whose name the caller knows to be new, taking the value
  // out of element; the reader keeps its own index of names, so that reading
  // an object of n members stays linear rather than n squared.
  void AppendNew(const std::string& name, UnknownElement& element) {
    m_members.emplace_back(name);
    m_members.back().element.Swap(element);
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

  // Appends a copy of the element and returns its position.
  iterator Insert(const UnknownElement& element);

  bool operator==(const Array& other) const { return m_elements == other.m_elements; }

 private:
  std::vector<UnknownElement> m_elements;
};

// ---- implementation of the holder ----

class UnknownElement::Imp {
 public:
  virtual ~Imp() = default;
  virtual Imp* Clone() const = 0;
  virtual bool Compare(const Imp& other) const = 0;
  virtual void Accept(ConstVisitor& visitor) const = 0;
  virtual void Accept(Visitor& visitor) = 0;
};

class UnknownElement::CastVisitor : public Visitor {
 public:
  void Visit(Array&) override {}
  void Visit(Object&) override {}
  void Visit(Number&) override {}
  void Visit(String&) override {}
  void Visit(Boolean&) override {}
  void Visit(Null&) override {}
};

class UnknownElement::ConstCastVisitor : public ConstVisitor {
 public:
  void Visit(const Array&) override {}
  void Visit(const Object&) override {}
  void Visit(const Number&) override {}
  void Visit(const String&) override {}
  void Visit(const Boolean&) override {}
  void Visit(const Null&) override {}
};

template <typename T>
class UnknownElement::CastVisitor_T : public CastVisitor {
 public:
  using CastVisitor::Visit;
  void Visit(T& element) override { m_element = &element; }
  T* m_element = nullptr;
};

template <typename T>
class UnknownElement::ConstCastVisitor_T : public ConstCastVisitor {
 public:
  using ConstCastVisitor::Visit;
  void Visit(const T& element) override { m_element = &element; }
  const T* m_element = nullptr;
};

template <typename T>
class UnknownElement::Imp_T : public Imp {
 public:
  explicit Imp_T(const T& element) : m_element(element) {}
  Imp* Clone() const override { return new Imp_T<T>(m_element); }
  bool Compare(const Imp& other) const override {
    ConstCastVisitor_T<T> visitor;
    other.Accept(visitor);
    return visitor.m_element != nullptr && *visitor.m_element == m_element;
  }
  void Accept(ConstVisitor& visitor) const override { visitor.Visit(m_element); }
  void Accept(Visitor& visitor) override { visitor.Visit(m_element); }

 private:
  T m_element;
};

template <typename T>
bool UnknownElement::Holds() const {
  ConstCastVisitor_T<T> visitor;
  m_imp->Accept(visitor);
  return visitor.m_element != nullptr;
}

template <typename T>
const T& UnknownElement::ConstCast() const {
  ConstCastVisitor_T<T> visitor;
  m_imp->Accept(visitor);
  if (visitor.m_element == nullptr) throw Exception("Bad cast");
  return *visitor.m_element;
}

template <typename T>
T& UnknownElement::Cast() {
  CastVisitor_T<T> visitor;
  m_imp->Accept(visitor);
  if (visitor.m_element == nullptr) {
    *this = UnknownElement(T());
    m_imp->Accept(visitor);
  }
  return *visitor.m_element;
}

}  // namespace json
