// One 2048-bit modular exponentiation through our numbers, with a full-size (private) exponent
// and with the public exponent 65537 of a signature check.
//
// Ours hands the operation to libcrypto's BN_mod_exp, so the libcrypto row beside it is no
// reference to beat: it is a check that our conversions around the call cost little, and Ours
// fails when its result differs from libcrypto's. No ratio is read from the pair.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <random>
#include <vector>

#include "archive/Packages/Kavex/BigNum.h"

namespace {

using Quillmar::BigNum;

struct Operands {
  std::vector<uint8_t> base, exponent, modulus;
};

Operands Make(bool publicExponent) {
  std::mt19937 rng(42);
  Operands o{std::vector<uint8_t>(256), std::vector<uint8_t>(256), std::vector<uint8_t>(256)};
  for (auto* v : {&o.base, &o.exponent, &o.modulus}) {
    for (auto& b : *v) b = static_cast<uint8_t>(rng());
  }
  o.modulus[255] |= 0x80;
  o.modulus[0] |= 1;
  o.base[255] &= 0x7F;
  if (publicExponent) o.exponent = {0x01, 0x00, 0x01, 0x00};
  return o;
}

// libcrypto's result for the operands, little-endian and `size` bytes long.
std::vector<uint8_t> LibcryptoPowMod(const Operands& o, size_t size) {
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* b = BN_lebin2bn(o.base.data(), static_cast<int>(o.base.size()), nullptr);
  BIGNUM* e = BN_lebin2bn(o.exponent.data(), static_cast<int>(o.exponent.size()), nullptr);
  BIGNUM* n = BN_lebin2bn(o.modulus.data(), static_cast<int>(o.modulus.size()), nullptr);
  BIGNUM* r = BN_new();
  std::vector<uint8_t> bytes(size);
  if (BN_mod_exp(r, b, e, n, ctx) != 1 ||
      BN_bn2lebinpad(r, bytes.data(), static_cast<int>(size)) < 0) {
    bytes.clear();
  }
  for (BIGNUM* x : {b, e, n, r}) BN_free(x);
  BN_CTX_free(ctx);
  return bytes;
}

void Ours(benchmark::State& state) {
  const Operands o = Make(state.range(0) != 0);
  BigNum::Ptr b = BigNum::New(), e = BigNum::New(), n = BigNum::New(), r = BigNum::New();
  BigNum::FromBytes(b.get(), o.base.data(), o.base.size());
  BigNum::FromBytes(e.get(), o.exponent.data(), o.exponent.size());
  BigNum::FromBytes(n.get(), o.modulus.data(), o.modulus.size());
  for (auto _ : state) {
    BigNum::PowMod(r.get(), b.get(), e.get(), n.get());
    benchmark::DoNotOptimize(r->Data());
  }
  std::vector<uint8_t> ours(o.modulus.size());
  BigNum::ToBytes(r.get(), ours.data(), ours.size());
  if (ours != LibcryptoPowMod(o, o.modulus.size()))
    state.SkipWithError("our result differs from libcrypto's");
}

// The same call made on libcrypto's numbers directly: a check of our overhead, not a reference.
void LibcryptoSameCall(benchmark::State& state) {
  const Operands o = Make(state.range(0) != 0);
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* b = BN_lebin2bn(o.base.data(), static_cast<int>(o.base.size()), nullptr);
  BIGNUM* e = BN_lebin2bn(o.exponent.data(), static_cast<int>(o.exponent.size()), nullptr);
  BIGNUM* n = BN_lebin2bn(o.modulus.data(), static_cast<int>(o.modulus.size()), nullptr);
  BIGNUM* r = BN_new();
  for (auto _ : state) {
    BN_mod_exp(r, b, e, n, ctx);
    benchmark::DoNotOptimize(r);
  }
  for (BIGNUM* x : {b, e, n, r}) BN_free(x);
  BN_CTX_free(ctx);
}

// Argument: 0 a 2048-bit exponent, 1 the exponent 65537.
BENCHMARK(Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(LibcryptoSameCall)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
