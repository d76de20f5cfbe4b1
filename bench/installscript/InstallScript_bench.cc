// The install script parser on a large script (a target and archive with N repack elements,
// every fourth inside a condition), against expat reading the same text with empty handlers:
// what the element tables, the conditions and the command creation cost above the XML reading.
// The commands are the Vedev's own, made through its command registry with their setters
// expanding every value (BM_ParseScript), or the tests' recording factory's, which files every
// attribute in a map of its own (BM_ParseScriptRecorded: the tests' bookkeeping, not the
// parser's).
#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/script/FileListParser.h"
#include "agent/installer/script/testing/RecordingCommands.h"
#include "agent/installer/state/Conditions.h"

namespace {

std::string MakeScript(int elements) {
  std::string script = "<install><target location='root'><archive path='Data.kvx'>"
                       "<repack_into type='file'>\n";
  for (int i = 0; i < elements; ++i) {
    const std::string repack = "<repack input0='Data/file" + std::to_string(i) +
                               ".bin' to='{InstallPath}/Data/file" + std::to_string(i) +
                               ".bin' size='4096'/>\n";
    if (i % 4 == 0) {
      script += "<if true_condition='Extras'><then>" + repack + "</then></if>\n";
    } else {
      script += repack;
    }
  }
  return script + "</repack_into></archive></target></install>\n";
}

void ParseScript(benchmark::State& state, Installer::ICommandFactory& factory) {
  const std::string script = MakeScript(static_cast<int>(state.range(0)));
  Installer::ICommandFactory* const previous = Installer::SetCommandFactory(&factory);
  Installer::ConditionSet::SetCondition("Extras", true);
  for (auto _ : state) {
    Installer::OperationList list;
    const Installer::InstallerStatus status = Installer::LoadFileListFromMemory(script, list);
    if (!status.IsOk()) {
      state.SkipWithError(status.Message().c_str());
      break;
    }
    benchmark::DoNotOptimize(list.Size());
    // The parse ends with the list; freeing the commands is not part of it.
    state.PauseTiming();
    list.Clear();
    state.ResumeTiming();
  }
  Installer::ClearConditions();
  Installer::SetCommandFactory(previous);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * script.size()));
}

void BM_ParseScript(benchmark::State& state) {
  Installer::RegisterInstallerCommands();
  ParseScript(state, Installer::GetCommandRegistry());
}

void BM_ParseScriptRecorded(benchmark::State& state) {
  Installer::Testing::RecordingFactory factory;
  ParseScript(state, factory);
}

void StartNothing(void*, const char*, const char**) {}
void EndNothing(void*, const char*) {}

void BM_ExpatAlone(benchmark::State& state) {
  const std::string script = MakeScript(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, &StartNothing, &EndNothing);
    if (XML_Parse(parser, script.data(), static_cast<int>(script.size()), XML_TRUE) !=
        XML_STATUS_OK) {
      state.SkipWithError("expat refused the script");
    }
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * script.size()));
}

BENCHMARK(BM_ParseScript)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseScriptRecorded)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatAlone)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
