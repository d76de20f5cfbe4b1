#include "agent/products/update/UpdateEvents.h"

#include <strings.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/products/Product.h"
#include "agent/service/admin/ElevatedClient.h"
#include "agent/service/base/Log.h"
#include "agent/service/util/Json.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/File/Replace.h"

namespace Vedev {
namespace {

// A path that stays inside the install folder: relative, without a ".." part.
bool IsInsideRelative(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

bool CheckPaths(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (!IsInsideRelative(path)) {
      LogAndPrint(kLogErrors, "Update event path leaves the install folder: '%s'\n",
                  path.c_str());
      return false;
    }
  }
  return true;
}

class EventImpl {
 public:
  virtual ~EventImpl() = default;
  virtual bool ReadJson(const json::Object& object) = 0;
  virtual bool Execute(Product& product) = 0;
};

class FirewallException final : public EventImpl {
 public:
  bool ReadJson(const json::Object& object) override {
    return Json::GetString(object, "relative_path", m_path) &&
           Json::GetString(object, "description", m_description) && CheckPaths({m_path});
  }
  bool Execute(Product& product) override {
    // Whether the exception was added does not decide the event.
    Admin::AddFirewallException(product.MakePath(m_path).c_str(), m_description.c_str());
    return true;
  }

 private:
  std::string m_path;
  std::string m_description;
};

class WriteConfigFile final : public EventImpl {
 public:
  bool ReadJson(const json::Object& object) override {
    return Json::GetString(object, "relative_path", m_path) &&
           Json::GetString(object, "contents", m_contents) && CheckPaths({m_path});
  }
  bool Execute(Product& product) override {
    return Quillmar::File::ReplaceData(product.MakePath(m_path).c_str(), m_contents);
  }

 private:
  std::string m_path;
  std::string m_contents;
};

class RemovePaths final : public EventImpl {
 public:
  explicit RemovePaths(bool folders) : m_folders(folders) {}
  bool ReadJson(const json::Object& object) override {
    return Json::GetStringArray(object, "relative_paths", m_paths) && CheckPaths(m_paths);
  }
  bool Execute(Product& product) override {
    const uint32_t kind = m_folders ? Quillmar::File::kKindFolder : Quillmar::File::kKindFile;
    for (const std::string& relative : m_paths) {
      const std::string path = product.MakePath(relative);
      if (!IsKind(path, kind)) continue;
      const bool removed = m_folders ? Quillmar::File::RemoveDirectoryTree(path.c_str(), false)
                                     : Quillmar::File::Delete(path.c_str());
      if (!removed && IsKind(path, kind)) return false;
    }
    return true;
  }

 private:
  static bool IsKind(const std::string& path, uint32_t kind) {
    return kind == Quillmar::File::kKindFolder ? Quillmar::File::IsLocalDirectory(path.c_str())
                                               : Quillmar::File::IsLocalFile(path.c_str());
  }
  const bool m_folders;
  std::vector<std::string> m_paths;
};

class UpdateEvent final : public OnUpdateEvent {
 public:
  explicit UpdateEvent(std::unique_ptr<EventImpl> impl) : m_impl(std::move(impl)) {}
  bool Execute(Product& product) override { return m_impl->Execute(product); }

 private:
  std::unique_ptr<EventImpl> m_impl;
};

}  // namespace

Scoped<OnUpdateEvent> MakeOnUpdateEvent(const json::Object& definition) {
  std::string type;
  if (!Json::GetString(definition, "type", type)) return Scoped<OnUpdateEvent>();
  std::unique_ptr<EventImpl> impl;
  if (strcasecmp(type.c_str(), "firewall_exception") == 0) {
    impl = std::make_unique<FirewallException>();
  } else if (strcasecmp(type.c_str(), "write_config_file") == 0) {
    impl = std::make_unique<WriteConfigFile>();
  } else if (strcasecmp(type.c_str(), "remove_files") == 0) {
    impl = std::make_unique<RemovePaths>(false);
  } else if (strcasecmp(type.c_str(), "remove_folders") == 0) {
    impl = std::make_unique<RemovePaths>(true);
  }
  if (!impl || !impl->ReadJson(definition)) return Scoped<OnUpdateEvent>();
  return Scoped<OnUpdateEvent>(new UpdateEvent(std::move(impl)));
}

}  // namespace Vedev
