// Arbitrary-precision unsigned integers for the archive signature check.
//
// A number is a growable array of 32-bit limbs, least significant first, read from a start
// index to the end (a right shift by whole limbs only moves the start); leading zero limbs are
// trimmed after every operation, so zero has no limbs. Each number also owns a workspace of 16
// scratch limb arrays that the operations writing into it use as a stack (so they allocate only
// while their scratch arrays first grow), and the text buffer of its last decimal output. The
// modular exponentiation is libcrypto's.
//
// Numbers are made with New, which answers their owner (freed with Free). The operations are
// static, take the result first and let it alias any operand. A number belongs to one thread at a
// time; operations that only read a number may run on several threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Quillmar {

class BigNum {
 public:
  static constexpr int kWorkspaceSize = 16;

  struct Deleter {
    void operator()(BigNum* number) const { Free(number); }
  };
  using Ptr = std::unique_ptr<BigNum, Deleter>;

  // Zero; null when the heap refuses. Free ignores null.
  static Ptr New();
  static void Free(BigNum* number);

  BigNum(const BigNum&) = delete;
  BigNum& operator=(const BigNum&) = delete;

  static void SetWord(BigNum* number, uint32_t value);
  static void Copy(BigNum* result, const BigNum* a);

  // Little-endian bytes: byte i goes into bits 8 x (i mod 4) of limb i / 4.
  static void FromBytes(BigNum* number, const uint8_t* bytes, size_t length);
  // Little-endian into exactly n bytes, zero-filled above the number. False (buffer untouched)
  // when the number needs more than n bytes.
  static bool ToBytes(const BigNum* number, uint8_t* buffer, size_t n);
  // The bytes a number needs (0 for zero).
  size_t ByteLength() const;
  size_t BitLength() const;

  static void Add(BigNum* result, const BigNum* a, const BigNum* b);
  // a - b; false (result untouched) when b > a.
  static bool Sub(BigNum* result, const BigNum* a, const BigNum* b);
  static void Mul(BigNum* result, const BigNum* a, const BigNum* b);
  static void Square(BigNum* result, const BigNum* a);
  // quotient and remainder of a / d (either output may be null; they must differ); false
  // (outputs untouched) when d is zero.
  static bool DivMod(BigNum* quotient, BigNum* remainder, const BigNum* a, const BigNum* d);
  static bool Mod(BigNum* result, const BigNum* a, const BigNum* modulus);
  static void ShiftLeft(BigNum* result, const BigNum* a, size_t bits);
  static void ShiftRight(BigNum* result, const BigNum* a, size_t bits);
  // -1, 0 or 1.
  static int Compare(const BigNum* a, const BigNum* b);

  // base ^ exponent mod modulus, by libcrypto's BN_mod_exp; exponent 0 gives 1. False (result
  // untouched) when the modulus is zero or libcrypto runs out of memory.
  static bool PowMod(BigNum* result, const BigNum* base, const BigNum* exponent,
                     const BigNum* modulus);

  // Decimal digits only (at least one); false (number untouched) otherwise.
  static bool FromDecimal(BigNum* number, const char* text);
  // The decimal text, kept in the number's text buffer until its next output or Free; null when
  // the heap refuses.
  static const char* ToDecimal(BigNum* number);

  // The length-prefixed byte form: the byte length as base-255 digits, most significant first,
  // then a byte 0xFF, then that many little-endian bytes. Reading caps the length at the bytes
  // remaining; answers the bytes consumed, or 0 (number untouched) without a 0xFF end or when
  // the length does not fit 32 bits.
  static size_t FromLengthPrefixed(BigNum* number, const uint8_t* bytes, size_t length);
  // Answers the size of the form; writes it only when it fits `capacity`.
  static size_t ToLengthPrefixed(const BigNum* number, uint8_t* buffer, size_t capacity);

  bool IsZero() const { return LimbCount() == 0; }
  bool IsOne() const { return LimbCount() == 1 && Limb(0) == 1; }
  bool IsEven() const { return IsZero() || (Limb(0) & 1u) == 0; }

  // Probable prime (trial division, then Miller-Rabin with the first twelve prime bases).
  static bool IsProbablePrime(const BigNum* number);
  // The smallest probable prime >= from.
  static void NextProbablePrime(BigNum* result, const BigNum* from);

  size_t LimbCount() const { return m_limbs.size() - m_start; }
  uint32_t Limb(size_t index) const { return m_limbs[m_start + index]; }
  const uint32_t* Data() const { return m_limbs.data() + m_start; }

 private:
  friend class BigNumScratch;
  BigNum() = default;
  // Takes over `limbs` as the value (trimmed), start index 0.
  void Assign(std::vector<uint32_t>&& limbs);
  // The value as a limb array of its own (start index folded in).
  void Compact();

  std::vector<uint32_t> m_limbs;
  size_t m_start = 0;
  std::array<std::vector<uint32_t>, kWorkspaceSize> m_workspace;
  int m_depth = 0;
  std::unique_ptr<char[]> m_text;
};

}  // namespace Quillmar
