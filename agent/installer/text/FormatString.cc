/*
 * Formats printf-style text from a list of typed arguments instead of C varargs. Formatter walks
 * the format once, copying plain text and parsing each conversion into a Spec, then picks the
 * argument and prints it by the argument's real kind. Numbers go through snprintf with a
 * conversion rebuilt to match the value passed, so the caller's format never reaches the C
 * library. A conversion that is unknown, unfinished or lacks an argument is printed as written.
 * The output never grows past kFormatLimit.
 */
#include "agent/installer/text/FormatString.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace Installer {

namespace {

// Widths and precisions beyond the output limit cannot show anything more.
constexpr int kMaxFieldWidth = 4096;

// How far an integer is cut before printing: to 8, 16 or 32 bits, the last being kDefault. kLong
// keeps all 64 bits.
enum class Length : uint8_t { kDefault, kChar, kShort, kLong };

// One conversion as read from the format.
struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  // For width and precision, -1 means not given, which differs from 0: a precision of 0 cuts a
  // text to nothing.
  int width = -1;
  int precision = -1;
  Length length = Length::kDefault;
  char conversion = 0;
};

// Serves a single Run: the read position, the next argument and the output are members that start
// empty and are used up by it.
class Formatter {
 public:
  Formatter(std::string_view format, std::span<const FormatArg> args)
      : m_format(format), m_args(args) {}

  std::string Run() {
    while (m_at < m_format.size() && m_out.size() < kFormatLimit) {
      const size_t percent = std::min(m_format.find('%', m_at), m_format.size());
      if (percent > m_at) {
        Append(m_format.substr(m_at, percent - m_at));
        m_at = percent;
        continue;
      }
      // Consumes at least the '%', so the loop moves on even when the conversion is malformed.
      Conversion();
    }
    if (m_out.size() > kFormatLimit) m_out.resize(kFormatLimit);
    return std::move(m_out);
  }

 private:
  void Append(std::string_view text) {
    // The inner min keeps the subtraction from wrapping around if the output were ever over the
    // limit.
    const size_t room = kFormatLimit - std::min(m_out.size(), kFormatLimit);
    m_out.append(text.substr(0, room));
  }

  // Reads a decimal number at m_at (at most nine digits count; more are skipped).
  bool Number(int* value) {
    size_t at = m_at;
    long long n = 0;
    while (at < m_format.size() && m_format[at] >= '0' && m_format[at] <= '9') {
      // Once n reaches 1000000000 further digits are skipped, so n cannot overflow. 9999999999
      // still gets in and is then lowered to the largest int.
      if (n < 1000000000) n = n * 10 + (m_format[at] - '0');
      ++at;
    }
    if (at == m_at) return false;
    *value = static_cast<int>(std::min<long long>(n, std::numeric_limits<int>::max()));
    m_at = at;
    return true;
  }

  // "n$" at m_at: the zero-based position, else -1 (m_at unchanged).
  int Position() {
    const size_t start = m_at;
    int n = 0;
    if (Number(&n) && m_at < m_format.size() && m_format[m_at] == '$' && n > 0) {
      ++m_at;
      return n - 1;
    }
    // Digits without a '$' are flags or a width, so they are given back. In "%05d" the 05 is read
    // here first, then again as the zero flag and width 5.
    m_at = start;
    return -1;
  }

  const FormatArg* Take(int position) {
    // An explicit position leaves m_next alone. With the arguments a and b, "%2$s %s" prints "b
    // a".
    const size_t index = position >= 0 ? static_cast<size_t>(position) : m_next++;
    return index < m_args.size() ? &m_args[index] : nullptr;
  }

  // "*" or "*m$": the value of an integer argument; false when there is none.
  bool Star(int* value) {
    ++m_at;  // the '*'
    const FormatArg* arg = Take(Position());
    if (arg == nullptr) return false;
    // A text argument counts as 0 here. The clamp also lets the caller negate the result without
    // overflow.
    const int64_t v = arg->Signed();
    *value = static_cast<int>(std::clamp<int64_t>(v, -kMaxFieldWidth, kMaxFieldWidth));
    return true;
  }

