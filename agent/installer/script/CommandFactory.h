// How the script parser makes commands: by class name, from an element's attribute list.
//
// Command classes register a create function under their class name in the process's command
// registry (usually from a static registration in their own file):
//
//   InstallerStatus CreateFolderCreate(const char** attributes,
//                                      std::unique_ptr<FileOperation>* command);
//   static const bool registered = RegisterCommand("CreateFolder", &CreateFolderCreate);
//
// A create function hands out the command or none, and answers a status (an error for unknown
// or bad attributes; most classes hand out their command before they read the attributes, so a
// bad attribute still adds the command). The factory is a seam: tests install their own through
// SetCommandFactory.
//
// Threads: registration happens during static set-up or before a run; creation on the thread
// that parses the script. The registry has its own lock.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/installer/script/FileOperation.h"
#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

using CommandCreateFunction = InstallerStatus (*)(const char** attributes,
                                                  std::unique_ptr<FileOperation>* command);

class ICommandFactory {
 public:
  virtual ~ICommandFactory() = default;
  // Makes a command of the class from the attribute list (expat's form: name, value, ...,
  // null; null for none).
  virtual InstallerStatus Create(std::string_view className, const char** attributes,
                                 std::unique_ptr<FileOperation>* command) = 0;
  // The function Create calls for the class, where Create does nothing else, so that a caller
  // that makes a script's thousands of commands may find it once per class and call it itself;
  // null when there is none to offer (the caller then calls Create). A function once answered
  // stays the class's for the factory's life.
  virtual CommandCreateFunction FindCreate(std::string_view className) { return nullptr; }
};

// Adds the class to the registry; a name already registered keeps its first function. Answers
// whether this call added it.
bool RegisterCommand(std::string_view className, CommandCreateFunction create);
// The registry's factory: a class it does not hold hands out nothing and answers the error
// "The command \"%s\" is not part of this installer. {ContactTechSupport} (CommandRegistry)".
ICommandFactory& GetCommandRegistry();

// The factory the parser uses: the installed one, else the registry.
ICommandFactory& GetCommandFactory();
// Installs `factory` (null: the registry) and answers the previous one. The caller keeps it
// alive while it is installed.
ICommandFactory* SetCommandFactory(ICommandFactory* factory);

// An attribute list built in code, in expat's form, for the commands the parser makes for the
// deprecated elements. A pair with an empty value is left out.
class AttributeList {
 public:
  AttributeList() = default;
  AttributeList(std::initializer_list<std::pair<const char*, std::string>> pairs);
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;

  void Add(const char* name, std::string value);
  // Valid until the list changes or goes.
  const char** Get();

 private:
  std::vector<std::string> m_texts;
  std::vector<const char*> m_pointers;
};

}  // namespace Installer
