#include "agent/installer/product/PatchApply.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "agent/installer/text/Messages.h"
#include "archive/Packages/Util/Patch/Patch.h"
#include "archive/Packages/Util/Patch/PatchFormat.h"

namespace Installer {
namespace {

std::atomic<OggDecoder> g_oggDecoder{nullptr};

constexpr char kApplyingPatch[] = "{ErrorApplyingPatch%s} ";
constexpr char kWhere[] = "{ContactTechSupport} (OrvoUpdate::PTCApply)";

InstallerStatus PatchError(std::string message) {
  return InstallerStatus::ErrorWithDetail(std::move(message), {kDetailFileProblem, {}});
}

InstallerStatus ApplyDifference(const std::string& name, Quillmar::Patch::Patch& patch,
                                ByteBuffer& output, const uint8_t* source, uint32_t sourceSize) {
  std::string why;
  const bool verified = patch.VerifySource(source, sourceSize, &why);
  if (verified && patch.Apply(source, sourceSize, output.data(),
                              static_cast<uint32_t>(output.size()))) {
    return {};
  }
  if (verified) why.clear();
  return PatchError(LocalizeFormat(kApplyingPatch, name) + why +
                    LocalizeFormat(std::string("(PTCApply_BSDiff failed.) ") + kWhere));
}

InstallerStatus ApplyCopy(const std::string& name, Quillmar::Patch::Patch& patch,
                          ByteBuffer& output) {
  uint32_t size = 0;
  const uint8_t* payload = patch.GetTransformData(&size);
  if (payload == nullptr || size < output.size()) {
    return PatchError(LocalizeFormat(kApplyingPatch, name) +
                      LocalizeFormat(std::string("(Copy payload shorter than its output.) ") +
                                     kWhere));
  }
  if (!output.empty()) memcpy(output.data(), payload, output.size());
  return {};
}

InstallerStatus ApplyOgg(const std::string& name, Quillmar::Patch::Patch& patch,
                         ByteBuffer& output) {
  uint32_t size = 0;
  const uint8_t* payload = patch.GetTransformData(&size);
  if (payload == nullptr) size = 0;
  return DecodeOgg(name, payload, size, &output);
}

}  // namespace

OggDecoder SetOggDecoder(OggDecoder decoder) { return g_oggDecoder.exchange(decoder); }

InstallerStatus DecodeOgg(const std::string& name, const uint8_t* data, size_t size,
                          ByteBuffer* wav) {
  const OggDecoder decoder = g_oggDecoder.load();
  if (decoder == nullptr) {
    return InstallerStatus::ErrorWithDetail(
        LocalizeFormat("{ErrorDecodingOgg%s} {ContactTechSupport} (InstallerDecompressOgg)", name),
        {kDetailFileProblem, {}});
  }
  return decoder(data, size, wav);
}

bool IsRealPatch(const uint8_t* patch, uint32_t size) {
  const std::unique_ptr<Quillmar::Patch::Patch> parsed =
      Quillmar::Patch::OpenFromMemory(patch, size);
  if (parsed == nullptr) return false;
  const uint32_t tag = parsed->GetTransformType();
  return tag != Quillmar::Patch::kTransformCopy && tag != Quillmar::Patch::kTransformCopyOther;
}

InstallerStatus ApplyPatchFile(const std::string& name, const uint8_t* patch, uint32_t patchSize,
                               ByteBuffer& output, const uint8_t* source, uint32_t sourceSize) {
  const std::unique_ptr<Quillmar::Patch::Patch> parsed =
      Quillmar::Patch::OpenFromMemory(patch, patchSize);
  if (parsed == nullptr) {
    output.assign(patch, patch + patchSize);
    return {};
  }
  const uint32_t outputSize = parsed->GetTargetSize();
  if (outputSize == 0) return {};
  output.assign(outputSize, 0);
  return OrvoUpdate::PTCApply(name, *parsed, output, source, sourceSize);
}

InstallerStatus ApplyPatchForJob(InstallerStatus& status, const std::string& name,
                                 const uint8_t* source, uint32_t sourceSize, uint32_t unused,
                                 const uint8_t* patch, uint32_t patchSize, ByteBuffer& output) {
  const InstallerStatus result = ApplyPatchFile(name, patch, patchSize, output, source, sourceSize);
  status.Merge(result);
  return result;
}

namespace OrvoUpdate {

InstallerStatus PTCApply(const std::string& name, Quillmar::Patch::Patch& patch,
                         ByteBuffer& output, const uint8_t* source, uint32_t sourceSize) {
  using namespace Quillmar::Patch;
  const uint32_t tag = patch.GetTransformType();
  switch (tag) {
    case kTransformPackedDiff:
    case kTransformDiff:
    case kTransformUnsupported:
      return ApplyDifference(name, patch, output, source, sourceSize);
    case kTransformCopyOther:
      return ApplyOgg(name, patch, output);
    case kTransformCopy:
      return ApplyCopy(name, patch, output);
    default:
      return PatchError(LocalizeFormat(kApplyingPatch, name) +
                        LocalizeFormat(std::string("(Unknown patch type: %d.) ") + kWhere,
                                       static_cast<int32_t>(tag)));
  }
}

}  // namespace OrvoUpdate

}  // namespace Installer
