#include "archive/Packages/Kavex/BigNum.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "archive/Packages/Kavex/BigNumLimbs.h"

namespace Quillmar {

namespace L = BigNumLimbs;

// One array of a number's workspace, taken for the lifetime of this object (a stack: the
// innermost taken is the first given back). Past the workspace's depth it holds an array of its
// own.
class BigNumScratch {
 public:
  explicit BigNumScratch(BigNum* owner) : m_owner(owner) {
    if (m_owner->m_depth < BigNum::kWorkspaceSize) {
      m_limbs = &m_owner->m_workspace[static_cast<size_t>(m_owner->m_depth++)];
    } else {
      m_limbs = &m_own;
      m_owner = nullptr;
    }
  }
  ~BigNumScratch() {
    if (m_owner != nullptr) --m_owner->m_depth;
  }
  BigNumScratch(const BigNumScratch&) = delete;
  BigNumScratch& operator=(const BigNumScratch&) = delete;

  L::Limbs& operator*() { return *m_limbs; }
  L::Limbs* operator->() { return m_limbs; }
  L::Limbs* get() { return m_limbs; }

 private:
  BigNum* m_owner;
  L::Limbs* m_limbs;
  L::Limbs m_own;
};

namespace {

L::Span Of(const BigNum* n) {
  return {n->Data(), n->LimbCount()};
}

}  // namespace

BigNum::Ptr BigNum::New() {
  return Ptr(new (std::nothrow) BigNum());
}

void BigNum::Free(BigNum* number) {
  delete number;
}

void BigNum::Assign(std::vector<uint32_t>&& limbs) {
  m_limbs.swap(limbs);
  m_start = 0;
  L::Trim(&m_limbs);
}

void BigNum::Compact() {
  if (m_start == 0) return;
  m_limbs.erase(m_limbs.begin(), m_limbs.begin() + static_cast<std::ptrdiff_t>(m_start));
  m_start = 0;
}

void BigNum::SetWord(BigNum* number, uint32_t value) {
  number->m_limbs.assign(1, value);
  number->m_start = 0;
  L::Trim(&number->m_limbs);
}

void BigNum::Copy(BigNum* result, const BigNum* a) {
  if (result == a) return;
  result->m_limbs.assign(a->m_limbs.begin() + static_cast<std::ptrdiff_t>(a->m_start),
                         a->m_limbs.end());
  result->m_start = 0;
}

void BigNum::FromBytes(BigNum* number, const uint8_t* bytes, size_t length) {
  number->m_limbs.assign((length + 3) / 4, 0);
  number->m_start = 0;
  for (size_t i = 0; i < length; ++i) {
    number->m_limbs[i / 4] |= uint32_t{bytes[i]} << (8 * (i % 4));
  }
  L::Trim(&number->m_limbs);
}

size_t BigNum::ByteLength() const {
  return (BitLength() + 7) / 8;
}

size_t BigNum::BitLength() const {
  const size_t n = LimbCount();
  if (n == 0) return 0;
  return 32 * n - static_cast<size_t>(std::countl_zero(Limb(n - 1)));
}

bool BigNum::ToBytes(const BigNum* number, uint8_t* buffer, size_t n) {
  if (number->ByteLength() > n) return false;
  if (n == 0) return true;
  std::memset(buffer, 0, n);
  for (size_t i = 0; i < number->LimbCount() * 4 && i < n; ++i) {
    buffer[i] = static_cast<uint8_t>(number->Limb(i / 4) >> (8 * (i % 4)));
  }
  return true;
}

void BigNum::Add(BigNum* result, const BigNum* a, const BigNum* b) {
  BigNumScratch out(result);
  L::Add(out.get(), Of(a), Of(b));
  result->Assign(std::move(*out));
}

bool BigNum::Sub(BigNum* result, const BigNum* a, const BigNum* b) {
  if (Compare(a, b) < 0) return false;
  BigNumScratch out(result);
  L::Sub(out.get(), Of(a), Of(b));
  result->Assign(std::move(*out));
  return true;
}

void BigNum::Mul(BigNum* result, const BigNum* a, const BigNum* b) {
  BigNumScratch out(result);
  L::Mul(out.get(), Of(a), Of(b));
  result->Assign(std::move(*out));
}

void BigNum::Square(BigNum* result, const BigNum* a) {
  Mul(result, a, a);
}

bool BigNum::DivMod(BigNum* quotient, BigNum* remainder, const BigNum* a, const BigNum* d) {
  if (d->IsZero() || (quotient != nullptr && quotient == remainder)) return false;
  BigNum* owner = quotient != nullptr ? quotient : remainder;
  if (owner == nullptr) return true;
  BigNumScratch q(owner);
  BigNumScratch r(owner);
  BigNumScratch un(owner);
  BigNumScratch vn(owner);
  L::DivMod(quotient != nullptr ? q.get() : nullptr, r.get(), Of(a), Of(d), un.get(), vn.get());
  if (quotient != nullptr) quotient->Assign(std::move(*q));
  if (remainder != nullptr) remainder->Assign(std::move(*r));
  return true;
}

bool BigNum::Mod(BigNum* result, const BigNum* a, const BigNum* modulus) {
  return DivMod(nullptr, result, a, modulus);
}

void BigNum::ShiftLeft(BigNum* result, const BigNum* a, size_t bits) {
  BigNumScratch out(result);
  L::ShiftLeft(out.get(), Of(a), bits);
  result->Assign(std::move(*out));
}

void BigNum::ShiftRight(BigNum* result, const BigNum* a, size_t bits) {
  if (result == a && bits % 32 == 0) {
    // Whole limbs: move the start index.
    result->m_start = std::min(result->m_limbs.size(), result->m_start + bits / 32);
    if (result->LimbCount() == 0) result->Compact();
    return;
  }
  BigNumScratch out(result);
  L::ShiftRight(out.get(), Of(a), bits);
  result->Assign(std::move(*out));
}

int BigNum::Compare(const BigNum* a, const BigNum* b) {
  return L::Compare(Of(a), Of(b));
}

bool BigNum::PowMod(BigNum* result, const BigNum* base, const BigNum* exponent,
                    const BigNum* modulus) {
  if (modulus->IsZero()) return false;
  if (exponent->IsZero()) {
    SetWord(result, 1);
    return true;
  }
  BigNumScratch powers[3] = {BigNumScratch(result), BigNumScratch(result), BigNumScratch(result)};
  BigNumScratch acc(result);
  BigNumScratch product(result);
  BigNumScratch un(result);
  BigNumScratch vn(result);
  const L::Span n = Of(modulus);
  auto reduce = [&](L::Limbs* out) {
    L::DivMod(nullptr, out, L::Of(*product), n, un.get(), vn.get());
  };
  // b, b^2 and b^3 mod N.
  L::DivMod(nullptr, powers[0].get(), Of(base), n, un.get(), vn.get());
  L::Mul(product.get(), L::Of(*powers[0]), L::Of(*powers[0]));
  reduce(powers[1].get());
  L::Mul(product.get(), L::Of(*powers[1]), L::Of(*powers[0]));
  reduce(powers[2].get());

  acc->assign(1, 1);
  const size_t limbs = exponent->LimbCount();
  bool leading = true;
  for (size_t i = limbs; i-- > 0;) {
    const uint32_t word = exponent->Limb(i);
    for (int shift = 30; shift >= 0; shift -= 2) {
      const uint32_t pair = (word >> shift) & 3u;
      if (leading && pair == 0) continue;
      leading = false;
      for (int k = 0; k < 2; ++k) {
        L::Mul(product.get(), L::Of(*acc), L::Of(*acc));
        reduce(acc.get());
      }
      if (pair != 0) {
        L::Mul(product.get(), L::Of(*acc), L::Of(*powers[pair - 1]));
        reduce(acc.get());
      }
    }
  }
  result->Assign(std::move(*acc));
  return true;
}

}  // namespace Quillmar
