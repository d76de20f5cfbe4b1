// The commands that report a text from the install script: `flunk` (an error, which stops the
// script's load), `warn` (a warning, collected for the run's report) and `log` (a plain line in
// the message log). They report in the validation phase and do nothing afterwards.
//
// The one attribute, `message`, is expanded with the script's symbols (a key the table lacks
// stays in braces) when the element is read; without it the command reports nothing. Any other
// attribute: "Unrecognized attribute \"%s\". (AttributeParser::Parse)", the command still made.
#pragma once

#include "agent/installer/script/FileOperation.h"
#include "agent/installer/state/AttributeTable.h"

namespace Installer {

class Message : public FileOperation {
 public:
  using FileOperation::FileOperation;
  // The table all three share.
  static const AttributeParser<Message>& Attributes();

  // The status made from the `message` attribute.
  InstallerStatus Validate() override { return m_status; }

 protected:
  // The subclass's status with the expanded text.
  virtual InstallerStatus MakeStatus(std::string text) const = 0;

 private:
  InstallerStatus SetMessage(const char* value);
  InstallerStatus m_status;
};

class Flunk final : public Message {
 public:
  Flunk() : Message("Flunk") {}

 protected:
  InstallerStatus MakeStatus(std::string text) const override;
};

class Warn final : public Message {
 public:
  Warn() : Message("Warn") {}

 protected:
  InstallerStatus MakeStatus(std::string text) const override;
};

class Log final : public Message {
 public:
  Log() : Message("Installer::Log") {}

 protected:
  InstallerStatus MakeStatus(std::string text) const override;
};

void RegisterMessageCommands();

}  // namespace Installer