  void Conversion() {
    const size_t start = m_at;
    ++m_at;  // the '%'
    if (m_at < m_format.size() && m_format[m_at] == '%') {
      Append("%");
      ++m_at;
      return;
    }
    Spec spec;
    const int position = Position();
    bool complete = true;
    for (; m_at < m_format.size(); ++m_at) {
      const char f = m_format[m_at];
      if (f == '-') {
        spec.left = true;
      } else if (f == '+') {
        spec.plus = true;
      } else if (f == ' ') {
        spec.space = true;
      } else if (f == '#') {
        spec.alternate = true;
      } else if (f == '0') {
        spec.zero = true;
      } else if (f != '\'') {
        // An apostrophe is accepted and ignored; the first character that is no flag ends the
        // loop.
        break;
      }
    }
    if (m_at < m_format.size() && m_format[m_at] == '*') {
      int width = 0;
      complete = Star(&width);
      // As in C, a negative width from an argument means left-aligned: -8 becomes width 8 with the
      // '-' flag.
      if (width < 0) {
        spec.left = true;
        width = -width;
      }
      spec.width = width;
    } else {
      int width = 0;
      if (Number(&width)) spec.width = std::min(width, kMaxFieldWidth);
    }
    if (m_at < m_format.size() && m_format[m_at] == '.') {
      ++m_at;
      int precision = 0;
      if (m_at < m_format.size() && m_format[m_at] == '*') {
        // Star runs before complete is tested, so its argument is used up even when the width's
        // was missing. A negative precision counts as not given.
        complete = Star(&precision) && complete;
        spec.precision = precision < 0 ? -1 : precision;
      } else {
        // Without digits after the dot, precision stays 0.
        Number(&precision);
        spec.precision = std::min(precision, kMaxFieldWidth);
      }
    }
    ReadLength(&spec);
    // The format ended inside the conversion, so it is shown as it stands: "100%" prints "100%".
    if (m_at >= m_format.size()) {
      Append(m_format.substr(start));
      return;
    }
    spec.conversion = m_format[m_at++];
    const std::string_view original = m_format.substr(start, m_at - start);
    // Uses up its argument so that later ones stay in step, but prints nothing and stores nothing.
    if (spec.conversion == 'n') {
      Take(position);
      return;
    }
    // Checked before an argument is taken, so an unknown letter does not use one: "%y %d" with 5
    // gives "%y 5".
    if (std::string_view("diouxXcsSCfFeEgGaAp").find(spec.conversion) == std::string_view::npos) {
      Append(original);
      return;
    }
    const FormatArg* arg = Take(position);
    if (arg == nullptr || !complete) {
      Append(original);
      return;
    }
    Emit(spec, *arg);
  }

  void ReadLength(Spec* spec) {
    // Reads past the end give '\0', so looking ahead for "ll" or "I64" needs no bounds checks.
    auto at = [this](size_t i) { return m_at + i < m_format.size() ? m_format[m_at + i] : '\0'; };
    switch (at(0)) {
      case 'h':
        spec->length = at(1) == 'h' ? Length::kChar : Length::kShort;
        m_at += at(1) == 'h' ? 2 : 1;
        break;
      case 'l':
        spec->length = Length::kLong;
        m_at += at(1) == 'l' ? 2 : 1;
        break;
      case 'L':
      case 'q':
      case 'j':
      case 'z':
      case 'Z':
      case 't':
        spec->length = Length::kLong;
        ++m_at;
        break;
      case 'I':
        if (at(1) == '6' && at(2) == '4') {
          spec->length = Length::kLong;
          m_at += 3;
        } else if (at(1) == '3' && at(2) == '2') {
          m_at += 3;
        } else {
          spec->length = Length::kLong;
          ++m_at;
        }
        break;
      default:
        break;
    }
  }

