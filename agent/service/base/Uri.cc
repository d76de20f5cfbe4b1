#include "agent/service/base/Uri.h"

#include <cstdint>
#include <cstring>

namespace Vedev {
namespace {

constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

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

// FNV-1a from `hash` on over the folded bytes of text, up to `size` bytes or the first zero
// byte. The fold is written out here rather than asking the C library's toupper: only a-z
// change, whatever locale the process runs in (the Vedev never sets one, so this is the
// "C" locale's answer), and a key's place in the maps cannot move with the locale. Hashes
// live only in memory: agent.db stores paths.
uint64_t FoldedFnv1a(uint64_t hash, const char* text, size_t size) {
  for (size_t i = 0; i < size && text[i] != '\0'; ++i) {
    hash ^= FoldCase(static_cast<unsigned char>(text[i]));
    hash *= kFnvPrime;
  }
  return hash;
}

}  // namespace

Uri::Uri(const char* path, bool persistent)
    : m_hash(Hash(path)), m_path(path != nullptr ? path : ""), m_persistent(persistent) {}

Uri::Uri(const std::string& path, bool persistent)
    : m_hash(FoldedFnv1a(kFnvBasis, path.data(), path.size())),
      m_path(path),
      m_persistent(persistent) {}

uint64_t Uri::Hash(const char* text) {
  return text != nullptr ? FoldedFnv1a(kFnvBasis, text, SIZE_MAX) : kFnvBasis;
}

Uri& Uri::Append(const Uri& other) {
  if (m_path.empty() || m_path.back() != '/') {
    m_path.push_back('/');
  }
  m_path += other.m_path;
  m_hash = FoldedFnv1a(kFnvBasis, m_path.data(), m_path.size());
  m_persistent = m_persistent && other.m_persistent;
  return *this;
}

uint64_t Uri::AppendedHash(const Uri& other) const {
  // The hash ends at a path's first zero byte: past one in this path nothing more counts.
  if (std::memchr(m_path.data(), '\0', m_path.size()) != nullptr) {
    return m_hash;
  }
  uint64_t hash = m_hash;
  if (m_path.empty() || m_path.back() != '/') {
    hash = FoldedFnv1a(hash, "/", 1);
  }
  return FoldedFnv1a(hash, other.m_path.data(), other.m_path.size());
}

bool Uri::IsAppended(const Uri& other, const Uri& joined) const {
  const size_t slash = m_path.empty() || m_path.back() != '/' ? 1 : 0;
  const std::string& path = joined.m_path;
  if (path.size() != m_path.size() + slash + other.m_path.size() ||
      joined.m_hash != AppendedHash(other)) {
    return false;
  }
  // Equal keys: equal hashes and paths equal but for the case of their letters (Compare).
  auto folded = [&path](size_t at, const std::string& part) {
    for (size_t i = 0; i < part.size(); ++i) {
      if (FoldCase(static_cast<unsigned char>(path[at + i])) !=
          FoldCase(static_cast<unsigned char>(part[i]))) {
        return false;
      }
    }
    return true;
  };
  return folded(0, m_path) && (slash == 0 || path[m_path.size()] == '/') &&
         folded(m_path.size() + slash, other.m_path);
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
  // Keys of one hash are nearly always one path in one spelling: a look-up's match.
  if (m_path == other.m_path) {
    return 0;
  }
  return CompareFolded(m_path, other.m_path);
}

}  // namespace Vedev
