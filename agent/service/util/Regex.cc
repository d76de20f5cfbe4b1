#include "agent/service/util/Regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

namespace Vedev::Util {

namespace {

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

}  // namespace

Regex::Regex(const char* pattern) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern != nullptr ? pattern : ""),
                         PCRE2_ZERO_TERMINATED, PCRE2_CASELESS, &code, &offset, nullptr);
  if (m_code == nullptr || pattern == nullptr) {
    pcre2_code_free(m_code);
    m_code = nullptr;
    throw Exception("Vedev::Util::Regex - failed to compile regular expression");
  }
}

Regex::~Regex() {
  pcre2_code_free(m_code);
}

bool Regex::Match(std::string_view subject, RegexMatch* match) const {
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create_from_pattern(m_code, nullptr));
  if (data == nullptr) return false;
  const int result = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                                 subject.size(), 0, 0, data.get(), nullptr);
  if (result < 0) return false;
  if (match != nullptr) {
    uint32_t groups = 0;
    pcre2_pattern_info(m_code, PCRE2_INFO_CAPTURECOUNT, &groups);
    const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data.get());
    match->m_regex = this;
    match->m_subject = subject;
    match->m_spans.assign(groups + 1, {RegexMatch::kUnset, RegexMatch::kUnset});
    // Groups past the match's highest one did not take part; PCRE2 marks those it knows unset.
    for (uint32_t group = 0; group <= groups && group < static_cast<uint32_t>(result); ++group) {
      if (vector[2 * group] != PCRE2_UNSET)
        match->m_spans[group] = {vector[2 * group], vector[2 * group + 1]};
    }
  }
  return true;
}

int Regex::GroupNumber(const char* name) const {
  if (name == nullptr) return -1;
  const int number = pcre2_substring_number_from_name(m_code, reinterpret_cast<PCRE2_SPTR>(name));
  return number > 0 ? number : -1;
}

bool RegexMatch::Took(int group) const {
  return group >= 0 && static_cast<size_t>(group) < m_spans.size() &&
         m_spans[static_cast<size_t>(group)].first != kUnset;
}

bool RegexMatch::Took(const char* name) const {
  const int group = m_regex != nullptr ? m_regex->GroupNumber(name) : -1;
  return group > 0 && Took(group);
}

std::string_view RegexMatch::Group(int group) const {
  if (!Took(group)) return {};
  const std::pair<size_t, size_t>& span = m_spans[static_cast<size_t>(group)];
  return m_subject.substr(span.first, span.second - span.first);
}

std::string_view RegexMatch::Group(const char* name) const {
  const int group = m_regex != nullptr ? m_regex->GroupNumber(name) : -1;
  return group > 0 ? Group(group) : std::string_view();
}

}  // namespace Vedev::Util