  // Pads `text` (cut to the precision when asked) to the field width with blanks.
  void EmitText(const Spec& spec, std::string_view text, bool usePrecision) {
    if (usePrecision && spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision)) {
      text = text.substr(0, static_cast<size_t>(spec.precision));
    }
    // Width and precision count bytes. "abc" with "%5.2s" is cut to "ab" and gets three blanks in
    // front.
    const size_t pad =
        spec.width > 0 && text.size() < static_cast<size_t>(spec.width) ? spec.width - text.size()
                                                                         : 0;
    if (!spec.left) Append(std::string(pad, ' '));
    Append(text);
    if (spec.left) Append(std::string(pad, ' '));
  }

  // A conversion rebuilt from flags the C library defines for it, with a matching argument.
  std::string CFormat(const Spec& spec, const char* flags, const char* length, char conversion) {
    std::string f = "%";
    // Only flags named in `flags` and set in the spec are copied, in the order of `flags`.
    // "%-08.3hd" becomes "%-08.3lld", because the value is cut to its length beforehand and passed
    // as long long.
    for (const char* flag = flags; *flag != 0; ++flag) {
      const bool on = (*flag == '-' && spec.left) || (*flag == '+' && spec.plus) ||
                      (*flag == ' ' && spec.space) || (*flag == '#' && spec.alternate) ||
                      (*flag == '0' && spec.zero);
      if (on) f += *flag;
    }
    if (spec.width >= 0) f += std::to_string(spec.width);
    if (spec.precision >= 0 && conversion != 'c') f += "." + std::to_string(spec.precision);
    f += length;
    f += conversion;
    return f;
  }

  // T must be exactly the type that cformat names, since snprintf cannot check it.
  template <class T>
  void EmitC(const std::string& cformat, T value) {
    const size_t room = kFormatLimit - std::min(m_out.size(), kFormatLimit);
    std::string buffer(room + 1, '\0');
    const int n = std::snprintf(buffer.data(), buffer.size(), cformat.c_str(), value);
    // snprintf returns the full length it wanted, which can exceed the buffer, so it is capped at
    // room. A negative result is an error and adds nothing.
    if (n > 0) Append(std::string_view(buffer.data(), std::min<size_t>(n, room)));
  }

  // Cuts as C would for the given length: 300 with "%hhd" prints 44, and 4294967295 with "%d"
  // prints -1.
  static int64_t SignedOfLength(int64_t v, Length length) {
    switch (length) {
      case Length::kChar:
        return static_cast<int8_t>(v);
      case Length::kShort:
        return static_cast<int16_t>(v);
      case Length::kDefault:
        return static_cast<int32_t>(v);
      case Length::kLong:
        break;
    }
    return v;
  }
  // The unsigned counterpart: -1 prints 4294967295 with "%u" and ff with "%hhx".
  static uint64_t UnsignedOfLength(uint64_t v, Length length) {
    switch (length) {
      case Length::kChar:
        return static_cast<uint8_t>(v);
      case Length::kShort:
        return static_cast<uint16_t>(v);
      case Length::kDefault:
        return static_cast<uint32_t>(v);
      case Length::kLong:
        break;
    }
    return v;
  }

  void Emit(const Spec& spec, const FormatArg& arg) {
    const char c = spec.conversion;
    const bool textArg = arg.GetKind() == FormatArg::Kind::kText;
    if (c == 's' || c == 'S') {
      if (textArg) {
        EmitText(spec, arg.RawText(), true);
      } else {
        // The temporary string lives until the call ends, so the view EmitText gets stays valid.
        // Precision cuts numbers too: 12345 with "%.2s" prints 12.
        EmitText(spec, arg.Text(), true);
      }
      return;
    }
    if (textArg) {
      // A text where a number or a character is asked for shows as the text.
      EmitText(spec, arg.RawText(), false);
      return;
    }
    switch (c) {
      case 'd':
      case 'i':
        EmitC(CFormat(spec, "-+ 0", "ll", 'd'),
              static_cast<long long>(SignedOfLength(arg.Signed(), spec.length)));
        return;
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        EmitC(CFormat(spec, "-#0", "ll", c),
              static_cast<unsigned long long>(UnsignedOfLength(arg.Unsigned(), spec.length)));
        return;
      // A fresh Spec keeps only the alignment and width. The value is not cut to a length, and the
      // '#' flag puts 0x before any value but zero.
      case 'p': {
        Spec pointer;
        pointer.left = spec.left;
        pointer.alternate = true;
        pointer.width = spec.width;
        EmitC(CFormat(pointer, "-#", "ll", 'x'), static_cast<unsigned long long>(arg.Unsigned()));
        return;
      }
      case 'c':
      case 'C': {
        // Only the low byte counts, so 321 prints 'A'. The view has length 1, so a zero byte is
        // written too and does not end the text.
        const char ch = static_cast<char>(arg.Unsigned());
        EmitText(spec, std::string_view(&ch, 1), false);
        return;
      }
      default:
        // No length is passed on because Real() gives a double; "%Lf" is therefore printed as
        // "%f".
        EmitC(CFormat(spec, "-+ #0", "", c), arg.Real());
        return;
    }
  }

  std::string_view m_format;
  std::span<const FormatArg> m_args;
  size_t m_at = 0;
  size_t m_next = 0;
  std::string m_out;
};

}  // namespace

