#include "launcher/product/LauncherLog.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "core/System/File/Bundle.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/Log/Log.h"
#include "core/System/String/String.h"

namespace Corvane {
namespace {

constexpr size_t kPathBufferSize = 1024;

char g_logPath[kPathBufferSize];  // empty until the first GetLogPath

std::string MakeLogPath() {
  char folder[kPathBufferSize] = {};
  Quillmar::File::GetWorkingDirectory(folder, sizeof folder);
  // The process's name: the program file's name, the same in a bundle and outside one (where
  // the "bundle" is the program's folder, whose name says nothing of the Launcher).
  char program[kPathBufferSize] = {};
  Quillmar::Process::GetExecutablePath(program, sizeof program, nullptr);
  char stem[kPathBufferSize];
  Quillmar::String::Copy(stem, Quillmar::File::GetFileNamePart(program), sizeof stem);
  if (char* dot = strrchr(stem, '.')) *dot = '\0';
  char name[kPathBufferSize];
  Quillmar::String::Format(name, sizeof name, "%s.log", stem);
  char logs[kPathBufferSize];
  Quillmar::File::PathJoin(logs, sizeof logs, folder, "Logs");
  char path[kPathBufferSize];
  Quillmar::File::PathJoin(path, sizeof path, logs, name);
  return path;
}

void WriteToFile(const char* name, const char* text) {
  Quillmar::Log::Printf(kLauncherFileChannel, name, "%s", text);
}

}  // namespace

const char* GetLogPath() {
  if (g_logPath[0] == '\0') {
    Quillmar::String::Copy(g_logPath, MakeLogPath().c_str(), sizeof g_logPath);
  }
  return g_logPath;
}

void ResetLogPathForTesting() { g_logPath[0] = '\0'; }

void LogPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Quillmar::Log::VPrintf(kLauncherLogChannel, GetLogPath(), format, args);
  va_end(args);
}

void InstallLauncherLogSink() { Quillmar::Debug::SetErrorCallback(&WriteToFile); }

}  // namespace Corvane
