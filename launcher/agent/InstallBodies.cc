// The JSON bodies of the install requests, built on the caller's thread before they are queued.
#include <unistd.h>

#include <cstdarg>
#include <vector>

#include "core/System/File/Paths.h"
#include "core/System/String/String.h"
#include "launcher/agent/Backend.h"
#include "launcher/agent/BoundedFormat.h"
#include "shared/Json/Reader.h"
#include "shared/Json/Writer.h"

namespace Corvane {
namespace {

constexpr size_t kBodySize = 8192;
// The longest value a body takes (a path, a language, the patch URL), terminator included.
constexpr size_t kItemSize = 1024;

// A value that does not fit its room refuses the body rather than travel cut: a cut folder or
// URL names another place. Marks `refused` and answers the value's JSON text otherwise.
std::string Item(const std::string& text, bool* refused) {
  if (text.size() >= kItemSize) *refused = true;
  return json::Writer::Quote(text);
}

// A path in slash form, as a JSON string.
std::string PathItem(const std::string& path, bool* refused) {
  std::string slashed = path;
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  return Item(slashed, refused);
}

// The languages as the content of a JSON array: each a JSON string, joined by ", ".
std::string LanguageList(const std::vector<std::string>& languages, bool* refused) {
  std::string list;
  for (const std::string& language : languages) {
    if (!list.empty()) list += ", ";
    list += Item(language, refused);
  }
  return list;
}

// Ready list content ("\"enUS\", \"deDE\"") read back into its languages: only a list of JSON
// strings is one; anything else refuses the body (it would change the body's structure).
std::vector<std::string> ReadLanguageList(const std::string& content, bool* refused) {
  std::vector<std::string> languages;
  json::Object holder;
  try {
    json::Reader::Read("{\"l\":[" + content + "]}", holder);
    for (const json::UnknownElement& element : holder["l"].ConstCast<json::Array>()) {
      languages.push_back(element.ConstCast<json::String>().Value());
    }
  } catch (const json::Exception&) {
    *refused = true;
  }
  return languages;
}

const char* Flag(bool value) {
  return value ? "true" : "false";
}

// The filled template, or "" when a value was refused or the whole body does not fit the body's
// buffer.
std::string Finish(bool refused, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string Finish(bool refused, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  const int length = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string body;
  if (!refused && length >= 0 && static_cast<size_t>(length) < kBodySize) {
    body = FormatBounded(kBodySize, format, args);
  }
  va_end(args);
  return body;
}

}  // namespace

std::string Backend::FormatBody(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatBounded(kBodySize, format, args);
  va_end(args);
  return text;
}

std::string Backend::BuildInstallDataBody(const std::string& uid, const std::string& path) {
  bool refused = false;
  const std::string id = Item(uid, &refused);
  const std::string tome = PathItem(path, &refused);
  return Finish(refused,
                "{\t\"uid\":%s,\n\t\"config\":{\n\t\t\"form\":{\n\t\t\t"
                "\"tome_path\":{\n\t\t\t\t\"tome_path\":%s\t\t\t}\n\t\t}\n"
                "\t}\n}\n",
                id.c_str(), tome.c_str());
}

std::string Backend::BuildGameDirBody(const std::string& uid, const std::string& folder) {
  bool refused = false;
  const std::string id = Item(uid, &refused);
  const std::string dir = PathItem(folder, &refused);
  return Finish(refused,
                "{\t\"uid\":%s,\n\t\"config\":{\n\t\t\"form\":{\t\t\t"
                "\"eula\":{\"eula\":false},\n\t\t\t\"game_dir\":"
                "{\"game_dir\":%s}\n\t\t}\n\t}\n}\n",
                id.c_str(), dir.c_str());
}

std::string Backend::BuildLanguageBody(const std::string& uid,
                                       const std::vector<std::string>& languages) {
  bool refused = false;
  const std::string id = Item(uid, &refused);
  const std::string list = LanguageList(languages, &refused);
  return Finish(refused,
                "{\t\"uid\":%s,\n\t\"config\":{\n\t\t\"form\":{\t\t\t"
                "\"language\":{\"language\":[%s]}\n\t\t}\n\t}\n}\n",
                id.c_str(), list.c_str());
}

std::string Backend::BuildInstallTicketBody(const std::string& uid, const std::string& folder,
                                            const std::string& languages, bool force) {
  bool refused = false;
  const std::string id = Item(uid, &refused);
  const std::string dir = PathItem(folder, &refused);
  const std::string list = LanguageList(ReadLanguageList(languages, &refused), &refused);
  return Finish(refused,
                "{\t\"monitor_pid\":%d,\n\t\"uid\":%s,\n\t\"config\":{\n\t\t"
                "\"form\":{\t\t\t\"eula\":{\"eula\":true},\n\t\t\t\"game_dir\":"
                "{\"game_dir\":%s},\n\t\t\t\"language\":{\"language\":[%s]},\n\t\t\t"
                "\"finalized\":true,\n\t\t\t\"force_install\":%s\n\t\t}\n\t}\n}\n",
                static_cast<int>(getpid()), id.c_str(), dir.c_str(), list.c_str(), Flag(force));
}

std::string Backend::BuildInstructionsBody(const Game& entry, const Game& current, bool force) {
  bool refused = false;
  std::vector<std::string> tags = {"mac", current.diskInstall ? "disk" : "web",
                                   current.encrypted ? "encrypted" : "unencrypted", entry.uid};
  if (current.migrate) tags.push_back("migrate");
  std::string dataset = "[";
  for (const std::string& tag : tags) {
    if (dataset.size() > 1) dataset += ',';
    dataset += Item(tag, &refused);
  }
  dataset += ']';
  const std::string product =
      Item(entry.productSpecific != nullptr ? entry.productSpecific->ProductCode() : std::string(),
           &refused);
  // The version service of the instructions: the entry's own, else the current entry's (the
  // Launcher's patch URL, known once the Vedev answered for the Launcher's product).
  const std::string patchUrl =
      Item(!entry.patchUrl.empty() ? entry.patchUrl : current.patchUrl, &refused);
  const std::string id = Item(entry.uid, &refused);
  return Finish(refused,
                "{\t\"monitor_pid\":%d,\n\t\"uid\":%s,\n\t\"instructions_patch_url\":"
                "%s,\n\t\"instructions_dataset\":%s,\n\t\"instructions_product\":%s,"
                "\n\t\"force_install\":%s\n}\n",
                static_cast<int>(getpid()), id.c_str(), patchUrl.c_str(), dataset.c_str(),
                product.c_str(), Flag(force));
}

}  // namespace Corvane
