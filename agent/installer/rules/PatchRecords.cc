#include "agent/installer/rules/PatchRecords.h"

#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"

namespace Installer {
namespace {

void SplitEntryText(const std::string& text, std::string* code, std::string* subFolder) {
  *code = text.substr(0, 4);
  if (text.size() >= 5 && (text[4] == '\\' || text[4] == '/')) *subFolder = text.substr(5) + "\\";
}

std::string Join(const std::string& folder, const char* name) {
  std::string joined;
  Quillmar::File::PathJoinString(joined, folder, name);
  return joined;
}

bool ListEntry(const Quillmar::File::DirEntry* entry) {
  const auto& context = *static_cast<const FolderListingContext*>(entry->context);
  const std::string absolute = Join(context.folder, entry->name);
  const std::string relative = Join(context.prefix, entry->name);
  if (entry->isFolder) {
    if (context.depth > 0) {
      FolderListingContext inner = context;
      inner.folder = absolute;
      inner.prefix = relative;
      inner.depth = context.depth - 1;
      WriteFolderListing(inner);
    }
    return true;
  }
  if (context.lineFormat == nullptr || context.writer == nullptr) return true;
  if (context.filter && !context.filter(absolute)) return true;
  Quillmar::File::FileInfo info;
  if (!Quillmar::File::GetFileInfoByName(absolute.c_str(), &info)) return true;
  std::string absoluteText = ToBackslashPath(absolute);
  std::string relativeText = ToBackslashPath(relative);
  context.writer->WriteLine(FormatString(context.lineFormat, XmlEscape(absoluteText),
                                         XmlEscape(relativeText),
                                         static_cast<uint32_t>(info.size)));
  return true;
}

}  // namespace

PatchCmdRecord::PatchCmdRecord()
    : shortcutName(GetProductData().Expand("{StartMenuShortcutName}")) {}

PatchListEntry::PatchListEntry(std::string path, std::string secondText, std::string fourthText,
                               uint32_t firstNumber, bool firstFlag, bool secondFlag,
                               uint32_t secondNumber, bool thirdFlag, void* pointer,
                               bool fourthFlag, const std::string& entryText)
    : path(std::move(path)),
      firstNumber(firstNumber),
      secondText(std::move(secondText)),
      fourthText(std::move(fourthText)),
      eitherFlag(firstFlag || secondFlag),
      firstFlag(firstFlag),
      secondFlag(secondFlag),
      fourthFlag(fourthFlag),
      thirdFlag(thirdFlag),
      secondNumber(secondNumber),
      pointer(pointer) {
  SplitEntryText(entryText, &code, &subFolder);
}

PatchListEntry::PatchListEntry(std::string path, std::string secondText, std::string fourthText,
                               uint32_t secondNumber, bool thirdFlag, void* pointer,
                               bool fourthFlag, const std::string& entryText)
    : PatchListEntry(std::move(path), std::move(secondText), std::move(fourthText), 0, false, false,
                     secondNumber, thirdFlag, pointer, fourthFlag, entryText) {}

PatchListEntry::PatchListEntry(uint32_t firstNumber, uint32_t secondNumber,
                               const std::string& entryText)
    : PatchListEntry({}, {}, {}, firstNumber, true, false, secondNumber, false, nullptr, false,
                     entryText) {}

PatchListEntry::PatchListEntry(const std::string& entryText)
    : PatchListEntry({}, {}, {}, 0, false, true, 0, false, nullptr, false, entryText) {}

void WriteFolderListing(const FolderListingContext& context) {
  Quillmar::File::ProcessDirFast(context.folder.c_str(),
                                 const_cast<FolderListingContext*>(&context), &ListEntry, true);
}

}  // namespace Installer
