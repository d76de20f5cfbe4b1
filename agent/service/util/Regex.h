// Regular expressions of the Vedev: a compiled pattern (PCRE2, matching ignores case) and the
// groups of one match, by number or by name.
//
//   Vedev::Util::Regex pattern("^Vedev\\.(?<channel>\\w+\\.)?\\d*$");
//   Vedev::Util::RegexMatch match;
//   if (pattern.Match("Vedev.beta.12", &match)) use(match.Group("channel"));  // "beta."
//
// A Regex is compiled once and then only read: any number of threads may match with it at once.
// Each match gets its own match data, so no group vector has a fixed size.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct pcre2_real_code_8;

namespace Vedev::Util {

// The exception of the Vedev's utilities: one message, which `what` returns.
class Exception : public std::exception {
 public:
  explicit Exception(const char* message) : m_message(message) {}
  const char* what() const noexcept override { return m_message; }

 private:
  const char* m_message;  // a literal: lives for the whole process
};

class Regex;

// The groups of one match, as spans of the subject: the subject must outlive the match, and so
// must the Regex for lookups by name.
class RegexMatch {
 public:
  // Groups 0 (the whole match) .. the pattern's last group.
  size_t GroupCount() const { return m_spans.size(); }
  // Whether the group took part in the match (false for one the pattern lacks).
  bool Took(int group) const;
  bool Took(const char* name) const;
  // The group's text; empty when it did not take part.
  std::string_view Group(int group) const;
  std::string_view Group(const char* name) const;

 private:
  friend class Regex;
  static constexpr size_t kUnset = ~size_t(0);
  const Regex* m_regex = nullptr;
  std::string_view m_subject;
  std::vector<std::pair<size_t, size_t>> m_spans;  // begin, end; kUnset when not taken
};

class Regex {
 public:
  // Compiles the pattern, ignoring case. Throws Exception "Vedev::Util::Regex - failed to compile
  // regular expression" when it does not compile (or is null); the patterns of the callers are
  // fixed texts.
  explicit Regex(const char* pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Whether the pattern matches somewhere in the subject (the first match is taken); with a
  // match record, its groups. A match that runs into the library's work limit counts as none.
  bool Match(std::string_view subject, RegexMatch* match = nullptr) const;

  // The number of the named group, or -1.
  int GroupNumber(const char* name) const;

 private:
  pcre2_real_code_8* m_code = nullptr;
};

}  // namespace Vedev::Util
