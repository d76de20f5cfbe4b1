#include "agent/installer/script/FileOperation.h"

#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/script/CommandPool.h"

namespace Installer {

void* FileOperation::operator new(std::size_t size) {
  return CommandPool::Commands().Allocate(size);
}

void FileOperation::operator delete(void* command, std::size_t size) {
  CommandPool::Commands().Free(command, size);
}

void FileOperation::AfterStep() {
  ProgressStack::Advance(m_weight);
}

void OperationList::Clear() {
  m_commands.clear();
  m_requiredSpace = 0;
}

std::vector<std::string> OperationList::ClassNames() const {
  std::vector<std::string> names;
  names.reserve(m_commands.size());
  for (const std::unique_ptr<FileOperation>& command : m_commands) {
    names.push_back(command->ClassName());
  }
  return names;
}

}  // namespace Installer
