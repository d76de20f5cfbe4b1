// Quillmar::BigNum: decimal text, the length-prefixed byte form and the probable-prime search.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "archive/Packages/Kavex/BigNum.h"
#include "archive/Packages/Kavex/internal/BigNumLimbs.h"

namespace Quillmar {

namespace L = BigNumLimbs;

bool BigNum::FromDecimal(BigNum* number, const char* text) {
  if (text == nullptr || *text == '\0') return false;
  // Built up apart from `number`, so a bad character halfway leaves the number as it was. For "12"
  // the value goes from empty to 1, then to 1 * 10 + 2.
  L::Limbs value;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    L::MulAddSmall(&value, 10, static_cast<uint32_t>(*c - '0'));
  }
  number->Assign(std::move(value));
  return true;
}

const char* BigNum::ToDecimal(BigNum* number) {
  // Divides a copy down to zero, so the number keeps its value.
  L::Limbs rest(number->Data(), number->Data() + number->LimbCount());
  std::string reversed;
  do {
    uint32_t chunk = L::DivSmall(&rest, 1000000000u);
    // Lower chunks are padded to nine digits while higher ones remain; the topmost stops at its
    // last non-zero digit, and i == 0 gives zero its single "0". 1000000005 splits into chunks 5
    // and 1, written in reverse as 500000000 and 1.
    for (int i = 0; i < 9 && (chunk != 0 || !rest.empty() || i == 0); ++i) {
      reversed.push_back(static_cast<char>('0' + chunk % 10));
      chunk /= 10;
    }
  } while (!rest.empty());
  std::unique_ptr<char[]> text(new (std::nothrow) char[reversed.size() + 1]);
  if (!text) return nullptr;
  for (size_t i = 0; i < reversed.size(); ++i) text[i] = reversed[reversed.size() - 1 - i];
  text[reversed.size()] = '\0';
  number->m_text = std::move(text);
  return number->m_text.get();
}

size_t BigNum::FromLengthPrefixed(BigNum* number, const uint8_t* bytes, size_t length) {
  uint64_t count = 0;
  size_t at = 0;
  for (;; ++at) {
    if (at >= length) return 0;
    if (bytes[at] == 0xFF) break;
    // The digits are 0 to 254, which leaves 0xFF free as the end mark. Bytes 01 2D FF mean 1 * 255
    // + 45 = 300. Checking the limit after each digit keeps the 64-bit count from overflowing.
    count = count * 255 + bytes[at];
    if (count > 0xFFFFFFFFu) return 0;
  }
  ++at;
  const size_t take = static_cast<size_t>(std::min<uint64_t>(count, length - at));
  FromBytes(number, bytes + at, take);
  return at + take;
}

size_t BigNum::ToLengthPrefixed(const BigNum* number, uint8_t* buffer, size_t capacity) {
  const size_t count = number->ByteLength();
  uint8_t digits[8];
  size_t digitCount = 0;
  // Yields the lowest digit first, so the digits are reversed on output. Zero has no digits and
  // its form is the single byte 0xFF.
  for (size_t rest = count; rest != 0; rest /= 255) {
    digits[digitCount++] = static_cast<uint8_t>(rest % 255);
  }
  const size_t total = digitCount + 1 + count;
  if (total > capacity) return total;
  for (size_t i = 0; i < digitCount; ++i) buffer[i] = digits[digitCount - 1 - i];
  buffer[digitCount] = 0xFF;
  ToBytes(number, buffer + digitCount + 1, count);
  return total;
}

namespace {

constexpr uint32_t kSmallPrimes[] = {2,  3,  5,  7,  11, 13, 17, 19, 23, 29, 31, 37, 41,
                                     43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97};
constexpr int kWitnessCount = 12;

struct Owned {
  BigNum::Ptr n = BigNum::New();
  BigNum* operator->() const { return n.get(); }
  operator BigNum*() const { return n.get(); }
};

}  // namespace

bool BigNum::IsProbablePrime(const BigNum* number) {
  // The table's own primes must be accepted before the trial division, which would reject them as
  // multiples of themselves.
  if (number->LimbCount() <= 1) {
    const uint32_t v = number->IsZero() ? 0 : number->Limb(0);
    if (v < 2) return false;
    for (uint32_t p : kSmallPrimes) {
      if (v == p) return true;
    }
  }
  for (uint32_t p : kSmallPrimes) {
    // DivSmall overwrites its array, hence a fresh copy for each prime.
    L::Limbs copy(number->Data(), number->Data() + number->LimbCount());
    if (L::DivSmall(&copy, p) == 0) return false;
  }
  // number - 1 = d x 2^s with d odd.
  Owned one, minusOne, d, x, witness;
  if (!one.n || !minusOne.n || !d.n || !x.n || !witness.n) return false;
  SetWord(one, 1);
  Sub(minusOne, number, one);
  size_t s = 0;
  Copy(d, minusOne);
  // Ends because trial division has left an odd number above 97, so minusOne is not zero; zero
  // counts as even and would loop forever. For 101, 100 becomes d = 25 and s = 2.
  while (d->IsEven()) {
    ShiftRight(d, d, 1);
    ++s;
  }
  for (int w = 0; w < kWitnessCount; ++w) {
    SetWord(witness, kSmallPrimes[w]);
    PowMod(x, witness, d, number);
    if (x->IsOne() || Compare(x, minusOne) == 0) continue;
    bool composite = true;
    // Squares up to s - 1 times, looking for number - 1. For 101 and base 2, 2^25 mod 101 is 10,
    // and one squaring gives 100, so this base passes.
    for (size_t r = 1; r < s && composite; ++r) {
      Square(x, x);
      Mod(x, x, number);
      if (Compare(x, minusOne) == 0) composite = false;
    }
    if (composite) return false;
  }
  return true;
}

void BigNum::NextProbablePrime(BigNum* result, const BigNum* from) {
  Owned candidate, step;
  if (!candidate.n || !step.n) return;
  // Works on a copy, so `result` may be the same number as `from`.
  Copy(candidate, from);
  if (candidate->LimbCount() == 0 || (candidate->LimbCount() == 1 && candidate->Limb(0) <= 2)) {
    SetWord(result, 2);
    return;
  }
  SetWord(step, 1);
  // Starting odd and stepping by 2 skips the even numbers: from 14 the candidates are 15, then 17.
  if (candidate->IsEven()) Add(candidate, candidate, step);
  SetWord(step, 2);
  while (!IsProbablePrime(candidate)) Add(candidate, candidate, step);
  Copy(result, candidate);
}

}  // namespace Quillmar
