/*
 * Stores JSON values of six kinds in one tagged element, together with the objects and arrays made
 * of such elements. The kind says which part of the payload is valid, so copying, releasing,
 * visiting and comparing all branch on it first. Strings, arrays and objects sit on the heap and
 * belong to one element alone, which makes a copy duplicate the whole tree below it. Objects keep
 * their members in a sequence searched by name, and adding through the methods here keeps the
 * names unique.
 */
#include "shared/Json/Elements.h"

#include <utility>

namespace json {

// Heap values are cloned, because sharing the pointer would make two elements delete the same
// value. Copying an array or object comes back here for the elements inside it. The remaining
// kinds live in the payload itself and are copied with it.
UnknownElement::UnknownElement(const UnknownElement& other) : m_kind(other.m_kind) {
  switch (m_kind) {
    case Kind::kString:
      m_payload.string = new String(*other.m_payload.string);
      break;
    case Kind::kArray:
      m_payload.array = new Array(*other.m_payload.array);
      break;
    case Kind::kObject:
      m_payload.object = new Object(*other.m_payload.object);
      break;
    default:
      m_payload = other.m_payload;
      break;
  }
}

UnknownElement::UnknownElement(const Object& object) : m_kind(Kind::kObject) {
  m_payload.object = new Object(object);
}
// One Object is still allocated, but the source is passed on as an rvalue so that its contents can
// be moved into it.
UnknownElement::UnknownElement(Object&& object) : m_kind(Kind::kObject) {
  m_payload.object = new Object(std::move(object));
}
UnknownElement::UnknownElement(const Array& array) : m_kind(Kind::kArray) {
  m_payload.array = new Array(array);
}
UnknownElement::UnknownElement(Array&& array) : m_kind(Kind::kArray) {
  m_payload.array = new Array(std::move(array));
}
UnknownElement::UnknownElement(const String& string) : m_kind(Kind::kString) {
  m_payload.string = new String(string);
}
UnknownElement::UnknownElement(const std::string& string) : m_kind(Kind::kString) {
  m_payload.string = new String(string);
}
UnknownElement::UnknownElement(std::string&& string) : m_kind(Kind::kString) {
  // Starts with an empty String and moves the text into it, which spares a copy of the characters.
  m_payload.string = new String();
  m_payload.string->Value() = std::move(string);
}
// The pointer must not be null, and the text ends at its first zero byte, as std::string reads it.
UnknownElement::UnknownElement(const char* string) : UnknownElement(std::string(string)) {}

// Frees the heap value but leaves the kind and pointer as they are. The caller must replace them
// or end the element afterwards, since a second call would delete the same value again.
void UnknownElement::Release() noexcept {
  switch (m_kind) {
    case Kind::kString:
      delete m_payload.string;
      break;
    case Kind::kArray:
      delete m_payload.array;
      break;
    case Kind::kObject:
      delete m_payload.object;
      break;
    default:
      break;
  }
}

UnknownElement& UnknownElement::operator=(const UnknownElement& other) {
  // Copy first: the source may be this element or live inside its value.
  UnknownElement copy(other);
  // The old value moves into copy and goes away with it. If making the copy throws, this element
  // has not been touched.
  Swap(copy);
  return *this;
}

// Serves both Accept methods: Element is deduced as const or not, and the type given to Held picks
// the matching Visit overload.
template <class Element, class VisitorType>
void UnknownElement::AcceptIn(Element& element, VisitorType& visitor) {
  switch (element.m_kind) {
    case Kind::kNull:
      visitor.Visit(*element.template Held<Null>());
      break;
    case Kind::kBoolean:
      visitor.Visit(*element.template Held<Boolean>());
      break;
    case Kind::kNumber:
      visitor.Visit(*element.template Held<Number>());
      break;
    case Kind::kString:
      visitor.Visit(*element.template Held<String>());
      break;
    case Kind::kArray:
      visitor.Visit(*element.template Held<Array>());
      break;
    case Kind::kObject:
      visitor.Visit(*element.template Held<Object>());
      break;
  }
}

void UnknownElement::Accept(ConstVisitor& visitor) const {
  AcceptIn(*this, visitor);
}

void UnknownElement::Accept(Visitor& visitor) {
  AcceptIn(*this, visitor);
}

bool UnknownElement::operator==(const UnknownElement& other) const {
  // Different kinds are never equal, and the comparisons below may read the other payload only
  // because the kinds agree.
  if (m_kind != other.m_kind) return false;
  switch (m_kind) {
    case Kind::kNull:
      return true;
    case Kind::kBoolean:
      return m_payload.boolean == other.m_payload.boolean;
    case Kind::kNumber:
      return m_payload.number == other.m_payload.number;
    case Kind::kString:
      return *m_payload.string == *other.m_payload.string;
    case Kind::kArray:
      return *m_payload.array == *other.m_payload.array;
    case Kind::kObject:
      return *m_payload.object == *other.m_payload.object;
  }
  // Reached only if the kind is none of the six above.
  return false;
}

// Walks the members in order, so the cost grows with their number; a missing name gives end().
Object::iterator Object::Find(const std::string& name) {
  for (auto it = m_members.begin(); it != m_members.end(); ++it)
    if (it->name == name) return it;
  return m_members.end();
}

Object::const_iterator Object::Find(const std::string& name) const {
  for (auto it = m_members.begin(); it != m_members.end(); ++it)
    if (it->name == name) return it;
  return m_members.end();
}

UnknownElement& Object::operator[](const std::string& name) {
  auto it = Find(name);
  // A missing name is added at the end, so even reading through a non-const object can make it
  // grow.
  if (it == m_members.end()) it = m_members.insert(m_members.end(), Member(name));
  return it->element;
}

const UnknownElement& Object::operator[](const std::string& name) const {
  auto it = Find(name);
  // A const object cannot add the member, so a missing name throws instead.
  if (it == m_members.end()) throw Exception("Object member not found: " + name);
  return it->element;
}

Object::iterator Object::Insert(const Member& member, iterator where) {
  // The name is checked before anything changes, so a duplicate throws and leaves the object as it
  // was.
  if (Find(member.name) != m_members.end())
    throw Exception("Object member already exists: " + member.name);
  return m_members.insert(where, member);
}

Object::iterator Object::Insert(const Member& member) {
  return Insert(member, m_members.end());
}

Array::iterator Array::Insert(const UnknownElement& element) {
  // Appends, and returns the position of the new element.
  return m_elements.insert(m_elements.end(), element);
}

Array::iterator Array::Insert(UnknownElement&& element) {
  return m_elements.insert(m_elements.end(), std::move(element));
}

}  // namespace json
