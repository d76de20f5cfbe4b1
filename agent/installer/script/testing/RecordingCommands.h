// Test support: a command factory that makes a plain command of every class it is asked for and
// keeps each command's attributes, with canned answers for chosen classes.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agent/installer/script/CommandFactory.h"
#include "platform/ServiceSlot.h"

namespace Installer::Testing {

class RecordedCommand : public FileOperation {
 public:
  RecordedCommand(std::string className, std::map<std::string, std::string> attributes)
      : FileOperation(className), attributes(std::move(attributes)) {}
  std::map<std::string, std::string> attributes;
};

class RecordingFactory : public ICommandFactory {
 public:
  struct Answer {
    InstallerStatus status;
    bool handOut = true;  // a command comes back with the status
  };

  InstallerStatus Create(std::string_view className, const char** attributes,
                         std::unique_ptr<FileOperation>* command) override {
    std::map<std::string, std::string> read;
    for (; attributes != nullptr && attributes[0] != nullptr; attributes += 2) {
      read[attributes[0]] = attributes[1];
    }
    Answer answer;
    if (auto found = answers.find(std::string(className)); found != answers.end()) {
      answer = found->second;
    }
    if (answer.handOut) {
      *command = std::make_unique<RecordedCommand>(std::string(className), std::move(read));
    }
    return answer.status;
  }

  std::map<std::string, Answer> answers;
};

using ScopedCommandFactory =
    Quillmar::Platform::ScopedServiceForTesting<ICommandFactory, &SetCommandFactory>;

inline const RecordedCommand& Recorded(const OperationList& list, size_t index) {
  return static_cast<const RecordedCommand&>(list.At(index));
}

}  // namespace Installer::Testing
