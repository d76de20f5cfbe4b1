/*
 * Implements a tree value whose kind tells which of its fields counts. The factories set the kind
 * and fill that one field, the accessors check the kind before they answer, and Set and Append
 * turn a node of the wrong kind into an empty container first. Strings, dates and data share one
 * text field, so only the kind tells them apart.
 */
#include <utility>

#include "shared/PropertyList/PropertyList.h"

namespace Quillmar::PropertyList {

namespace {
// Text and Bytes return references, so their empty answer needs an object that outlives the call.
const std::string kEmpty;
}  // namespace

Node::Node() = default;
Node::Node(Kind kind) : m_kind(kind) {}
Node::~Node() = default;
Node::Node(const Node& other) = default;
// Being noexcept lets a growing vector of nodes move its elements instead of copying whole
// subtrees.
Node::Node(Node&& other) noexcept = default;
Node& Node::operator=(const Node& other) = default;
Node& Node::operator=(Node&& other) noexcept = default;

Node Node::Dict() {
  return Node(Kind::kDict);
}

Node Node::Array() {
  return Node(Kind::kArray);
}

Node Node::String(std::string text) {
  Node node(Kind::kString);
  node.m_text = std::move(text);
  return node;
}

Node Node::Integer(int64_t value) {
  Node node(Kind::kInteger);
  node.m_integer = value;
  return node;
}

Node Node::Real(double value) {
  Node node(Kind::kReal);
  node.m_real = value;
  return node;
}

Node Node::Bool(bool value) {
  Node node(Kind::kBool);
  node.m_bool = value;
  return node;
}

Node Node::Date(std::string text) {
  Node node(Kind::kDate);
  node.m_text = std::move(text);
  return node;
}

Node Node::Data(std::string bytes) {
  Node node(Kind::kData);
  node.m_text = std::move(bytes);
  return node;
}

const std::string& Node::Text() const {
  return m_kind == Kind::kString || m_kind == Kind::kDate ? m_text : kEmpty;
}

const std::string& Node::Bytes() const {
  return m_kind == Kind::kData ? m_text : kEmpty;
}

const Node* Node::Find(std::string_view key) const {
  if (m_kind != Kind::kDict) return nullptr;
  for (const Entry& entry : m_entries)
    if (entry.key == key) return &entry.value;
  return nullptr;
}

// The search before the append keeps keys unique; a replaced key stays at its old place. The
// returned reference, like a pointer from Find, can dangle after a later Set adds a key and the
// vector grows.
Node& Node::Set(std::string key, Node value) {
  if (m_kind != Kind::kDict) *this = Dict();
  for (Entry& entry : m_entries) {
    if (entry.key == key) {
      entry.value = std::move(value);
      return entry.value;
    }
  }
  m_entries.push_back(Entry{std::move(key), std::move(value)});
  return m_entries.back().value;
}

Node& Node::Append(Node value) {
  if (m_kind != Kind::kArray) *this = Array();
  m_items.push_back(std::move(value));
  return m_items.back();
}

// Dicts compare in entry order, so the same pairs set in another order are unequal. Integer 1
// differs from real 1.0, and a NaN real equals nothing, itself included.
bool Node::operator==(const Node& other) const {
  if (m_kind != other.m_kind) return false;
  switch (m_kind) {
    case Kind::kDict:
      return m_entries == other.m_entries;
    case Kind::kArray:
      return m_items == other.m_items;
    case Kind::kInteger:
      return m_integer == other.m_integer;
    case Kind::kReal:
      return m_real == other.m_real;
    case Kind::kBool:
      return m_bool == other.m_bool;
    default:
      return m_text == other.m_text;
  }
}

}  // namespace Quillmar::PropertyList
