// Runs a caller's PCRE2 pattern once over a subject and hands back up to two captured numbers. The
// compiled pattern and the match block sit in smart pointers, so both are freed on whichever
// return is taken, and the groups are read while the block still lives. The code unit width has to
// be defined before pcre2.h is included, because the header uses it to map its unsuffixed names to
// the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>
#include <memory>
#include <string>

#include "shared/Components/ComponentRecords.h"
#include "shared/System/System.h"

namespace Version {

namespace {

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// The group's text read as a decimal number into *out, when the group took part.
void ReadGroup(pcre2_match_data* data, int matched, uint32_t group, const char* subject,
               int32_t* out) {
  const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data);
  // PCRE2 returns one more than the highest group that took part. For "(a)|(7)", subject "a" gives
  // 2, so group 2 is past the end; subject "7" gives 3, and group 1 is caught by its unset offset.
  if (out == nullptr || static_cast<uint32_t>(matched) <= group || vector[2 * group] == PCRE2_UNSET)
    return;
  *out = Quillmar::Util::ParseInt(
      std::string(subject + vector[2 * group], vector[2 * group + 1] - vector[2 * group]));
}

}  // namespace

bool MatchBuildNumbers(const char* pattern, const char* subject, int32_t* first, int32_t* second) {
  if (pattern == nullptr || subject == nullptr) return false;
  int error = 0;
  PCRE2_SIZE offset = 0;
  std::unique_ptr<pcre2_code, CodeDeleter> code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern),
                                                              PCRE2_ZERO_TERMINATED, PCRE2_CASELESS,
                                                              &error, &offset, nullptr));
  if (code == nullptr) return false;
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create_from_pattern(code.get(), nullptr));
  if (data == nullptr) return false;
  const int matched = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(subject),
                                  std::strlen(subject), 0, 0, data.get(), nullptr);
  // Negative covers both no match and a matching error.
  if (matched < 0) return false;
  ReadGroup(data.get(), matched, 1, subject, first);
  ReadGroup(data.get(), matched, 2, subject, second);
  return true;
}

}  // namespace Version
