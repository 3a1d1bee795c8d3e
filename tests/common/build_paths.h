// Where the test programs and benchmarks find the source tree's files, the build folder
// and the programs beside them: resolved at run time from the running program's folder
// (build/<preset>/bin), so that no absolute path is compiled into their objects and a
// clone in another folder builds the very same objects (the compiler cache shares them).
// The build system passes each path as an expression over these functions, e.g.
// OSTREVO_TEST_DATA is ostrevo_paths::SourcePath("tests/data"); this header is included
// in every test and benchmark source by the build.
#pragma once

namespace ostrevo_paths {

// The folder of the running program, then paths under the program folder, under the
// build folder (its parent) and under the source tree. The returned strings live until
// the program exits.
const char* ProgramDir();
const char* ProgramPath(const char* name);
const char* BuildPath(const char* relative);
const char* SourcePath(const char* relative);

}  // namespace ostrevo_paths
