#include "agent/service/json/Elements.h"

#include <utility>

namespace json {

UnknownElement::UnknownElement() : m_imp(new Imp_T<Null>(Null())) {}
UnknownElement::UnknownElement(const UnknownElement& other) : m_imp(other.m_imp->Clone()) {}
UnknownElement::UnknownElement(const Object& object) : m_imp(new Imp_T<Object>(object)) {}
UnknownElement::UnknownElement(const Array& array) : m_imp(new Imp_T<Array>(array)) {}
UnknownElement::UnknownElement(const Number& number) : m_imp(new Imp_T<Number>(number)) {}
UnknownElement::UnknownElement(const String& string) : m_imp(new Imp_T<String>(string)) {}
UnknownElement::UnknownElement(const Boolean& boolean) : m_imp(new Imp_T<Boolean>(boolean)) {}
UnknownElement::UnknownElement(const Null& null) : m_imp(new Imp_T<Null>(null)) {}
UnknownElement::UnknownElement(double number) : UnknownElement(Number(number)) {}
UnknownElement::UnknownElement(int number) : UnknownElement(Number(number)) {}
UnknownElement::UnknownElement(bool boolean) : UnknownElement(Boolean(boolean)) {}
UnknownElement::UnknownElement(const std::string& string) : UnknownElement(String(string)) {}
UnknownElement::UnknownElement(const char* string) : UnknownElement(String(string)) {}
UnknownElement::~UnknownElement() = default;

UnknownElement& UnknownElement::operator=(const UnknownElement& other) {
  // Clone first: the source may be this element or live inside its value.
  std::unique_ptr<Imp> clone(other.m_imp->Clone());
  m_imp = std::move(clone);
  return *this;
}

bool UnknownElement::IsObject() const {
  return Holds<Object>();
}
bool UnknownElement::IsArray() const {
  return Holds<Array>();
}
bool UnknownElement::IsNumber() const {
  return Holds<Number>();
}
bool UnknownElement::IsString() const {
  return Holds<String>();
}
bool UnknownElement::IsBool() const {
  return Holds<Boolean>();
}
bool UnknownElement::IsNull() const {
  return Holds<Null>();
}

void UnknownElement::Accept(ConstVisitor& visitor) const {
  m_imp->Accept(visitor);
}
void UnknownElement::Accept(Visitor& visitor) {
  m_imp->Accept(visitor);
}

bool UnknownElement::operator==(const UnknownElement& other) const {
  return m_imp->Compare(*other.m_imp);
}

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
  if (it == m_members.end()) it = m_members.insert(m_members.end(), Member(name));
  return it->element;
}

const UnknownElement& Object::operator[](const std::string& name) const {
  auto it = Find(name);
  if (it == m_members.end()) throw Exception("Object member not found: " + name);
  return it->element;
}

Object::iterator Object::Insert(const Member& member, iterator where) {
  if (Find(member.name) != m_members.end())
    throw Exception("Object member already exists: " + member.name);
  return m_members.insert(where, member);
}

Object::iterator Object::Insert(const Member& member) {
  return Insert(member, m_members.end());
}

Array::iterator Array::Insert(const UnknownElement& element) {
  return m_elements.insert(m_elements.end(), element);
}

}  // namespace json
