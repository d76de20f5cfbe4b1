/*
 * Parses the text of a priority list into records, one line at a time. Bracket lines set the
 * fields of the record being built, and range lines put chunk numbers into its buckets. A record
 * is handed over only when the announced number of range lines has been read, so one that is cut
 * short does not appear in the result. The first line that does not fit ends the parse, and the
 * records finished before it are kept.
 */
#include "agent/download/storage/internal/PriorityFile.h"

#include <cstdlib>
#include <limits>
#include <string_view>

namespace Shared::BitTorrent {
namespace {

// strtoll over a bounded piece of text; values beyond 64 bits saturate as strtoll does.
int64_t ReadNumber(std::string_view text) {
  // The view is not null-terminated, which strtoll needs, hence the copy. Text without a leading
  // number reads as 0.
  const std::string copy(text);
  return std::strtoll(copy.c_str(), nullptr, 10);
}

// Clamps instead of narrowing, which would turn 4294967296 into 0.
int32_t ReadNumber32(std::string_view text) {
  const int64_t value = ReadNumber(text);
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

class Parser {
 public:
  // False ends the parse.
  bool Line(std::string_view line) {
    // The first character can be read without a length test because ParsePriorityList passes no
    // empty line.
    if (line[0] == '[') return Bracket(line);
    if (line[0] == '<') return Range(line);
    return false;
  }
  std::vector<PriorityFileRecord> Take() { return std::move(m_records); }

 private:
  bool Bracket(std::string_view line) {
    const size_t equals = line.find('=', 1);
    if (equals == std::string_view::npos) return false;
    const size_t close = line.find(']', equals + 1);
    if (close == std::string_view::npos) return false;
    const std::string_view key = line.substr(1, equals - 1);
    const std::string_view value = line.substr(equals + 1, close - equals - 1);
    if (key == "FileName") {
      m_current.name = std::string(value);
    } else if (key == "FileSizeBytes") {
      m_current.size = ReadNumber(value);
    } else if (key == "ChunkSizeBytes") {
      m_current.chunkSize = ReadNumber32(value);
    } else if (key == "PriorityCount") {
      m_expected = ReadNumber32(value);
      m_read = 0;
      // A count of 0 closes the record at once, so its name and sizes must come before this line.
      // Unknown keys are skipped without ending the parse.
      if (m_expected == 0) Finish();
    }
    return true;
  }

  // Reads a line such as "<0;4>:2;", which puts chunks 0, 1, 2 and 3 into bucket 2: the end is
  // exclusive. A range whose end is not above its start adds no chunk but still counts as one of
  // the announced lines.
  bool Range(std::string_view line) {
    const size_t semicolon = line.find(';', 1);
    if (semicolon == std::string_view::npos) return false;
    const size_t close = line.find('>', semicolon + 1);
    if (close == std::string_view::npos) return false;
    if (close + 1 >= line.size() || line[close + 1] != ':') return false;
    const size_t last = line.find(';', close + 2);
    if (last == std::string_view::npos) return false;
    const int32_t first = ReadNumber32(line.substr(1, semicolon - 1));
    const int32_t end = ReadNumber32(line.substr(semicolon + 1, close - semicolon - 1));
    const int32_t level = ReadNumber32(line.substr(close + 2, last - close - 2));
    if (level < 0 || level > kMaxLevel || first < 0) return false;
    // Level and chunk total are checked before anything grows, which bounds the memory a line can
    // claim. Comparing with the room left avoids an overflowing sum; m_chunks never exceeds the
    // limit, so the subtraction cannot wrap.
    if (end > first && static_cast<size_t>(end - first) > kMaxChunksPerRecord - m_chunks)
      return false;
    if (m_current.buckets.size() < static_cast<size_t>(level) + 1)
      m_current.buckets.resize(static_cast<size_t>(level) + 1);
    for (int32_t chunk = first; chunk < end; ++chunk) m_current.buckets[level].push_back(chunk);
    if (end > first) m_chunks += static_cast<size_t>(end - first);
    if (++m_read == m_expected) Finish();
    return true;
  }

  void Finish() {
    m_records.push_back(std::move(m_current));
    // The moved-from record is replaced so that the next one starts with empty fields.
    m_current = PriorityFileRecord();
    m_expected = 0;
    m_read = 0;
    m_chunks = 0;
  }

  std::vector<PriorityFileRecord> m_records;
  PriorityFileRecord m_current;
  int32_t m_expected = 0;
  int32_t m_read = 0;
  size_t m_chunks = 0;
};

}  // namespace

std::vector<PriorityFileRecord> ParsePriorityList(const char* text, size_t length) {
  Parser parser;
  size_t position = 0;
  while (true) {
    // As signed values, bytes from 0x80 up are negative and are skipped here like blanks, so a
    // UTF-8 byte order mark before the first line does no harm. A null byte ends the text.
    while (position < length && text[position] != '\0' &&
           static_cast<signed char>(text[position]) <= 0x20)
      ++position;
    if (position >= length || text[position] == '\0') break;
    size_t end = position;
    while (end < length && text[end] != '\0' && text[end] != '\r' && text[end] != '\n') ++end;
    if (!parser.Line(std::string_view(text + position, end - position))) break;
    position = end;
  }
  return parser.Take();
}

}  // namespace Shared::BitTorrent
