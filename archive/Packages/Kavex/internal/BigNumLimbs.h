// The limb-array arithmetic under Quillmar::BigNum: plain functions over spans of 32-bit limbs,
// least significant first, writing into vectors that never alias their inputs. Internal to the
// archive library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Quillmar::BigNumLimbs {

using Limbs = std::vector<uint32_t>;

struct Span {
  const uint32_t* p = nullptr;
  size_t n = 0;
};
inline Span Of(const Limbs& v) {
  return {v.data(), v.size()};
}

void Trim(Limbs* v);
int Compare(Span a, Span b);
void Add(Limbs* out, Span a, Span b);
// a >= b.
void Sub(Limbs* out, Span a, Span b);
void Mul(Limbs* out, Span a, Span b);
// u / v with v non-zero; quotient may be null. `un` and `vn` are scratch.
void DivMod(Limbs* quotient, Limbs* remainder, Span u, Span v, Limbs* un, Limbs* vn);
void ShiftLeft(Limbs* out, Span a, size_t bits);
void ShiftRight(Limbs* out, Span a, size_t bits);
// a = a * factor + addend, in place.
void MulAddSmall(Limbs* a, uint32_t factor, uint32_t addend);
// a = a / divisor in place; answers the remainder.
uint32_t DivSmall(Limbs* a, uint32_t divisor);

}  // namespace Quillmar::BigNumLimbs
