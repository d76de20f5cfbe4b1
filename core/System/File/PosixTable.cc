// The table of the plain layer: which slot answers which operation.
#include "core/System/File/FileError.h"
#include "core/System/File/PosixLayer.h"

namespace Quillmar::File {

namespace {

// Fails without touching the thread's error code, so a caller that reads the code afterwards sees
// whatever an earlier call left there.
bool NotAvailable(const StackRef&, Request*) {
  return false;
}

// Also fails, but records a code, so the caller can tell why it was refused.
bool NotSupported(const StackRef&, Request*) {
  SetErrorCode(kErrorNotSupported);
  return false;
}

bool ShutdownPlain(const StackRef&, Request*) {
  return true;
}

// Starts from a value-initialized table and fills the slots named below; an operation without a
// set line keeps its initial slot. ReadFile serves both read operations and WriteFile both writes,
// so any difference between the two has to reach them through their arguments.
constexpr OperationTable MakePosixTable() {
  OperationTable table{};
  auto set = [&table](uint32_t op, Operation fn) { table.slots[SlotOf(op)] = fn; };
  set(kOpVolumeQuery, &NotAvailable);
  set(kOpSetWorkingDirectory, &Posix::SetWorkingDirectory);
  set(kOpClose, &Posix::CloseFile);
  set(kOpReserved12, &NotSupported);
  set(kOpGetWorkingDirectory, &Posix::GetWorkingDirectory);
  set(kOpProcessDirFast, &Posix::ProcessDirFast);
  set(kOpGetFileType, &Posix::GetFileType);
  set(kOpFlush, &Posix::FlushFile);
  set(kOpGetFileInfo, &Posix::GetFileInfo);
  set(kOpGetFreeSpace, &Posix::GetFreeSpace);
  set(kOpGetPosition, &Posix::GetPosition);
  set(kOpGetRootChars, &Posix::GetRootChars);
  set(kOpIsAbsolutePath, &Posix::IsAbsolutePath);
  set(kOpIsFileInUse, &Posix::IsFileInUse);
  set(kOpMakeAbsolutePath, &Posix::MakeAbsolutePath);
  set(kOpCreateDirectory, &Posix::CreateDirectory);
  set(kOpMove, &Posix::Move);
  set(kOpCopy, &Posix::Copy);
  set(kOpOpen, &Posix::OpenFile);
  set(kOpRead, &Posix::ReadFile);
  set(kOpReadAt, &Posix::ReadFile);
  set(kOpRemoveDirectory, &Posix::RemoveDirectory);
  set(kOpSetCacheMode, &Posix::SetCacheMode);
  set(kOpSetEndOfFile, &Posix::SetEndOfFile);
  set(kOpSetFileInfo, &Posix::SetFileInfo);
  set(kOpSetPosition, &Posix::SetPosition);
  set(kOpHandleFlag, &NotAvailable);
  set(kOpHandleRange, &NotAvailable);
  set(kOpDelete, &Posix::Delete);
  set(kOpWrite, &Posix::WriteFile);
  set(kOpWriteAt, &Posix::WriteFile);
  set(kOpShutdown, &ShutdownPlain);
  return table;
}

}  // namespace

// constinit demands that the table is built at compile time, so it is already complete when
// constructors of static objects in other files run.
constinit const OperationTable FileStack_Posix = MakePosixTable();

}  // namespace Quillmar::File
