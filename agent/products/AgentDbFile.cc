// The per-installation file "<install folder>/.agent.db": the product's configuration keys under
// its uid, so that an installed folder can be registered or installed over again.
#include <strings.h>

#include "agent/products/Product.h"
#include "agent/service/base/Log.h"
#include "agent/service/util/Json.h"
#include "core/System/File/File.h"
#include "core/System/File/Replace.h"
#include "shared/Json/Reader.h"
#include "shared/Json/Writer.h"
#include "shared/System/System.h"

namespace Vedev {
namespace {

// The whole file, or "" when it cannot be read. A file longer than the JSON reader takes is
// cut just past its limit (the reader then refuses it) rather than read whole.
std::string ReadWholeFile(const std::string& path) {
  Quillmar::File::Handle* handle = nullptr;
  if (!Quillmar::File::Open(path.c_str(),
                            Quillmar::File::kModeExistingOnly | Quillmar::File::kModeRead |
                                Quillmar::File::kModeRead2,
                            &handle)) {
    return std::string();
  }
  std::string text;
  Quillmar::File::FileInfo info;
  if (Quillmar::File::GetFileInfo(handle, &info) && info.size > 0) {
    const int64_t limit = static_cast<int64_t>(json::Reader::kDefaultMaxBytes) + 1;
    text.resize(static_cast<size_t>(info.size < limit ? info.size : limit));
    uint32_t count = static_cast<uint32_t>(text.size());
    if (Quillmar::File::ReadAt(handle, text.data(), 0, &count, 0)) {
      text.resize(count);
    } else {
      text.clear();
    }
  }
  Quillmar::File::Close(handle);
  return text;
}

}  // namespace

std::string Product::MakeAgentDbPath() const {
  const std::string path = GetInstallDir() + "/" + kAgentDbFileName;
  return path.size() < kAgentDbPathSize ? path : std::string();
}

bool Product::HasAgentDbFile() const {
  const std::string path = MakeAgentDbPath();
  return !path.empty() && Quillmar::File::IsFile(path.c_str());
}

bool Product::IsAgentDbReadable() const {
  const std::string path = MakeAgentDbPath();
  return !path.empty() && CheckPathAccess(path.c_str(), kPathReadable);
}

bool Product::WriteAgentDbFile(const std::string& uid) {
  const std::string path = MakeAgentDbPath();
  if (path.empty()) {
    return false;
  }
  json::Object config;
  WriteConfigKeys(config);
  config["preinstalled"] = true;
  json::Object root;
  root["uid"] = uid;
  root["config"] = std::move(config);
  std::string text;
  json::Writer::Write(root, text);
  // Replaced whole: a crash leaves the previous file or the new one, never a cut one.
  if (!Quillmar::File::ReplaceData(path.c_str(), text)) {
    LogAndPrint(kLogErrors, "Product %s: cannot write %s.\n", GetUid().c_str(), path.c_str());
    return false;
  }
  return true;
}

bool Product::LoadAgentDbFile(const std::string& uid) {
  const std::string path = MakeAgentDbPath();
  if (path.empty()) {
    return false;
  }
  return LoadAgentDbText(uid, ReadWholeFile(path), path);
}

bool Product::LoadAgentDbText(const std::string& uid, const std::string& text,
                              const std::string& path) {
  if (text.empty()) {
    return false;
  }
  JsonBody body(text);
  if (!body.IsValid()) {
    LogAndPrint(kLogErrors, "Product %s: %s is not a game record.\n", GetUid().c_str(),
                path.c_str());
    return false;
  }
  const json::Object& root = body.Root();
  auto stored = root.Find("uid");
  if (stored == root.end() || !stored->element.IsString() ||
      strcasecmp(stored->element.ConstCast<json::String>().Value().c_str(), uid.c_str()) != 0) {
    LogAndPrint(kLogErrors, "Product %s: %s belongs to another game.\n", GetUid().c_str(),
                path.c_str());
    return false;
  }
  auto config = root.Find("config");
  if (config == root.end() || !Restore(config->element)) {
    LogAndPrint(kLogErrors, "Product %s: %s holds no readable configuration.\n",
                GetUid().c_str(), path.c_str());
    return false;
  }
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  m_fields.everPlayable = true;
  // A folder found on disk, whoever wrote its record: no install of this Vedev made it.
  m_fields.installedByVedev = false;
  return true;
}

}  // namespace Vedev
