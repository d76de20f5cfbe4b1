/*
 * Computes on unsigned big integers by running the limb routines into a scratch array and then
 * swapping that array into the result. The operands are read to the end before the result changes,
 * so a result may be one of its own operands. Scratch arrays come from the result's own workspace
 * and go back in reverse order as scopes close. Modular exponentiation takes another path: the
 * operands are copied into numbers of a per-thread libcrypto context and the answer is copied
 * back.
 */
#include "archive/Packages/Kavex/BigNum.h"

#include <openssl/bn.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "archive/Packages/Kavex/internal/BigNumLimbs.h"

namespace Quillmar {

namespace L = BigNumLimbs;

// One array of a number's workspace, taken for the lifetime of this object (a stack: the
// innermost taken is the first given back). Past the workspace's depth it holds an array of its
// own.
class BigNumScratch {
 public:
  // The array taken still holds whatever its last user left, so a routine must assign it before
  // reading it.
  explicit BigNumScratch(BigNum* owner) : m_owner(owner) {
    if (m_owner->m_depth < BigNum::kWorkspaceSize) {
      m_limbs = &m_owner->m_workspace[static_cast<size_t>(m_owner->m_depth++)];
    } else {
      m_limbs = &m_own;
      // A null owner tells the destructor that no workspace depth was taken, so none is counted
      // back.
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

// The span points into the number's own array, so it is valid only until that number changes.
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

// Swapping leaves the number's old array in `limbs`. When that is a workspace array, its capacity
// is kept for the next operation.
void BigNum::Assign(std::vector<uint32_t>&& limbs) {
  m_limbs.swap(limbs);
  m_start = 0;
  L::Trim(&m_limbs);
}

// Erases the limbs in front of the start index, which are no longer part of the value.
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
  // A vector must not be assigned from a range of itself, so a self-copy has to leave here.
  if (result == a) return;
  result->m_limbs.assign(a->m_limbs.begin() + static_cast<std::ptrdiff_t>(a->m_start),
                         a->m_limbs.end());
  result->m_start = 0;
}

void BigNum::FromBytes(BigNum* number, const uint8_t* bytes, size_t length) {
  // Rounds up to whole limbs: 5 bytes 01 02 03 04 05 need (5 + 3) / 4 = 2 limbs, 0x04030201 and
  // 0x00000005. The zero fill matters because the loop only ORs bits in.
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
  // Relies on the top limb being non-zero, which trimming ensures. Limbs {0, 5} give 64 - 29 = 35
  // bits.
  return 32 * n - static_cast<size_t>(std::countl_zero(Limb(n - 1)));
}

bool BigNum::ToBytes(const BigNum* number, uint8_t* buffer, size_t n) {
  if (number->ByteLength() > n) return false;
  if (n == 0) return true;
  std::memset(buffer, 0, n);
  // The top limb may reach past n; the length check above has shown that the bytes cut off there
  // are zero. The value 0x0203 with n = 3 gives 03 02 00.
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
  // The limb subtraction needs a >= b, since it drops a borrow out of the top limb.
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
  // Either output can lend its workspace; with neither wanted there is nothing to compute.
  BigNum* owner = quotient != nullptr ? quotient : remainder;
  if (owner == nullptr) return true;
  BigNumScratch q(owner);
  BigNumScratch r(owner);
  BigNumScratch un(owner);
  BigNumScratch vn(owner);
  // The remainder array is passed even when the caller wants no remainder, because the limb
  // routine writes it unconditionally. Both answers are complete before the first Assign, so
  // either output may alias a or d.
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
    // A shift past the end leaves no live limbs; compacting then empties the array and resets the
    // start. Otherwise the top limb is unchanged and needs no trimming: 64 bits off a five-limb
    // value moves the start by 2 and leaves 3 limbs.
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

namespace {

struct ContextFree {
  void operator()(BN_CTX* context) const { BN_CTX_free(context); }
};
// Each thread's libcrypto context, kept from one exponentiation to the next (its scratch numbers
// are made once).
BN_CTX* ThreadContext() {
  // The unique_ptr frees the context when its thread ends.
  thread_local const std::unique_ptr<BN_CTX, ContextFree> context(BN_CTX_new());
  return context.get();
}

// Sets `out` (a number of the context) to the number (little-endian bytes; on a little-endian
// machine the limbs are those bytes); false when libcrypto runs out of memory.
bool ToBn(const BigNum* number, BIGNUM* out) {
  // Covers a failed ContextFrame::Get, so PowMod can pass those pointers on unchecked.
  if (out == nullptr) return false;
  const size_t size = number->LimbCount() * 4;
  if constexpr (std::endian::native == std::endian::little) {
    return BN_lebin2bn(reinterpret_cast<const uint8_t*>(number->Data()), static_cast<int>(size),
                       out) != nullptr;
  } else {
    std::vector<uint8_t> bytes(size);
    BigNum::ToBytes(number, bytes.data(), size);
    return BN_lebin2bn(bytes.data(), static_cast<int>(size), out) != nullptr;
  }
}

// The numbers taken from a context for the lifetime of this object.
class ContextFrame {
 public:
  // libcrypto requires BN_CTX_get to be bracketed by BN_CTX_start and BN_CTX_end. Numbers from Get
  // go back to the context when the frame ends, so their values must be copied out before that.
  explicit ContextFrame(BN_CTX* context) : m_context(context) { BN_CTX_start(m_context); }
  ~ContextFrame() { BN_CTX_end(m_context); }
  ContextFrame(const ContextFrame&) = delete;
  ContextFrame& operator=(const ContextFrame&) = delete;
  BIGNUM* Get() { return BN_CTX_get(m_context); }

 private:
  BN_CTX* m_context;
};

}  // namespace

// libcrypto's modular exponentiation (Montgomery multiplication on whole machine words for an
// odd modulus): a library made for this arithmetic, many times faster than long division on
// 32-bit limbs.
bool BigNum::PowMod(BigNum* result, const BigNum* base, const BigNum* exponent,
                    const BigNum* modulus) {
  if (modulus->IsZero()) return false;
  if (exponent->IsZero()) {
    SetWord(result, 1);
    return true;
  }
  BN_CTX* const context = ThreadContext();
  if (context == nullptr) return false;
  ContextFrame frame(context);
  BIGNUM* const b = frame.Get();
  BIGNUM* const e = frame.Get();
  BIGNUM* const n = frame.Get();
  BIGNUM* const r = frame.Get();
  // Only `r` needs its own null test here. The operands are copies by now, so writing `result`
  // later cannot disturb them.
  if (!ToBn(base, b) || !ToBn(exponent, e) || !ToBn(modulus, n) || r == nullptr ||
      BN_mod_exp(r, b, e, n, context) != 1) {
    return false;
  }
  const int length = BN_num_bytes(r);
  if constexpr (std::endian::native == std::endian::little) {
    // Rounded up to whole limbs: a 5-byte answer takes 2 limbs, and the call below pads it to 8
    // bytes with zeros.
    std::vector<uint32_t> limbs((static_cast<size_t>(length) + 3) / 4);
    if (BN_bn2lebinpad(r, reinterpret_cast<uint8_t*>(limbs.data()),
                       static_cast<int>(limbs.size() * 4)) < 0) {
      return false;
    }
    result->Assign(std::move(limbs));
  } else {
    std::vector<uint8_t> out(static_cast<size_t>(length));
    if (BN_bn2lebinpad(r, out.data(), length) != length) return false;
    FromBytes(result, out.data(), out.size());
  }
  return true;
}

}  // namespace Quillmar
