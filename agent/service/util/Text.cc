// File names, digests and text helpers.
#include <algorithm>
#include <cstring>
#include <string>

#include "agent/service/util/Regex.h"
#include "agent/service/util/Util.h"
#include "core/System/File/File.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/Hash/MD5.h"

namespace Vedev::Util {

namespace {

constexpr uint32_t kDigestPiece = 4096;

uint8_t HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return 0;
}

bool IsBlank(char c) {
  return c == '\0' || c == '\t' || c == ' ' || c == '\r' || c == '\n';
}

// The MD5 of the whole file; false when it cannot be opened, sized or read.
bool DigestOfFile(const char* path, uint8_t digest[16]) {
  Quillmar::Util::MD5Context context;
  Quillmar::Util::MD5Init(&context);
  Quillmar::File::Handle* handle = nullptr;
  bool ok = path != nullptr &&
            Quillmar::File::Open(
                path, Quillmar::File::kModeRead | Quillmar::File::kModeExistingOnly, &handle);
  Quillmar::File::FileInfo info;
  ok = ok && Quillmar::File::GetFileInfo(handle, &info) && info.size >= 0;
  uint8_t piece[kDigestPiece];
  for (int64_t offset = 0; ok && offset < info.size; offset += kDigestPiece) {
    const uint32_t count =
        static_cast<uint32_t>(std::min<int64_t>(kDigestPiece, info.size - offset));
    ok = Quillmar::File::ReadAtExact(handle, piece, offset, count, 0);
    if (ok) Quillmar::Util::MD5Update(&context, piece, count);
  }
  if (handle != nullptr) Quillmar::File::Close(handle);
  Quillmar::Util::MD5Final(digest, &context);
  return ok;
}

}  // namespace

bool IsValidFileName(const char* name) {
  return name != nullptr && std::strpbrk(name, "<>|?*\";%") == nullptr;
}

bool CompareDigest(const uint8_t expected[16], uint8_t digest[16], const char* path) {
  if (!DigestOfFile(path, digest)) return false;
  static const uint8_t kZero[16] = {};
  return std::memcmp(digest, kZero, 16) != 0 && std::memcmp(digest, expected, 16) == 0;
}

bool ExtractMd5(const std::string& text, uint8_t out[16]) {
  // Compiled once, on first use (thread-safe), and kept for the life of the process.
  static const Regex* const kPattern = new Regex("[A-Fa-f0-9]{32}");
  RegexMatch match;
  if (!kPattern->Match(text, &match)) return false;
  HexToBytes(out, std::string(match.Group(0)).c_str());
  return true;
}

void HexToBytes(uint8_t out[16], const char* text) {
  if (text == nullptr) return;
  bool ended = false;
  for (int i = 0; i < 32; ++i) {
    if (!ended && text[i] == '\0') ended = true;  // nothing past the terminator is read
    const uint8_t digit = ended ? 0 : HexValue(text[i]);
    uint8_t& byte = out[i / 2];
    byte = i % 2 == 0 ? static_cast<uint8_t>(digit << 4) : static_cast<uint8_t>(byte | digit);
  }
}

Quillmar::Util::MD5Digest DigestFromHex(const std::string& text) {
  Quillmar::Util::MD5Digest digest{};
  HexToBytes(digest.data(), text.c_str());
  return digest;
}

bool BytesToHex(const uint8_t bytes[16], char* buffer, size_t size) {
  if (buffer == nullptr || size < 33) return false;
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    buffer[2 * i] = kDigits[bytes[i] >> 4];
    buffer[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  buffer[32] = '\0';
  return true;
}

void TrimBlanks(std::string& text) {
  if (text.empty()) return;
  for (const char blank : {' ', '\t'}) {
    const size_t first = text.find_first_not_of(blank);
    text.erase(0, first == std::string::npos ? text.size() : first);
    const size_t last = text.find_last_not_of(blank);
    text.erase(last == std::string::npos ? 0 : last + 1);
  }
}

void ToLower(std::string& text, const std::locale& locale) {
  std::use_facet<std::ctype<char>>(locale).tolower(text.data(), text.data() + text.size());
}

std::pair<char*, char*> StringRange(std::string& text) {
  return {text.data(), text.data() + text.size()};
}

void LineReader::Init(const char* text) {
  Init(text, text != nullptr ? std::strlen(text) : 0);
}

void LineReader::Init(const char* text, size_t length) {
  m_text = text;
  m_length = text != nullptr ? length : 0;
  m_position = 0;
  SkipBlanks();
}

bool LineReader::NextLine(std::string& line) {
  if (AtEnd()) return false;
  SkipBlanks();
  const size_t begin = m_position;
  while (m_position < m_length && m_text[m_position] != '\r' && m_text[m_position] != '\n')
    ++m_position;
  line.assign(m_text + begin, m_position - begin);
  SkipBlanks();
  return true;
}

void LineReader::SkipBlanks() {
  while (m_position < m_length && IsBlank(m_text[m_position])) ++m_position;
}

}  // namespace Vedev::Util
