/*
 * Builds message commands from script attributes and turns their text into a status while the
 * element is read. The shared parser calls SetMessage, which expands the text and hands it to the
 * subclass's MakeStatus; the stored result then waits for Validate.
 */
#include "agent/installer/commands/MessageCommands.h"

#include <memory>
#include <string>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/script/CommandFactory.h"

namespace Installer {

namespace {

// Made through the shared table of Message.
template <class T>
InstallerStatus CreateMessage(const char** attributes, std::unique_ptr<FileOperation>* command) {
  auto made = std::make_unique<T>();
  // The reference stays good after the move below, since moving a unique_ptr leaves the object in
  // place.
  Message& object = *made;
  *command = std::move(made);
  return Message::Attributes().ParseAll(object, attributes);
}

}  // namespace

const AttributeParser<Message>& Message::Attributes() {
  static const AttributeParser<Message> table{{"message", &Message::SetMessage}};
  return table;
}

InstallerStatus Message::SetMessage(const char* value) {
  std::string text;
  InstallerStatus status = ExpandText(value, &text);
  // On failure m_status keeps its previous value, and the parser gets the expansion error.
  if (status.IsFailure()) return status;
  m_status = MakeStatus(std::move(text));
  return {};
}

InstallerStatus Flunk::MakeStatus(std::string text) const {
  return InstallerStatus::Error(std::move(text));
}

InstallerStatus Warn::MakeStatus(std::string text) const {
  return InstallerStatus::Warning(std::move(text));
}

InstallerStatus Log::MakeStatus(std::string text) const {
  return InstallerStatus::Information(std::move(text));
}

void RegisterMessageCommands() {
  RegisterCommand("Flunk", &CreateMessage<Flunk>);
  RegisterCommand("Warn", &CreateMessage<Warn>);
  RegisterCommand("Installer::Log", &CreateMessage<Log>);
}

}  // namespace Installer
