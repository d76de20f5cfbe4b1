#include "agent/service/base/Uri.h"

#include <cstring>

#include "core/System/String/StringHash.h"

namespace Vedev {
namespace {

unsigned char FoldCase(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

int CompareFolded(const std::string& a, const std::string& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = FoldCase(static_cast<unsigned char>(a[i]));
    const unsigned char y = FoldCase(static_cast<unsigned char>(b[i]));
    if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

Uri::Uri(const char* path, bool persistent)
    : m_hash(Hash(path)), m_path(path != nullptr ? path : ""), m_persistent(persistent) {}

Uri::Uri(const std::string& path, bool persistent)
    : m_hash(Hash(path.c_str())), m_path(path), m_persistent(persistent) {}

uint64_t Uri::Hash(const char* text) {
  return Quillmar::Util::HashStringNoCase64(text != nullptr ? text : "");
}

Uri& Uri::Append(const Uri& other) {
  if (m_path.empty() || m_path.back() != '/') {
    m_path.push_back('/');
  }
  m_path += other.m_path;
  m_hash = Hash(m_path.c_str());
  m_persistent = m_persistent && other.m_persistent;
  return *this;
}

Uri Uri::operator+(const Uri& other) const {
  Uri joined(*this);
  joined.Append(other);
  return joined;
}

Uri Uri::Parent() const {
  const size_t slash = m_path.rfind('/');
  if (slash == std::string::npos) {
    return Uri("", false);
  }
  return Uri(m_path.substr(0, slash), m_persistent);
}

Uri Uri::LastComponent() const {
  const size_t slash = m_path.rfind('/');
  if (slash == std::string::npos) {
    return *this;
  }
  return Uri(m_path.substr(slash + 1), m_persistent);
}

int Uri::Compare(const Uri& other) const {
  const int64_t a = static_cast<int64_t>(m_hash);
  const int64_t b = static_cast<int64_t>(other.m_hash);
  if (a != b) {
    return a < b ? -1 : 1;
  }
  return CompareFolded(m_path, other.m_path);
}

}  // namespace Vedev
