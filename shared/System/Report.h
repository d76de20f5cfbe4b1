// Where the shared services report a damaged input they refused (a preference file, an Info.plist,
// an executable): one line per problem, to standard error unless the program installs its own
// sink (the Vedev hands the lines to its error log).
#pragma once

namespace Quillmar::Util {

// Takes one line, with its line feed.
using ProblemSink = void (*)(const char* line);

// Formats one line and hands it to the installed sink (standard error when none is). Any thread.
void ReportProblem(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Installs the sink (null puts standard error back) and answers the previous one. Install it at
// start-up, before other threads report.
ProblemSink SetProblemSink(ProblemSink sink);

}  // namespace Quillmar::Util
