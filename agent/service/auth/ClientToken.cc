#include "agent/service/auth/ClientToken.h"

#include <openssl/crypto.h>

#include <cstring>

#include "agent/service/util/Util.h"
#include "platform/SecureRandom.h"

namespace Vedev {

bool IsEmptyToken(const ClientToken& token) {
  static const ClientToken kEmpty;
  return CRYPTO_memcmp(token.bytes, kEmpty.bytes, sizeof token.bytes) == 0;
}

bool EqualTokens(const ClientToken& a, const ClientToken& b) {
  return CRYPTO_memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

bool NewClientToken(ClientToken& token) {
  if (Quillmar::Platform::GetSecureRandom().Fill(token.bytes, sizeof token.bytes) &&
      !IsEmptyToken(token)) {
    return true;
  }
  std::memset(token.bytes, 0, sizeof token.bytes);
  return false;
}

std::string ClientTokenText(const ClientToken& token) {
  char text[kClientTokenTextSize];
  Util::BytesToHex(token.bytes, text, sizeof text);
  return text;
}

}  // namespace Vedev
