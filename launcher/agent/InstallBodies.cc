// The JSON bodies of the install requests, built on the caller's thread before they are queued.
#include <unistd.h>

#include <cstdarg>
#include <vector>

#include "core/System/File/Paths.h"
#include "core/System/String/String.h"
#include "launcher/agent/Backend.h"
#include "launcher/agent/BoundedFormat.h"

namespace Corvane {
namespace {

constexpr size_t kBodySize = 8192;
constexpr size_t kItemSize = 1024;

// Replaces every `character` by `replacement`, resuming just behind each inserted replacement,
// so that a replacement holding the character is inserted once per occurrence.
void ReplaceAllChars(std::string& text, char character, const std::string& replacement) {
  for (size_t at = text.find(character); at != std::string::npos;
       at = text.find(character, at + replacement.size())) {
    text.replace(at, 1, replacement);
  }
}

// Slashes for backslashes, then every double quote escaped; nothing else is escaped.
std::string TreatFolder(const std::string& folder) {
  std::string text = folder;
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  ReplaceAllChars(text, '"', "\\\"");
  return text;
}

// The text cut to what a buffer of kItemSize bytes holds.
std::string Bounded(const std::string& text) {
  return text.size() < kItemSize ? text : text.substr(0, kItemSize - 1);
}

const char* Flag(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string Backend::FormatBody(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatBounded(kBodySize, format, args);
  va_end(args);
  return text;
}

std::string Backend::BuildInstallDataBody(const std::string& uid, const std::string& path) {
  char slashed[kItemSize];
  Quillmar::File::ToPosixPath(Bounded(path).c_str(), slashed, sizeof slashed);
  return FormatBody(
      "{\t\"uid\":\"%s\",\n\t\"config\":{\n\t\t\"form\":{\n\t\t\t\"tome_path\":{\n"
      "\t\t\t\t\"tome_path\":\"%s\"\t\t\t}\n\t\t}\n\t}\n}\n",
      uid.c_str(), slashed);
}

std::string Backend::BuildGameDirBody(const std::string& uid, const std::string& folder) {
  return FormatBody(
      "{\t\"uid\":\"%s\",\n\t\"config\":{\n\t\t\"form\":{\t\t\t\"eula\":{\"eula\":false},\n"
      "\t\t\t\"game_dir\":{\"game_dir\":\"%s\"}\n\t\t}\n\t}\n}\n",
      uid.c_str(), TreatFolder(folder).c_str());
}

std::string Backend::BuildLanguageBody(const std::string& uid,
                                       const std::vector<std::string>& languages) {
  std::string list;
  for (const std::string& language : languages) {
    if (!list.empty()) list += ", ";
    list += Bounded("\"" + language + "\"");
  }
  return FormatBody(
      "{\t\"uid\":\"%s\",\n\t\"config\":{\n\t\t\"form\":{\t\t\t\"language\":{\"language\":[%s]}\n"
      "\t\t}\n\t}\n}\n",
      uid.c_str(), list.c_str());
}

std::string Backend::BuildInstallTicketBody(const std::string& uid, const std::string& folder,
                                            const std::string& languages, bool force) {
  return FormatBody(
      "{\t\"monitor_pid\":%d,\n\t\"uid\":\"%s\",\n\t\"config\":{\n\t\t\"form\":{\t\t\t"
      "\"eula\":{\"eula\":true},\n\t\t\t\"game_dir\":{\"game_dir\":\"%s\"},\n\t\t\t"
      "\"language\":{\"language\":[%s]},\n\t\t\t\"finalized\":true,\n\t\t\t"
      "\"force_install\":%s\n\t\t}\n\t}\n}\n",
      static_cast<int>(getpid()), uid.c_str(), TreatFolder(folder).c_str(), languages.c_str(),
      Flag(force));
}

std::string Backend::BuildInstructionsBody(const Game& entry, const Game& current, bool force) {
  std::string dataset = "[\"mac\"";
  dataset += current.diskInstall ? ",\"disk\"" : ",\"web\"";
  dataset += current.encrypted ? ",\"encrypted\"" : ",\"unencrypted\"";
  dataset += ",\"" + entry.uid + "\"";
  dataset += current.migrate ? ",\"migrate\"]" : "]";
  const std::string product =
      entry.productSpecific != nullptr ? entry.productSpecific->ProductCode() : std::string();
  // No instructions patch server is configured in this Launcher.
  const std::string patchUrl;
  return FormatBody(
      "{\t\"monitor_pid\":%d,\n\t\"uid\":\"%s\",\n\t\"instructions_patch_url\":\"%s\",\n\t"
      "\"instructions_dataset\":%s,\n\t\"instructions_product\":\"%s\",\n\t\"force_install\":%s\n"
      "}\n",
      static_cast<int>(getpid()), entry.uid.c_str(), patchUrl.c_str(), dataset.c_str(),
      product.c_str(), Flag(force));
}

}  // namespace Corvane
