// Quillmar::BigNum against libcrypto's BN as the reference, over a table of operand sizes.
#include "archive/Packages/Kavex/BigNum.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Quillmar::BigNum;
using Bytes = std::vector<uint8_t>;

using Num = BigNum::Ptr;
// Lets unique_ptr free the reference numbers, also when a failed ASSERT leaves a test early.
struct BnFree {
  void operator()(BIGNUM* n) const { BN_free(n); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// The bytes are little-endian, as in Ref below, so one byte vector gives the same value on both
// sides. An empty vector gives zero.
Num Make(const Bytes& b) {
  Num n(BigNum::New());
  BigNum::FromBytes(n.get(), b.data(), b.size());
  return n;
}
Bn Ref(const Bytes& b) {
  return Bn(BN_lebin2bn(b.data(), static_cast<int>(b.size()), nullptr));
}

// Both numbers as minimal big-endian hex, for readable failures.
std::string Hex(const BigNum* n) {
  // The number goes through its bytes into libcrypto and is printed by the same function as the
  // reference, so equal values give equal text. This also makes each comparison depend on
  // ByteLength and ToBytes.
  Bytes b(n->ByteLength());
  EXPECT_TRUE(BigNum::ToBytes(n, b.data(), b.size()));
  Bn bn = Ref(b);
  char* text = BN_bn2hex(bn.get());
  std::string out = text;
  // BN_bn2hex allocates the text, which has to go back through OPENSSL_free once it is copied.
  OPENSSL_free(text);
  return out;
}
std::string Hex(const BIGNUM* n) {
  char* text = BN_bn2hex(n);
  std::string out = text;
  OPENSSL_free(text);
  return out;
}

Bytes Random(std::mt19937& rng, size_t size, bool topSet = true) {
  Bytes b(size);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  // The last byte is the most significant one. With its top bit set the number has exactly size *
  // 8 bits; without it, leading zero bits can make the number shorter than its byte count.
  if (topSet && size > 0) b[size - 1] |= 0x80;
  return b;
}

// Operand byte sizes: empty, inside one limb, limb edges, and RSA sizes.
const size_t kSizes[] = {0, 1, 3, 4, 5, 8, 9, 31, 32, 33, 64, 128, 255, 256, 257};

TEST(BigNumTest, ArithmeticMatchesReference) {
  // The fixed seed gives the same operands on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  BN_CTX* ctx = BN_CTX_new();
  for (size_t sa : kSizes) {
    for (size_t sb : kSizes) {
      SCOPED_TRACE(std::to_string(sa) + " x " + std::to_string(sb));
      const Bytes a = Random(rng, sa, rng() & 1), b = Random(rng, sb, rng() & 1);
      // r and q serve several operations in turn, so each result must fully replace an earlier one
      // that may have been longer.
      Num x = Make(a), y = Make(b), r(BigNum::New()), q(BigNum::New());
      Bn ra = Ref(a), rb = Ref(b), rr(BN_new()), rq(BN_new());

      BigNum::Add(r.get(), x.get(), y.get());
      BN_add(rr.get(), ra.get(), rb.get());
      EXPECT_EQ(Hex(r.get()), Hex(rr.get())) << "add";

      BigNum::Mul(r.get(), x.get(), y.get());
      BN_mul(rr.get(), ra.get(), rb.get(), ctx);
      EXPECT_EQ(Hex(r.get()), Hex(rr.get())) << "mul";

      // BN_cmp answers -1, 0 or 1, and Compare has to give exactly these values, not just the same
      // sign.
      EXPECT_EQ(BigNum::Compare(x.get(), y.get()), BN_cmp(ra.get(), rb.get())) << "compare";
      // Sub has no negative results: it must answer false when the first operand is smaller, where
      // BN_sub would give a negative number. The difference is compared only when there is one.
      const bool canSub = BN_cmp(ra.get(), rb.get()) >= 0;
      EXPECT_EQ(BigNum::Sub(r.get(), x.get(), y.get()), canSub) << "sub";
      if (canSub) {
        BN_sub(rr.get(), ra.get(), rb.get());
        EXPECT_EQ(Hex(r.get()), Hex(rr.get())) << "sub";
      }

      // A zero divisor, certain for size 0 and possible for a random single byte, must make DivMod
      // answer false; the reference division is then left out.
      EXPECT_EQ(BigNum::DivMod(q.get(), r.get(), x.get(), y.get()), !BN_is_zero(rb.get()));
      if (!BN_is_zero(rb.get())) {
        BN_div(rq.get(), rr.get(), ra.get(), rb.get(), ctx);
        EXPECT_EQ(Hex(q.get()), Hex(rq.get())) << "div";
        EXPECT_EQ(Hex(r.get()), Hex(rr.get())) << "mod";
      }
    }
  }
  BN_CTX_free(ctx);
}

// Divisors whose top limb makes the quotient estimate too large by one or two, and remainders
// that need the add-back step.
TEST(BigNumTest, DivisionEdgeCases) {
  struct Case {
    const char* a;
    const char* d;
  } cases[] = {
      {"FFFFFFFFFFFFFFFFFFFFFFFF", "FFFFFFFF00000001"},
      {"800000000000000000000000000000000000000000000000", "800000000000000000000001"},
      {"7FFFFFFF800000010000000000000000", "800000008000000200000005"},
      {"10000000000000000000000000000", "FFFFFFFFFFFFFFFF"},
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
      {"1", "FFFFFFFFFFFFFFFFFFFFFF"},
  };
  BN_CTX* ctx = BN_CTX_new();
  // The last pair covers a dividend smaller than its divisor: 1 divided by the long number gives
  // quotient 0 and remainder 1.
  for (const Case& c : cases) {
    BIGNUM* ra = nullptr;
    BIGNUM* rd = nullptr;
    // BN_hex2bn allocates the number because the pointer starts as null, so both are freed by hand
    // at the end of the loop.
    BN_hex2bn(&ra, c.a);
    BN_hex2bn(&rd, c.d);
    Bytes a(static_cast<size_t>(BN_num_bytes(ra))), d(static_cast<size_t>(BN_num_bytes(rd)));
    BN_bn2lebinpad(ra, a.data(), static_cast<int>(a.size()));
    BN_bn2lebinpad(rd, d.data(), static_cast<int>(d.size()));
    Num x = Make(a), y = Make(d), q(BigNum::New()), r(BigNum::New());
    Bn rq(BN_new()), rr(BN_new());
    ASSERT_TRUE(BigNum::DivMod(q.get(), r.get(), x.get(), y.get()));
    BN_div(rq.get(), rr.get(), ra, rd, ctx);
    EXPECT_EQ(Hex(q.get()), Hex(rq.get())) << c.a << " / " << c.d;
    EXPECT_EQ(Hex(r.get()), Hex(rr.get())) << c.a << " % " << c.d;
    BN_free(ra);
    BN_free(rd);
  }
  BN_CTX_free(ctx);
}

TEST(BigNumTest, PowModMatchesReference) {
  std::mt19937 rng(11);
  BN_CTX* ctx = BN_CTX_new();
  struct Case {
    // The fields are byte lengths of random operands, not values. 70 against 64 gives a base
    // longer than the modulus, which must be reduced, and a base of length 0 is the number zero.
    size_t base, exponent, modulus;
  } cases[] = {{0, 4, 8},   {8, 0, 8},    {16, 1, 16},   {16, 3, 16},     {32, 4, 32},
               {64, 4, 64}, {70, 40, 64}, {256, 4, 256}, {256, 256, 256}, {1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.base) + "^" + std::to_string(c.exponent) + " mod " +
                 std::to_string(c.modulus));
    Bytes b = Random(rng, c.base), e = Random(rng, c.exponent), m = Random(rng, c.modulus);
    // The lowest byte comes first, so this makes the modulus odd, as an RSA modulus is. Even
    // moduli are not covered here.
    if (!m.empty()) m[0] |= 1;
    // Modulo 1 each remainder is 0, so the expected result of this case is zero.
    if (c.modulus == 1) m = {1};
    Num x = Make(b), y = Make(e), n = Make(m), r(BigNum::New());
    Bn rb = Ref(b), re = Ref(e), rm = Ref(m), rr(BN_new());
    ASSERT_TRUE(BigNum::PowMod(r.get(), x.get(), y.get(), n.get()));
    if (c.exponent == 0) {
      EXPECT_TRUE(r->IsOne());  // exponent 0 gives 1, whatever the modulus
    } else {
      BN_mod_exp(rr.get(), rb.get(), re.get(), rm.get(), ctx);
      EXPECT_EQ(Hex(r.get()), Hex(rr.get()));
    }
    // The result may be one of the operands.
    ASSERT_TRUE(BigNum::PowMod(x.get(), x.get(), y.get(), n.get()));
    // r was already compared with the expected value, so it can stand as the reference for the
    // call that overwrote its own base.
    EXPECT_EQ(BigNum::Compare(x.get(), r.get()), 0);
  }
  Num zero(BigNum::New()), one(BigNum::New()), r(BigNum::New());
  BigNum::SetWord(one.get(), 1);
  EXPECT_FALSE(BigNum::PowMod(r.get(), one.get(), one.get(), zero.get()));
  // The remainder pointer is null here, and the zero divisor must still be refused.
  EXPECT_FALSE(BigNum::DivMod(r.get(), nullptr, one.get(), zero.get()));
  BN_CTX_free(ctx);
}

TEST(BigNumTest, ShiftsMatchReference) {
  std::mt19937 rng(3);
  for (size_t size : {0, 1, 4, 13, 64}) {
    // The shifts lie around the 32-bit limb edges, where whole limbs and single bits move
    // together. 600 exceeds the 512 bits of the longest operand, so shifting right by it must
    // leave zero.
    for (size_t bits : {0, 1, 7, 31, 32, 33, 64, 100, 600}) {
      const Bytes a = Random(rng, size);
      Num x = Make(a), r(BigNum::New());
      Bn ra = Ref(a), rr(BN_new());
      BigNum::ShiftLeft(r.get(), x.get(), bits);
      BN_lshift(rr.get(), ra.get(), static_cast<int>(bits));
      EXPECT_EQ(Hex(r.get()), Hex(rr.get())) << size << " << " << bits;
      BigNum::ShiftRight(r.get(), x.get(), bits);
      BN_rshift(rr.get(), ra.get(), static_cast<int>(bits));
      EXPECT_EQ(Hex(r.get()), Hex(rr.get())) << size << " >> " << bits;
      // In place (whole limbs move only the start index).
      BigNum::ShiftRight(x.get(), x.get(), bits);
      EXPECT_EQ(Hex(x.get()), Hex(rr.get())) << size << " >>= " << bits;
      // Doubling the shifted number shows that later arithmetic starts at the moved index and not
      // at the limbs shifted out.
      BigNum::Add(x.get(), x.get(), x.get());
      BN_add(rr.get(), rr.get(), rr.get());
      EXPECT_EQ(Hex(x.get()), Hex(rr.get())) << "after an in-place shift";
    }
  }
}

TEST(BigNumTest, BytesAndDecimalText) {
  // Four bytes make a limb, lowest first. The two zero bytes at the end are leading zeros of the
  // number and must not count as further digits.
  Num n = Make({0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00});
  EXPECT_EQ(n->LimbCount(), 2u);
  EXPECT_EQ(n->Limb(0), 0x04030201u);
  EXPECT_EQ(n->Limb(1), 0x05u);
  uint8_t out[8];
  ASSERT_TRUE(BigNum::ToBytes(n.get(), out, sizeof out));
  // The five significant bytes are padded with zeros to the size of the buffer; a buffer of 4
  // cannot hold them and is refused.
  EXPECT_EQ(Bytes(out, out + 8), (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
  EXPECT_FALSE(BigNum::ToBytes(n.get(), out, 4));

  std::mt19937 rng(5);
  for (size_t size : {0, 1, 4, 5, 17, 256}) {
    const Bytes a = Random(rng, size);
    Num x = Make(a);
    Bn ra = Ref(a);
    char* want = BN_bn2dec(ra.get());
    EXPECT_STREQ(BigNum::ToDecimal(x.get()), want);
    Num back(BigNum::New());
    ASSERT_TRUE(BigNum::FromDecimal(back.get(), want));
    EXPECT_EQ(BigNum::Compare(back.get(), x.get()), 0);
    OPENSSL_free(want);
  }
  // Only digits are accepted: no sign and no leading space. "12a" begins with good digits, so a
  // parser that stored them as it went would change n, which the last check of this test would
  // show.
  for (const char* bad : {"", "12a", "-1", " 1"}) {
    EXPECT_FALSE(BigNum::FromDecimal(n.get(), bad)) << bad;
  }
  EXPECT_FALSE(BigNum::FromDecimal(n.get(), nullptr));
  EXPECT_EQ(n->Limb(1), 0x05u);  // untouched
}

TEST(BigNumTest, LengthPrefixedForm) {
  // 300 bytes: length 300 = 1 x 255 + 45.
  std::mt19937 rng(9);
  const Bytes a = Random(rng, 300);
  Num x = Make(a);
  Bytes form(400);
  // The 303 bytes are two length digits, the end byte 0xFF and 300 bytes of value. Length digits
  // are in base 255 with the highest first, so they stay below 0xFF and cannot be taken for the
  // end.
  ASSERT_EQ(BigNum::ToLengthPrefixed(x.get(), form.data(), form.size()), 303u);
  EXPECT_EQ(form[0], 1);
  EXPECT_EQ(form[1], 45);
  EXPECT_EQ(form[2], 0xFF);
  EXPECT_EQ(0, std::memcmp(form.data() + 3, a.data(), a.size()));
  Num back(BigNum::New());
  EXPECT_EQ(BigNum::FromLengthPrefixed(back.get(), form.data(), 303), 303u);
  EXPECT_EQ(BigNum::Compare(back.get(), x.get()), 0);
  EXPECT_EQ(BigNum::ToLengthPrefixed(x.get(), form.data(), 10), 303u);  // size only

  // A consumed count of 0 means the form was refused. Five digits of 0xFE stand for 255^5 - 1,
  // about 1.08 * 10^12, which is more than 32 bits can hold.
  struct Case {
    Bytes in;
    size_t consumed;
    uint32_t value;
  } cases[] = {
      {{0xFF}, 1, 0},                                // zero: no digits
      {{0x02, 0xFF, 0x34, 0x12}, 4, 0x1234},         // two bytes
      {{0x05, 0xFF, 0x07}, 3, 7},                    // length capped at what remains
      {{0x02, 0x34}, 0, 0},                          // no end byte
      {{0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFF}, 0, 0},  // length past 32 bits
  };
  for (const Case& c : cases) {
    Num r(BigNum::New());
    EXPECT_EQ(BigNum::FromLengthPrefixed(r.get(), c.in.data(), c.in.size()), c.consumed);
    // Zero is tested first, so that a number without digits is not asked for its limb 0.
    const uint32_t v = r->IsZero() ? 0 : r->Limb(0);
    EXPECT_EQ(v, c.value);
  }
}

TEST(BigNumTest, PrimeSearchAndTests) {
  Num n(BigNum::New()), p(BigNum::New());
  // The search includes its start: 7919 is prime and is returned itself, while 7920 moves on to
  // 7927. Starts below 2 give 2.
  struct Case {
    uint32_t from, prime;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 5}, {90, 97}, {7919, 7919}, {7920, 7927}};
  for (const Case& c : cases) {
    BigNum::SetWord(n.get(), c.from);
    BigNum::NextProbablePrime(p.get(), n.get());
    ASSERT_EQ(p->LimbCount(), 1u) << c.from;
    EXPECT_EQ(p->Limb(0), c.prime) << c.from;
  }
  // Carmichael numbers and a strong pseudoprime to base 2 are composite.
  for (uint32_t composite : {561u, 1105u, 2047u, 3215031751u}) {
    // 561 = 3 * 11 * 17 passes the plain Fermat test for each base that shares no factor with it.
    // 2047 = 23 * 89 passes the strong test to base 2, and 3215031751 passes it to 2, 3, 5 and 7,
    // so testing those bases alone would not be enough.
    BigNum::SetWord(n.get(), composite);
    EXPECT_FALSE(BigNum::IsProbablePrime(n.get())) << composite;
  }
  std::mt19937 rng(13);
  BN_CTX* ctx = BN_CTX_new();
  const Bytes start = Random(rng, 64);
  Num from = Make(start);
  BigNum::NextProbablePrime(p.get(), from.get());
  Bytes found(p->ByteLength());
  BigNum::ToBytes(p.get(), found.data(), found.size());
  Bn rp = Ref(found), rs = Ref(start);
  // BN_check_prime answers 1 for a prime, 0 for a composite and -1 for an error, so the exact
  // value is compared. The next check only shows that the result is not below the start, not that
  // no prime in between was skipped.
  EXPECT_EQ(BN_check_prime(rp.get(), ctx, nullptr), 1);
  EXPECT_GE(BN_cmp(rp.get(), rs.get()), 0);
  BN_CTX_free(ctx);

  EXPECT_TRUE(Make({})->IsZero());
  EXPECT_TRUE(Make({})->IsEven());
  // Leading zero bytes must not hide the value 1.
  EXPECT_TRUE(Make({1, 0, 0})->IsOne());
  EXPECT_FALSE(Make({3})->IsEven());
}

}  // namespace
