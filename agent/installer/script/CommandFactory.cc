#include "agent/installer/script/CommandFactory.h"

#include <mutex>
#include <unordered_map>

#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"
#include "platform/ServiceSlot.h"

namespace Installer {

namespace {

class CommandRegistry final : public ICommandFactory {
 public:
  bool Register(std::string_view className, CommandCreateFunction create) {
    std::lock_guard<std::mutex> hold(m_lock);
    return create != nullptr && m_classes.try_emplace(std::string(className), create).second;
  }

  InstallerStatus Create(std::string_view className, const char** attributes,
                         std::unique_ptr<FileOperation>* command) override {
    const CommandCreateFunction create = FindCreate(className);
    if (create == nullptr) {
      return InstallerStatus::Error(LocalizeFormat(
          "The command \"%s\" is not part of this installer. {ContactTechSupport} "
          "(CommandRegistry)",
          className));
    }
    return create(attributes, command);
  }

  // A class keeps its first function (Register never replaces one).
  CommandCreateFunction FindCreate(std::string_view className) override {
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_classes.find(className);
    return found != m_classes.end() ? found->second : nullptr;
  }

 private:
  std::mutex m_lock;
  std::unordered_map<std::string, CommandCreateFunction, InMemoryNameHash, std::equal_to<>>
      m_classes;
};

CommandRegistry& Registry() {
  static CommandRegistry* const registry = new CommandRegistry();
  return *registry;
}

Quillmar::Platform::ServiceSlot<ICommandFactory> g_factory;

}  // namespace

bool RegisterCommand(std::string_view className, CommandCreateFunction create) {
  return Registry().Register(className, create);
}

ICommandFactory& GetCommandRegistry() {
  return Registry();
}

ICommandFactory& GetCommandFactory() {
  return g_factory.Get(Registry());
}

ICommandFactory* SetCommandFactory(ICommandFactory* factory) {
  return g_factory.Install(factory);
}

AttributeList::AttributeList(std::initializer_list<std::pair<const char*, std::string>> pairs) {
  for (const auto& [name, value] : pairs) Add(name, value);
}

void AttributeList::Add(const char* name, std::string value) {
  if (value.empty()) return;
  m_texts.emplace_back(name);
  m_texts.push_back(std::move(value));
}

const char** AttributeList::Get() {
  m_pointers.clear();
  for (const std::string& text : m_texts) m_pointers.push_back(text.c_str());
  m_pointers.push_back(nullptr);
  return m_pointers.data();
}

}  // namespace Installer
