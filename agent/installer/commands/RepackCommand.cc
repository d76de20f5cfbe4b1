#include "agent/installer/commands/RepackCommand.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "agent/installer/commands/Converters.h"
#include "agent/installer/jobs/RepackTarget.h"
#include "agent/installer/text/FormatString.h"
#include "core/System/String/Hex.h"

namespace Installer {

namespace {

InstallerStatus NoTarget(const char* where) {
  return InstallerStatus::Error(std::string("Repack target was unspecified. (Repack::") + where +
                                ")");
}

template <int N, int... M>
void AddChannelNames(std::vector<AttributeParser<Repack>::Entry>& entries,
                     std::vector<std::string>& names, std::integer_sequence<int, M...>) {
  (entries.push_back({(names.emplace_back(FormatString("input%d_channel%d", N, M)),
                       names.back().c_str()),
                      &Repack::SetInput<N, M>}),
   ...);
}

template <int... N>
void AddInputNames(std::vector<AttributeParser<Repack>::Entry>& entries,
                   std::vector<std::string>& names, std::integer_sequence<int, N...>) {
  (AddChannelNames<N>(entries, names, std::make_integer_sequence<int, 8>()), ...);
  (entries.push_back({(names.emplace_back(FormatString("md5_input%d", N)), names.back().c_str()),
                      &Repack::SetMD5<N>}),
   ...);
}

}  // namespace

Repack::Repack() : FileOperation("Repack") {}
Repack::~Repack() = default;

Repack::Input& Repack::InputAt(int input) {
  if (input == 0) return m_first;
  if (m_more == nullptr) m_more = std::make_unique<Input[]>(kInputs - 1);
  return m_more[input - 1];
}

const Repack::Input& Repack::InputOf(int input) const {
  static const Input kUnset{};
  if (input == 0) return m_first;
  return m_more != nullptr ? m_more[input - 1] : kUnset;
}

const AttributeParser<Repack>& Repack::Attributes() {
  static const AttributeParser<Repack> table = [] {
    std::vector<AttributeParser<Repack>::Entry> entries{
        {"type", &Repack::SetType},           {"from", &Repack::SetInput<0, 0>},
        {"input0", &Repack::SetInput<0, 0>},  {"input1", &Repack::SetInput<1, 1>},
        {"md5", &Repack::SetMD5<0>},          {"to", &Repack::SetTo},
        {"options", &Repack::SetOptions},     {"size", &Repack::SetSize}};
    // The table copies the names; these live only while it is made. Reserved, so the texts do
    // not move while their pointers are collected.
    std::vector<std::string> names;
    names.reserve(80);
    AddInputNames(entries, names, std::make_integer_sequence<int, 8>());
    return AttributeParser<Repack>(entries);
  }();
  return table;
}

InstallerStatus Repack::SetType(const char* value) {
  std::unique_ptr<Converter> converter = MakeConverter(value);
  if (!converter) {
    return InstallerStatus::Error(
        FormatString("Unrecognized attribute \"%s\". (AttributeParser::Parse)", value));
  }
  if (m_converter) {
    return InstallerStatus::Error(
        "Can't set multiple converters on a single repack operation! (Repack::SetConverterTo)");
  }
  m_converter = std::move(converter);
  return {};
}

InstallerStatus Repack::SetPathAndChannelForInput(const char* value, int32_t input,
                                                  int32_t channel) {
  if (input < 0 || input >= kInputs) {
    return InstallerStatus::Error(
        FormatString("Invalid input index %d. (Repack::SetPathAndChannelForInput)", input));
  }
  if (channel < 0 || channel >= kInputs) {
    return InstallerStatus::Error(
        FormatString("Invalid channel %d. (Repack::SetPathAndChannelForInput)", channel));
  }
  Input& entry = InputAt(input);
  InstallerStatus status = ExpandText(value, &entry.path);
  if (!status.IsFailure()) entry.channel = channel;
  return status;
}

InstallerStatus Repack::SetMD5ForInput(const char* value, int32_t input) {
  if (input < 0 || input >= kInputs) {
    return InstallerStatus::Error(
        FormatString("Invalid input index %d. (Repack::SetMD5ForInput)", input));
  }
  // 32 digits as they stand; a character that is no digit, or a missing one, counts as 0.
  const std::string text = value;
  uint8_t* const md5 = InputAt(input).md5;
  for (size_t byte = 0; byte < 16; ++byte) {
    uint8_t bits = 0;
    for (size_t half = 0; half < 2; ++half) {
      const size_t at = 2 * byte + half;
      const int digit = at < text.size() ? Quillmar::String::HexDigitValue(text[at]) : 0;
      bits = static_cast<uint8_t>(bits << 4 | (digit < 0 ? 0 : digit));
    }
    md5[byte] = bits;
  }
  return {};
}

InstallerStatus Repack::SetSize(const char* value) {
  // A size rarely names a symbol: then the value is read as it stands, with no copy.
  std::string expanded;
  const char* text = value != nullptr ? value : "";
  if (std::strchr(text, '{') != nullptr) {
    InstallerStatus status = ExpandText(text, &expanded);
    if (status.IsFailure()) return status;
    text = expanded.c_str();
  }
  // Up to 18 digits from the first byte hold no overflow: read here, they give what strtoll
  // gives; a sign, a blank or a longer number goes to strtoll itself.
  const char* end = text;
  uint64_t number = 0;
  for (; *end >= '0' && *end <= '9' && end - text < 18; ++end) number = number * 10 + (*end - '0');
  if (end == text || (*end >= '0' && *end <= '9')) {
    number = static_cast<uint64_t>(std::strtoll(text, nullptr, 10));
  }
  m_size = static_cast<uint32_t>(number);
  const size_t length = static_cast<size_t>(end - text) + std::strlen(end);
  m_sizeIsApproximate = length != 0 && text[length - 1] == '?';
  return {};
}

InstallerStatus Repack::Validate() {
  if (m_to.empty()) m_to.Assign(m_first.path.View());
  if (!m_converter) m_converter = MakePassthroughConverter();
  InstallerStatus inside = CheckRelativePath(m_to.String(), "Repack::Validate");
  if (inside.IsFailure()) return inside;
  const int32_t count = (m_first.path.empty() ? 0 : 1) + (InputPath(1).empty() ? 0 : 1);
  if (!m_converter->AcceptsInputCount(count)) {
    return InstallerStatus::Error(FormatString(
        "Converter for \"%s\" cannot take %d input(s). (Repack::Validate)",
        ToSlashPath(m_first.path.View()), count));
  }
  if (m_size == kNoSize) {
    return InstallerStatus::Warning(FormatString("No size was given for \"%s\". (Repack::Validate)",
                                                 ToSlashPath(m_first.path.View())));
  }
  return {};
}

InstallerStatus Repack::CalculateDiskSpace() {
  RepackTarget* target = CurrentRepackTarget();
  if (target == nullptr) return NoTarget("CalculateDiskSpaceAndInstallDuration");
  if (m_size == kNoSize || !m_converter) {
    SetRequiredSpace(1);
    SetWeight(1.0f);
    return {};
  }
  const float size = static_cast<float>(m_size);
  const float disk = size * m_converter->DiskSpaceFactor() * target->DiskSpaceFactor();
  SetRequiredSpace(disk <= 0.0f ? 0 : disk >= 4294967296.0f ? 4294967295u
                                                              : static_cast<uint32_t>(disk));
  SetWeight(size * m_converter->DurationFactor() * target->DurationFactor());
  return {};
}

InstallerStatus Repack::ConflictCheck() {
  RepackTarget* target = CurrentRepackTarget();
  return target != nullptr ? target->ConflictCheckFile(m_to.String()) : NoTarget("ConflictCheck");
}

InstallerStatus Repack::Preflight() {
  RepackTarget* target = CurrentRepackTarget();
  return target != nullptr ? target->Preflight(m_to.String()) : NoTarget("Preflight");
}

InstallerStatus Repack::Postflight() {
  RepackTarget* target = CurrentRepackTarget();
  return target != nullptr ? target->Postflight(m_to.String()) : NoTarget("Postflight");
}

InstallerStatus Repack::Execute() {
  RepackTarget* target = CurrentRepackTarget();
  if (target == nullptr) return NoTarget("Execute");
  if (!m_converter) m_converter = MakePassthroughConverter();
  RepackInputs inputs;
  for (int input = 0; input < kInputs; ++input) {
    const Input& entry = InputOf(input);
    inputs.paths[input] = entry.path.String();
    inputs.channels[input] = entry.channel;
    std::copy(entry.md5, entry.md5 + 16, inputs.md5s[input]);
  }
  RepackOutput output;
  output.target = target;
  output.destination = m_to.String();
  output.options = m_options;
  RepackSizeInfo size;
  size.size = m_size;
  size.progressWeight = Weight();
  return m_converter->Repack(inputs, output, size);
}

uint32_t Repack::Flags() const {
  return m_converter ? m_converter->Flags() : kDrainJobsBefore;
}

}  // namespace Installer
