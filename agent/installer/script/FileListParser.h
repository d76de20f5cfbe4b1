// The install script parser: reads "InstallerFileList.xml" once per load and appends to the
// operation list the commands of what this installation will do.
//
// Decisions that depend on the machine and the user's choices are taken here, not while the
// install runs: an element inside an `if` whose condition does not hold, or inside a `dataset`
// that the product rules do not select, creates nothing. A container element gives one command
// at its start tag and one at its end tag, an ordinary element one at its start tag; `replace`,
// `reuse_archive` and `patch_archive` act while the script is read; the deprecated `move`,
// `copy` and `extract` are rewritten into the repack commands; `install` is a one-pass
// `multipass_install`. ScriptElements.cc holds the vocabulary.
//
// Status rules: every element's status is merged into the load's status (the more severe
// replaces, equal codes replace), and nothing stops the parse but malformed XML: after an error
// the remaining elements are still read and their commands still created, so the load answers
// the most severe status met, the last of equals. An element name the script vocabulary lacks
// gives 'Unrecognized attribute "NAME". (AttributeParser::Parse)' once for its start and once
// for its end tag. Element names are case-sensitive. Commands created stay in the list whatever
// the load's final status.
//
// Load on the thread that prepares the run, one load at a time; the parse writes the script
// symbols, the installer state's reuse and patch archives and the message log without locks of
// its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/script/FileOperation.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/xml/XMLParser.h"

namespace Installer {

struct ElementEntry;

// The longest text an attribute of the script may expand to (ExpandBounded). A script whose
// replacements build on each other could otherwise double a symbol with each `replace` and
// exhaust the memory of the Vedev in a few dozen lines.
inline constexpr size_t kMaxScriptText = 1 << 20;

// The open `dataset` elements of one parse and whether the product rules select them.
class DatasetParser {
 public:
  // The dataset handlers run whatever the condition state says.
  InstallerStatus StartDataset(const char** attributes);
  InstallerStatus EndDataset();
  // The open datasets are not selected: nothing is created now.
  bool IsSkipping() const { return !m_active; }
  const std::vector<std::string>& Names() const { return m_names; }

 private:
  InstallerStatus AddName(const char* value);
  void UpdateActive();

  bool m_active = true;
  std::vector<std::string> m_names;
  // Per open dataset, whether its start pushed a name (a `dataset` without one pushes nothing,
  // and its end must then not remove the enclosing dataset's name).
  std::vector<bool> m_pushed;
  bool m_pushedThisStart = false;
};

class FileListParser : public XMLParser, public ComparisonParser, public DatasetParser {
 public:
  // Appends to `operations`, which outlives the parser; never removes anything.
  // Commands are made by the command factory installed when the parser is made.
  explicit FileListParser(OperationList& operations);

  InstallerStatus StartDocument() override;
  InstallerStatus StartElement(const char* name, const char** attributes) override;
  InstallerStatus CharacterData(const char* bytes, int length) override { return {}; }
  bool ReadsCharacterData() const override { return false; }
  InstallerStatus EndElement(const char* name) override;
  InstallerStatus EndDocument() override { return {}; }

  // A condition or a dataset skips the current region.
  bool IsRegionSkipped() const {
    return ComparisonParser::IsSkipping() || DatasetParser::IsSkipping();
  }

  // The handlers of the element tables. `className` is the command class of CreateOp entries
  // and empty for the others.
  using Handler = InstallerStatus (FileListParser::*)(const char** attributes,
                                                       std::string_view className);
  InstallerStatus CreateOp(const char** attributes, std::string_view className);
  InstallerStatus NoOp(const char** attributes, std::string_view className) { return {}; }
  InstallerStatus OpenInstall(const char** attributes, std::string_view className);
  InstallerStatus CloseInstall(const char** attributes, std::string_view className);
  InstallerStatus SynthesizeMoveOp(const char** attributes, std::string_view className);
  InstallerStatus SynthesizeCopyOp(const char** attributes, std::string_view className);
  InstallerStatus CreateSymbol(const char** attributes, std::string_view className);
  InstallerStatus ReuseArchive(const char** attributes, std::string_view className);
  InstallerStatus PatchArchive(const char** attributes, std::string_view className);
  InstallerStatus StartIfElement(const char** attributes, std::string_view className);
  InstallerStatus EndIfElement(const char** attributes, std::string_view className);
  InstallerStatus StartThenElement(const char** attributes, std::string_view className);
  InstallerStatus EndThenElement(const char** attributes, std::string_view className);
  InstallerStatus StartElseElement(const char** attributes, std::string_view className);
  InstallerStatus EndElseElement(const char** attributes, std::string_view className);
  InstallerStatus StartDatasetElement(const char** attributes, std::string_view className);
  InstallerStatus EndDatasetElement(const char** attributes, std::string_view className);

 private:
  // CreateOp past its skip test: the factory's command appended, the class's status answered.
  InstallerStatus MakeCommand(const char** attributes, std::string_view className);
  // Calls the start or end handler of another element, as if the script held it.
  InstallerStatus CallStart(const char* element, const char** attributes);
  InstallerStatus CallEnd(const char* element);

  OperationList& m_operations;
  ICommandFactory& m_factory;
  // The factory's create functions of the classes made so far, by class name (null: ask the
  // factory each time). A script names a few dozen classes at most.
  std::vector<std::pair<std::string, CommandCreateFunction>> m_creates;
  // The end tag entries of the open elements, innermost last; null where the end tag is unknown.
  std::vector<const ElementEntry*> m_openEnds;
};

// Both run the same steps: restore the script symbols (undoing every `replace` of an earlier
// parse), parse the script into the list, answer the load's status.
InstallerStatus LoadFileListFromFile(const std::string& path, OperationList& operations);
InstallerStatus LoadFileListFromArchive(uint64_t archive, const std::string& name,
                                        OperationList& operations);
// The same for a script held in memory.
InstallerStatus LoadFileListFromMemory(std::string_view text, OperationList& operations);

}  // namespace Installer
