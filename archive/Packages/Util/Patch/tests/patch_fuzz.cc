// Arbitrary bytes as a patch: recognised (from memory and through a stream), asked for every
// field, checked against a source and applied to it into a target of the size it declares (at
// most 1 MiB) and of a size taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/Packages/Util/Patch/Patch.h"
#include "archive/Packages/Util/Patch/internal/Transform.h"

namespace {

class BytesStream : public Quillmar::Patch::IStream {
 public:
  BytesStream(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Read(uint32_t offset, void* destination, uint32_t count) override {
    if (uint64_t{offset} + count > m_size) return false;
    if (count > 0) std::memcpy(destination, m_data + offset, count);
    return true;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
};

constexpr uint32_t kMaxTarget = 1 << 20;

void Exercise(Quillmar::Patch::Patch* patch, const std::vector<uint8_t>& source,
              uint32_t otherSize) {
  std::string error;
  patch->GetSourceSize();
  patch->GetTransformType();
  patch->GetTypeName();
  patch->GetTransformDataOffset();
  uint32_t size = 0;
  patch->GetTransformData(&size);
  patch->VerifySource(source.data(), static_cast<uint32_t>(source.size()), &error);
  for (uint32_t targetSize : {patch->GetTargetSize(), otherSize}) {
    if (targetSize > kMaxTarget) continue;
    std::vector<uint8_t> target(targetSize);
    patch->Apply(source.data(), static_cast<uint32_t>(source.size()), target.data(), targetSize);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  const uint32_t n = static_cast<uint32_t>(size);
  // A source from the last bytes of the input, of the length of the last byte.
  const size_t sourceLength = size > 0 ? data[size - 1] : 0;
  std::vector<uint8_t> source(data + size - std::min(sourceLength, size), data + size);
  const uint32_t otherSize = size > 1 ? data[size - 2] * 7u : 0;

  std::unique_ptr<uint8_t[]> copy(new uint8_t[size + 1]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  if (auto patch = Quillmar::Patch::OpenFromMemory(copy.get(), n)) {
    Exercise(patch.get(), source, otherSize);
  }
  std::string error;
  auto streamed = Quillmar::Patch::Patch::Create(
      std::make_unique<Quillmar::Patch::StreamBuffer>(std::make_unique<BytesStream>(data, size), n),
      &error);
  if (streamed != nullptr) Exercise(streamed.get(), source, otherSize);

  // The transforms on their own.
  std::vector<uint8_t> target(otherSize);
  Quillmar::Patch::BSDiffApply(data, n, target.data(), otherSize, source.data(),
                               static_cast<uint32_t>(source.size()));
  Quillmar::Patch::ApplyTransform(data, n, target.data(), otherSize, source.data(),
                                  static_cast<uint32_t>(source.size()));
  return 0;
}
