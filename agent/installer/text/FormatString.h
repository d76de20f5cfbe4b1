// printf-style formatting of installer texts, safe for formats that come from install data.
//
// The installer's messages are formats whose keys are first expanded from the localization table
// (Messages.h), so a translator's text decides which conversions the arguments meet. FormatString
// therefore never hands a format to the C library as it stands: it reads each conversion itself
// and formats the argument that the conversion names according to what that argument is.
//
//   FormatString("%d files in %s", 3, path)         "3 files in /a/b"
//   FormatString("%2$s before %1$s", "a", "b")     "b before a"
//   FormatString("%s", 42)                          "42"   (an argument shows as what it is)
//   FormatString("%d and %d", 1)                    "1 and %d" (a conversion without argument
//                                                    stays as text)
//
// The flags "-+ #0", field widths and precisions (also "*" and "*m$"), the positions "n$", the
// length modifiers hh h l ll L q j z Z t I I32 I64, and the conversions d i u o x X c s S C f F e
// E g G a A p and %% are understood. Without a length modifier an integer conversion formats the
// value as a 32-bit int (h: 16 bits, hh: 8 bits, the others 64 bits), as the C library would for
// an argument of the right type. "%n" writes nothing. Anything else after "%" is copied as it
// stands. Widths and precisions above 4096 count as 4096. The result is cut at 4095 bytes.
//
// Pure functions of their arguments (floating-point numbers follow the C locale's LC_NUMERIC);
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace Installer {

// The longest text FormatString answers.
inline constexpr size_t kFormatLimit = 4095;

// One argument: a signed or unsigned integer, a floating-point number or a text. A text is held
// by pointer and must outlive the call; a null text reads as empty.
class FormatArg {
 public:
  enum class Kind : uint8_t { kSigned, kUnsigned, kReal, kText };

  FormatArg() : FormatArg(0) {}
  template <class T>
    requires std::is_integral_v<T>
  FormatArg(T value) {  // NOLINT: implicit by design
    if constexpr (std::is_signed_v<T>) {
      m_kind = Kind::kSigned;
      m_signed = static_cast<int64_t>(value);
    } else {
      m_kind = Kind::kUnsigned;
      m_unsigned = static_cast<uint64_t>(value);
    }
  }
  FormatArg(double value) : m_kind(Kind::kReal), m_real(value) {}  // NOLINT
  FormatArg(const char* text)                                       // NOLINT
      : m_kind(Kind::kText), m_text(text != nullptr ? text : "") {}
  FormatArg(const std::string& text) : m_kind(Kind::kText), m_text(text) {}  // NOLINT
  FormatArg(std::string_view text) : m_kind(Kind::kText), m_text(text) {}    // NOLINT

  Kind GetKind() const { return m_kind; }
  int64_t Signed() const;
  uint64_t Unsigned() const;
  double Real() const;
  // A text argument as it is; a number as decimal text ("%g" for a floating-point number).
  std::string Text() const;
  std::string_view RawText() const { return m_text; }

 private:
  Kind m_kind;
  int64_t m_signed = 0;
  uint64_t m_unsigned = 0;
  double m_real = 0.0;
  std::string_view m_text;
};

// The formatting itself, over a list of arguments.
std::string FormatStringList(std::string_view format, std::span<const FormatArg> args);

template <class... Args>
std::string FormatString(std::string_view format, const Args&... args) {
  const FormatArg list[sizeof...(Args) + 1] = {FormatArg(args)..., FormatArg()};
  return FormatStringList(format, std::span<const FormatArg>(list, sizeof...(Args)));
}

}  // namespace Installer
