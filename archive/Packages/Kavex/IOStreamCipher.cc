// The stream-cipher layer: Salsa20 over the object's bytes, keyed at open (KavexFormat.h gives the
// initialisation vector and the key rule).
//
// Reads are deciphered at their offset. Writes continue one key stream from the start, so data
// written in one front-to-back pass reads back; a rewrite of a middle range does not.
#include <crypto++/salsa.h>

#include <cstring>
#include <memory>
#include <vector>

#include "archive/Packages/Kavex/LayerRecord.h"
#include "archive/Packages/Kavex/internal/IOHandler.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "core/System/Hash/MD5.h"

namespace System_Kavex {

namespace K = Quillmar::Kavex;
namespace F = Quillmar::Kavex::Format;

namespace {

constexpr uint32_t kStackBufferSize = 4096;

struct CipherState final : K::IOLayerState {
  CryptoPP::Salsa20::Encryption reading;
  CryptoPP::Salsa20::Encryption writing;
};

bool CipherOpen(const IOLayerNode* node, IORequest* r) {
  if (!PassOn(node, r)) return false;
  if (r->keyLength < 1 || r->key == nullptr) return true;
  uint8_t derived[F::kStreamCipherDerivedKeySize];
  const uint8_t* key = r->key;
  size_t keyLength = r->keyLength;
  if (keyLength != 16 && keyLength != 32) {
    Quillmar::Util::MD5(derived, r->key, r->keyLength);
    key = derived;
    keyLength = sizeof derived;
  }
  auto state = std::make_unique<CipherState>();
  state->reading.SetKeyWithIV(key, keyLength, F::kStreamCipherIv, sizeof F::kStreamCipherIv);
  state->writing.SetKeyWithIV(key, keyLength, F::kStreamCipherIv, sizeof F::kStreamCipherIv);
  r->record->layerState[K::kStateCipher] = std::move(state);
  return true;
}

bool CipherClose(const IOLayerNode* node, IORequest* r) {
  const bool ok = PassOn(node, r);
  r->record->handler.reset();
  r->record->layerState[K::kStateCipher].reset();
  return ok;
}

// A temporary buffer: on the stack up to 4096 bytes, else on the heap.
class Scratch {
 public:
  explicit Scratch(uint32_t count) {
    if (count > kStackBufferSize) m_heap.resize(count);
  }
  uint8_t* Get() { return m_heap.empty() ? m_stack : m_heap.data(); }

 private:
  uint8_t m_stack[kStackBufferSize];
  std::vector<uint8_t> m_heap;
};

bool CipherRead(const IOLayerNode* node, IORequest* r) {
  CipherState* state = LayerState<CipherState>(r->record, K::kStateCipher);
  if (state == nullptr) return PassOn(node, r);
  Scratch scratch(r->count);
  void* caller = r->buffer;
  r->buffer = scratch.Get();
  const bool ok = PassOn(node, r);
  r->buffer = caller;
  if (!ok) return false;
  state->reading.Seek(static_cast<CryptoPP::lword>(r->offset));
  state->reading.ProcessData(static_cast<uint8_t*>(caller), scratch.Get(), r->count);
  return true;
}

bool CipherWrite(const IOLayerNode* node, IORequest* r) {
  CipherState* state = LayerState<CipherState>(r->record, K::kStateCipher);
  if (state == nullptr) return PassOn(node, r);
  Scratch scratch(r->count);
  state->writing.ProcessData(scratch.Get(), static_cast<const uint8_t*>(r->buffer), r->count);
  void* caller = r->buffer;
  r->buffer = scratch.Get();
  const bool ok = PassOn(node, r);
  r->buffer = caller;
  return ok;
}

constexpr IOLayerNode MakeCipher() {
  IOLayerNode n;
  n.flags = kLayerCipher;
  n.slots[SlotOf(kIOOpen)] = CipherOpen;
  n.slots[SlotOf(kIOClose)] = CipherClose;
  n.slots[SlotOf(kIORead)] = CipherRead;
  n.slots[SlotOf(kIOWrite)] = CipherWrite;
  return n;
}
constexpr IOLayerNode kCipher = MakeCipher();

}  // namespace

const IOLayerNode& CipherLayer() {
  return kCipher;
}

}  // namespace System_Kavex
