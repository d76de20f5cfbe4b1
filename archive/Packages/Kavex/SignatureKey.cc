// The key that checks archive signatures when the caller gives none: this build's key (its key
// file, QM_SIGNATURE_KEY_FILE, made into SignatureKeyDefault.h at configure time), replaceable at
// run time through KFileSetDefaultSignatureKey.
#include <iterator>
#include <memory>
#include <mutex>

#include "archive/Packages/Kavex/Signature.h"
#include "archive/Packages/Kavex/SignatureKeyDefault.h"

namespace Quillmar::Kavex {

namespace {

std::mutex g_keyMutex;
std::unique_ptr<SignatureKey> g_key;  // null: the build's key; guarded by g_keyMutex

}  // namespace

void GetDefaultSignatureKey(SignatureKey* out) {
  std::lock_guard<std::mutex> lock(g_keyMutex);
  if (g_key != nullptr) {
    *out = *g_key;
    return;
  }
  out->modulus.assign(std::begin(kDefaultSignatureModulus), std::end(kDefaultSignatureModulus));
  out->exponent.assign(std::begin(kDefaultSignatureExponent), std::end(kDefaultSignatureExponent));
}

}  // namespace Quillmar::Kavex

bool KFileSetDefaultSignatureKey(const uint8_t* modulus, uint32_t modulusLength,
                                 const uint8_t* exponent, uint32_t exponentLength) {
  using namespace Quillmar::Kavex;
  const bool restore =
      modulus == nullptr || modulusLength == 0 || exponent == nullptr || exponentLength == 0;
  if (!restore && modulusLength < kMinimumSignatureKeySize) return false;
  std::lock_guard<std::mutex> lock(g_keyMutex);
  g_key.reset();
  if (restore) return true;
  g_key = std::make_unique<SignatureKey>(
      SignatureKey{{modulus, modulus + modulusLength}, {exponent, exponent + exponentLength}});
  return true;
}
