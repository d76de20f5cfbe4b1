// The commands of an install script and the list the script parser fills with them.
//
// Every element of the install script that does something while the install runs becomes one
// FileOperation (a container element becomes two: one where it opens, one where it closes). The
// phases of a run walk the OperationList from first to last and call one operation of each
// command per phase; the command reads and writes the installer state (the context its
// containers opened) and answers an InstallerStatus. The base class does nothing in every phase.
//
// Command classes are made by name through the command factory (CommandFactory.h): the parser
// knows an element's class name, the factory knows how to build it from the element's
// attributes.
//
// Ownership: the OperationList owns its commands; the engine owns the list. Commands run on the
// thread that prepares the run (validation, disk space, conflict check) and then on the run's
// worker thread, one after the other; never two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

class FileOperation {
 public:
  // Flags() bits.
  static constexpr uint32_t kDrainJobsBefore = 2;  // drain the job pipeline before Execute
  static constexpr uint32_t kDrainJobsAfter = 4;   // ... and after AfterStep

  explicit FileOperation(std::string_view className) : m_className(className) {}
  virtual ~FileOperation() = default;
  FileOperation(const FileOperation&) = delete;
  FileOperation& operator=(const FileOperation&) = delete;

  // Commands live in the command pool (CommandPool.h): a script makes them by the ten thousand.
  static void* operator new(std::size_t size);
  static void operator delete(void* command, std::size_t size);

  // The phases, in the order a run calls them.
  virtual InstallerStatus Validate() { return {}; }
  // Sets the command's weight (its share of a phase's progress) and required space.
  virtual InstallerStatus CalculateDiskSpace() { return {}; }
  virtual InstallerStatus ConflictCheck() { return {}; }
  virtual InstallerStatus Preflight() { return {}; }
  virtual InstallerStatus Preload() { return {}; }
  // Advances the innermost progress range by the command's weight.
  virtual void AfterStep();
  virtual InstallerStatus Execute() { return {}; }
  virtual InstallerStatus Postflight() { return {}; }
  virtual uint32_t Flags() const { return kDrainJobsBefore; }

  // The class name the command was made under ("OpenTargetPath", "Repack").
  const std::string& ClassName() const { return m_className; }

  float Weight() const { return m_weight; }
  void SetWeight(float weight) { m_weight = weight; }
  uint64_t RequiredSpace() const { return m_requiredSpace; }
  void SetRequiredSpace(uint64_t bytes) { m_requiredSpace = bytes; }

 private:
  std::string m_className;
  float m_weight = 0.0f;
  uint64_t m_requiredSpace = 0;
};

// The loaded install script: its commands in document order and their total required space.
class OperationList {
 public:
  OperationList() = default;
  OperationList(const OperationList&) = delete;
  OperationList& operator=(const OperationList&) = delete;

  // Appends; a null command is ignored.
  void Add(std::unique_ptr<FileOperation> command) {
    if (command != nullptr) m_commands.push_back(std::move(command));
  }
  // Deletes every command; the required space becomes 0.
  void Clear();
  bool Empty() const { return m_commands.empty(); }
  size_t Size() const { return m_commands.size(); }
  FileOperation& At(size_t index) const { return *m_commands[index]; }
  // The class names in order. For logs and tests.
  std::vector<std::string> ClassNames() const;

  uint64_t RequiredSpace() const { return m_requiredSpace; }
  void SetRequiredSpace(uint64_t bytes) { m_requiredSpace = bytes; }

 private:
  std::vector<std::unique_ptr<FileOperation>> m_commands;
  uint64_t m_requiredSpace = 0;
};

}  // namespace Installer