int64_t FormatArg::Signed() const {
  switch (m_kind) {
    case Kind::kSigned:
      return m_signed;
    case Kind::kUnsigned:
      return static_cast<int64_t>(m_unsigned);
    case Kind::kReal:
      // A NaN fails every comparison, so it must be caught before the range tests or it would
      // reach the cast. Casting a double outside the int64_t range is undefined, hence the limits
      // just below 2^63.
      if (std::isnan(m_real)) return 0;
      if (m_real >= 9.2e18) return std::numeric_limits<int64_t>::max();
      if (m_real <= -9.2e18) return std::numeric_limits<int64_t>::min();
      return static_cast<int64_t>(m_real);
    case Kind::kText:
      break;
  }
  return 0;
}

uint64_t FormatArg::Unsigned() const {
  if (m_kind == Kind::kUnsigned) return m_unsigned;
  // The upper half of the range does not fit Signed(), so it is cast here, and from 1.8e19 on it
  // becomes the largest value. Smaller reals go through Signed(), so -1.0 wraps to the largest
  // uint64_t.
  if (m_kind == Kind::kReal && m_real >= 9.2e18) {
    return m_real >= 1.8e19 ? std::numeric_limits<uint64_t>::max()
                            : static_cast<uint64_t>(m_real);
  }
  return static_cast<uint64_t>(Signed());
}

double FormatArg::Real() const {
  switch (m_kind) {
    case Kind::kSigned:
      return static_cast<double>(m_signed);
    case Kind::kUnsigned:
      return static_cast<double>(m_unsigned);
    case Kind::kReal:
      return m_real;
    // A text has no numeric value and gives 0.0; Emit prints texts before it would ask for one.
    case Kind::kText:
      break;
  }
  return 0.0;
}

std::string FormatArg::Text() const {
  switch (m_kind) {
    case Kind::kSigned:
      return std::to_string(m_signed);
    case Kind::kUnsigned:
      return std::to_string(m_unsigned);
    case Kind::kReal: {
      char buffer[64];
      // "%g" keeps six significant digits, so 1234567.0 becomes 1.23457e+06, and the result fits
      // the buffer for any double.
      std::snprintf(buffer, sizeof buffer, "%g", m_real);
      return buffer;
    }
    case Kind::kText:
      break;
  }
  return std::string(m_text);
}

// The formatter only views the format and the arguments, so both need to last just for this call;
// the returned string owns its text.
std::string FormatStringList(std::string_view format, std::span<const FormatArg> args) {
  return Formatter(format, args).Run();
}

}  // namespace Installer
