#include "launcher/flow/CommandLine.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

#include "core/System/String/String.h"

namespace Corvane::CommandLine {
namespace {

constexpr size_t kPatternSize = 1024;

QRegularExpression Pattern(const char* format, const std::string& name) {
  char pattern[kPatternSize];
  Quillmar::String::Format(pattern, sizeof pattern, format, name.c_str());
  return QRegularExpression(QString::fromUtf8(pattern), QRegularExpression::CaseInsensitiveOption |
                                QRegularExpression::DotMatchesEverythingOption);
}

// Whole-argument match: the patterns are anchored at both ends.
QRegularExpressionMatch FirstMatch(const QStringList& arguments, const QRegularExpression& pattern) {
  for (const QString& argument : arguments) {
    QRegularExpressionMatch match = pattern.match(argument);
    if (match.hasMatch() && match.capturedLength(0) == argument.size()) return match;
  }
  return QRegularExpressionMatch();
}

std::string CutAtQuote(std::string value) {
  const size_t quote = value.find('"');
  if (quote != std::string::npos) value.erase(quote);
  return value;
}

QStringList ApplicationArguments() {
  return QCoreApplication::instance() != nullptr ? QCoreApplication::arguments() : QStringList();
}

}  // namespace

bool HasOption(const QStringList& arguments, const std::string& name) {
  return FirstMatch(arguments, Pattern("^--%s=?.*$", name)).hasMatch();
}

std::string OptionValue(const QStringList& arguments, const std::string& name,
                        const std::string& defaultValue) {
  std::string result = defaultValue;
  const QRegularExpressionMatch match = FirstMatch(arguments, Pattern("^--%s=(.*$)", name));
  if (match.hasMatch()) result = match.captured(1).toStdString();
  return CutAtQuote(result);
}

bool HasOption(const std::string& name) { return HasOption(ApplicationArguments(), name); }

std::string OptionValue(const std::string& name, const std::string& defaultValue) {
  return OptionValue(ApplicationArguments(), name, defaultValue);
}

}  // namespace Corvane::CommandLine

namespace Corvane {

std::string SystemLocaleName() {
  std::string name = QLocale::system().name().toLatin1().toStdString();
  const size_t nul = name.find('\0');
  if (nul != std::string::npos) name.erase(nul);
  return name;
}

}  // namespace Corvane
