#include "agent/service/core/Options.h"

#include <strings.h>

#include <cstring>
#include <limits>

#include "agent/service/base/Log.h"
#include "core/System/Process/Process.h"
#include "core/System/String/String.h"

namespace Vedev {
namespace {

// Skips what the C library's atoi skips (spaces, one sign) and reads the digits after it.
// Values out of the 32-bit range stop at its ends (atoi leaves them undefined).
int32_t LeadingNumber(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) break;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

bool StartsWithNoCase(const std::string& argument, const char* option) {
  return Quillmar::String::EqualsNoCaseN(argument.c_str(), option, std::strlen(option));
}

void ReadSwitch(const std::vector<std::string>& arguments, const char* option, bool* field) {
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (Quillmar::String::EqualsNoCase(arguments[i].c_str(), option)) *field = true;
  }
}

void ReadNumber(const std::vector<std::string>& arguments, const char* option, int32_t* field) {
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (StartsWithNoCase(arguments[i], option)) {
      *field = LeadingNumber(arguments[i].c_str() + std::strlen(option));
      return;
    }
  }
}

void ReadText(const std::vector<std::string>& arguments, const char* option, size_t fieldSize,
              std::string* field) {
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (StartsWithNoCase(arguments[i], option)) {
      // The rest up to a zero byte, as the C string the system passes would hold it.
      const char* rest = arguments[i].c_str() + std::strlen(option);
      const size_t length = std::strlen(rest);
      if (length < fieldSize) field->assign(rest, length);
    }
  }
}

bool OwnArguments(std::vector<std::string>* out) {
  Quillmar::Process::ArgumentList list;
  if (!Quillmar::Process::GetArguments(&list)) return false;
  *out = list.texts;
  return true;
}

}  // namespace

Options* GetOptions() {
  static Options options;
  return &options;
}

void ParseArguments(Options* options, const std::vector<std::string>& arguments) {
  ReadNumber(arguments, "--port=", &options->port);
  ReadNumber(arguments, "--adminport=", &options->parentPort);
  if (options->parentPort < 1) {
    ReadNumber(arguments, "--betaport=", &options->parentPort);
  } else {
    options->adminInstance = true;
  }
  ReadSwitch(arguments, "--allowgamepost", &options->allowGamePost);
  ReadSwitch(arguments, "--allowexternip", &options->allowExternalAddress);
  ReadSwitch(arguments, "--nohttpauth", &options->noHttpAuthorization);
  ReadSwitch(arguments, "--testagentadmin", &options->testAgentAdmin);
  ReadText(arguments, "--db_path=", kDatabasePathSize, &options->databasePath);
  ReadText(arguments, "--locale=", kLocaleSize, &options->locale);
  ReadText(arguments, "--config=", kDatabasePathSize, &options->configPath);
  ReadNumber(arguments, "--autoclosedelay=", &options->autoCloseDelaySeconds);
  ReadSwitch(arguments, "--show", &options->show);
}

void ParseCommandLine(Options* options) {
  std::vector<std::string> arguments;
  if (!OwnArguments(&arguments)) return;
  ParseArguments(options, arguments);
  LogCommandLine(arguments);
}

void LogCommandLine(const std::vector<std::string>& arguments) {
  const size_t secretLength = strlen(kParentSecretArgument);
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string shown = arguments[i];
    if (i > 0 && shown.size() > secretLength &&
        strncasecmp(shown.c_str(), kParentSecretArgument, secretLength) == 0) {
      shown.replace(secretLength, std::string::npos, shown.size() - secretLength, '*');
    }
    LogAndPrint(kLogGeneral, "Argument[%d]: '%s'\n", static_cast<int>(i), shown.c_str());
  }
}

std::string JoinCommandLine() {
  std::vector<std::string> arguments;
  std::string joined;
  if (!OwnArguments(&arguments)) return joined;
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (i > 1) joined += '\n';
    joined += arguments[i];
  }
  return joined;
}

const char* RefusedOptionsMessage(const Options& options) {
  if (options.noHttpAuthorization && options.allowExternalAddress) {
    return "--nohttpauth cannot be combined with --allowexternip: the Vedev would serve other "
           "machines without authorization. Start it with one of them only.\n";
  }
  return nullptr;
}

}  // namespace Vedev
