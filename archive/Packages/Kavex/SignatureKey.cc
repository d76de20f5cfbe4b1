// The key that checks archive signatures when the caller gives none: this build's key (its key
// file, QM_SIGNATURE_KEY_FILE, made into SignatureKeyDefault.h at configure time), replaceable at
// run time through KFileSetDefaultSignatureKey.
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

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

namespace {

// The bytes of the hexadecimal digits after "<name> " on a line of `text`; false without such a
// line or with a malformed one.
bool KeyLine(const std::string& text, const std::string& name, std::vector<uint8_t>* bytes) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(name + " ", 0) != 0) continue;
    const std::string digits = line.substr(name.size() + 1);
    if (digits.empty() || digits.size() % 2 != 0 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      return false;
    }
    bytes->clear();
    for (size_t at = 0; at < digits.size(); at += 2) {
      bytes->push_back(static_cast<uint8_t>(std::stoi(digits.substr(at, 2), nullptr, 16)));
    }
    return true;
  }
  return false;
}

}  // namespace

bool ParseSignatureKeyText(const std::string& text, SignatureKey* key,
                           std::vector<uint8_t>* privateExponent) {
  SignatureKey read;
  if (!KeyLine(text, "modulus", &read.modulus) || !KeyLine(text, "exponent", &read.exponent) ||
      read.modulus.size() < kMinimumSignatureKeySize) {
    return false;
  }
  std::vector<uint8_t> secret;
  if (privateExponent != nullptr && !KeyLine(text, "private", &secret)) return false;
  *key = std::move(read);
  if (privateExponent != nullptr) *privateExponent = std::move(secret);
  return true;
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
