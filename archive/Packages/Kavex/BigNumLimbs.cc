/*
 * Does schoolbook arithmetic on bare arrays of 32-bit limbs, lowest limb first, with 64-bit
 * intermediates to carry between limbs. Routines with an output array overwrite it while still
 * reading their operands, so it must not be the array behind an operand; BigNum meets this by
 * passing scratch arrays. MulAddSmall and DivSmall work in place instead, and DivMod falls back on
 * DivSmall for a one-limb divisor. Results are trimmed, so zero comes out as an empty array.
 */
#include "archive/Packages/Kavex/internal/BigNumLimbs.h"

#include <algorithm>
#include <bit>

namespace Quillmar::BigNumLimbs {

void Trim(Limbs* v) {
  while (!v->empty() && v->back() == 0) v->pop_back();
}

int Compare(Span a, Span b) {
  while (a.n > 0 && a.p[a.n - 1] == 0) --a.n;
  while (b.n > 0 && b.p[b.n - 1] == 0) --b.n;
  // With leading zeros skipped, more limbs means a larger number; equal counts are decided by the
  // highest limb that differs.
  if (a.n != b.n) return a.n < b.n ? -1 : 1;
  for (size_t i = a.n; i-- > 0;) {
    if (a.p[i] != b.p[i]) return a.p[i] < b.p[i] ? -1 : 1;
  }
  return 0;
}

void Add(Limbs* out, Span a, Span b) {
  // Makes a the longer operand, so one loop covers both; the extra output limb takes the last
  // carry.
  if (a.n < b.n) std::swap(a, b);
  out->assign(a.n + 1, 0);
  uint64_t carry = 0;
  for (size_t i = 0; i < a.n; ++i) {
    const uint64_t s = uint64_t{a.p[i]} + (i < b.n ? b.p[i] : 0u) + carry;
    (*out)[i] = static_cast<uint32_t>(s);
    carry = s >> 32;
  }
  (*out)[a.n] = static_cast<uint32_t>(carry);
  Trim(out);
}

// Needs a >= b. The borrow is 0 or -1: {0, 1} - {1} gives -1 in the low limb, stored as
// 0xFFFFFFFF, and the borrow clears the upper limb.
void Sub(Limbs* out, Span a, Span b) {
  out->assign(a.n, 0);
  int64_t borrow = 0;
  for (size_t i = 0; i < a.n; ++i) {
    const int64_t d = int64_t{a.p[i]} - (i < b.n ? int64_t{b.p[i]} : 0) + borrow;
    (*out)[i] = static_cast<uint32_t>(d);
    borrow = d < 0 ? -1 : 0;
  }
  Trim(out);
}

void Mul(Limbs* out, Span a, Span b) {
  out->assign(a.n + b.n, 0);
  if (a.n == 0 || b.n == 0) {
    out->clear();
    return;
  }
  uint32_t* r = out->data();
  for (size_t i = 0; i < a.n; ++i) {
    uint64_t carry = 0;
    const uint64_t ai = a.p[i];
    for (size_t j = 0; j < b.n; ++j) {
      // Cannot overflow: (2^32 - 1)^2 plus two further values of at most 2^32 - 1 is exactly 2^64
      // - 1.
      const uint64_t t = ai * b.p[j] + r[i + j] + carry;
      r[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    // A plain store is enough, since no earlier row has reached this limb.
    r[i + b.n] = static_cast<uint32_t>(carry);
  }
  Trim(out);
}

void ShiftLeft(Limbs* out, Span a, size_t bits) {
  const size_t whole = bits / 32;
  const unsigned part = static_cast<unsigned>(bits % 32);
  out->assign(a.n + whole + 1, 0);
  for (size_t i = 0; i < a.n; ++i) {
    // Each limb spreads over two output limbs. For 36 bits (whole 1, part 4), limb 0xF0000001 puts
    // 0x00000010 in limb 1 and 0xF in limb 2.
    const uint64_t v = uint64_t{a.p[i]} << part;
    (*out)[i + whole] |= static_cast<uint32_t>(v);
    (*out)[i + whole + 1] |= static_cast<uint32_t>(v >> 32);
  }
  Trim(out);
}

void ShiftRight(Limbs* out, Span a, size_t bits) {
  const size_t whole = bits / 32;
  const unsigned part = static_cast<unsigned>(bits % 32);
  if (whole >= a.n) {
    out->clear();
    return;
  }
  out->assign(a.n - whole, 0);
  for (size_t i = whole; i < a.n; ++i) {
    // Joins each limb with the one above it, so the bits shifted in from above come along in one
    // 64-bit shift.
    const uint64_t pair = uint64_t{a.p[i]} | (i + 1 < a.n ? uint64_t{a.p[i + 1]} << 32 : 0);
    (*out)[i - whole] = static_cast<uint32_t>(pair >> part);
  }
  Trim(out);
}

void MulAddSmall(Limbs* a, uint32_t factor, uint32_t addend) {
  uint64_t carry = addend;
  for (uint32_t& limb : *a) {
    const uint64_t t = uint64_t{limb} * factor + carry;
    limb = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  // Also how an empty array (zero) gets its first limb from the addend.
  if (carry != 0) a->push_back(static_cast<uint32_t>(carry));
  Trim(a);
}

uint32_t DivSmall(Limbs* a, uint32_t divisor) {
  uint64_t rest = 0;
  for (size_t i = a->size(); i-- > 0;) {
    // `rest` stays below the divisor, so the quotient of this step fits 32 bits. The divisor must
    // not be zero.
    const uint64_t cur = (rest << 32) | (*a)[i];
    (*a)[i] = static_cast<uint32_t>(cur / divisor);
    rest = cur % divisor;
  }
  Trim(a);
  return static_cast<uint32_t>(rest);
}

// Long division of normalised limbs (Knuth, volume 2, algorithm D).
void DivMod(Limbs* quotient, Limbs* remainder, Span u, Span v, Limbs* un, Limbs* vn) {
  while (v.n > 0 && v.p[v.n - 1] == 0) --v.n;
  while (u.n > 0 && u.p[u.n - 1] == 0) --u.n;
  if (Compare(u, v) < 0) {
    if (quotient != nullptr) quotient->clear();
    remainder->assign(u.p, u.p + u.n);
    return;
  }
  // The general path reads the divisor's second-highest limb, so one-limb divisors are handled
  // here.
  if (v.n == 1) {
    Limbs& q = *un;
    q.assign(u.p, u.p + u.n);
    const uint32_t rest = DivSmall(&q, v.p[0]);
    if (quotient != nullptr) quotient->swap(q);
    remainder->assign(1, rest);
    Trim(remainder);
    return;
  }
  const size_t n = v.n;
  const size_t m = u.n;
  // Shifting both numbers left until the divisor's top bit is set keeps each estimated quotient
  // digit at most 2 too large. The quotient is unaffected; the remainder is shifted back at the
  // end.
  const unsigned s = static_cast<unsigned>(std::countl_zero(v.p[n - 1]));
  vn->assign(n, 0);
  for (size_t i = n; i-- > 0;) {
    // The test for s guards against a shift by 32, which is undefined on a 32-bit value.
    const uint64_t below = (s != 0 && i > 0) ? (v.p[i - 1] >> (32 - s)) : 0;
    (*vn)[i] = static_cast<uint32_t>((uint64_t{v.p[i]} << s) | below);
  }
  un->assign(m + 1, 0);
  (*un)[m] = s != 0 ? static_cast<uint32_t>(u.p[m - 1] >> (32 - s)) : 0;
  for (size_t i = m; i-- > 0;) {
    const uint64_t below = (s != 0 && i > 0) ? (u.p[i - 1] >> (32 - s)) : 0;
    (*un)[i] = static_cast<uint32_t>((uint64_t{u.p[i]} << s) | below);
  }
  uint32_t* w = un->data();
  const uint32_t* d = vn->data();
  if (quotient != nullptr) quotient->assign(m - n + 1, 0);
  constexpr uint64_t kBase = uint64_t{1} << 32;
  for (size_t j = m - n + 1; j-- > 0;) {
    const uint64_t top = (uint64_t{w[j + n]} << 32) | w[j + n - 1];
    uint64_t qhat = top / d[n - 1];
    uint64_t rhat = top % d[n - 1];
    // Corrects the estimate using the next limb down. Once rhat reaches the base, the test can no
    // longer hold and the shift would lose bits, hence the break.
    while (qhat >= kBase || qhat * d[n - 2] > ((rhat << 32) | w[j + n - 2])) {
      --qhat;
      rhat += d[n - 1];
      if (rhat >= kBase) break;
    }
    int64_t k = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint64_t p = qhat * d[i];
      const int64_t t = int64_t{w[i + j]} - k - static_cast<int64_t>(p & 0xFFFFFFFFu);
      w[i + j] = static_cast<uint32_t>(t);
      // k joins the high half of the product with the borrow of this subtraction, for the next
      // limb.
      k = static_cast<int64_t>(p >> 32) - (t >> 32);
    }
    const int64_t t = int64_t{w[j + n]} - k;
    w[j + n] = static_cast<uint32_t>(t);
    // A negative top means the digit was still one too large: take one off and add the divisor
    // back once. The final carry cancels the borrow and is dropped.
    if (t < 0) {
      --qhat;
      uint64_t carry = 0;
      for (size_t i = 0; i < n; ++i) {
        const uint64_t sum = uint64_t{w[i + j]} + d[i] + carry;
        w[i + j] = static_cast<uint32_t>(sum);
        carry = sum >> 32;
      }
      w[j + n] = static_cast<uint32_t>(w[j + n] + carry);
    }
    if (quotient != nullptr) (*quotient)[j] = static_cast<uint32_t>(qhat);
  }
  if (quotient != nullptr) Trim(quotient);
  remainder->assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const uint64_t above = (s != 0) ? (uint64_t{w[i + 1]} << (32 - s)) : 0;
    (*remainder)[i] = static_cast<uint32_t>((w[i] >> s) | above);
  }
  Trim(remainder);
}

}  // namespace Quillmar::BigNumLimbs
