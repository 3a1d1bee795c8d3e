/*
 * Table-driven test of ParseProgramArgs. Each case puts a program name in front of its arguments
 * and parses them. The test checks that an error is reported exactly when the case expects one;
 * otherwise the sim and help flags must match.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/main/program_args.h"

TEST(ProgramArgs, AcceptsOnlyItsOwnOptions) {
  struct Case {
    std::vector<const char*> args;
    bool ok, sim, help;
  };
  // Repeated flags are accepted. A near-miss spelling, an extra empty argument, an option outside
  // the parser's set such as -platform, and a bare word without dashes must all be errors.
  const Case cases[] = {
      {{}, true, false, false},
      {{"--sim"}, true, true, false},
      {{"--sim", "--sim"}, true, true, false},
      {{"--help"}, true, false, true},
      {{"-h", "--sim"}, true, true, true},
      {{"--simx"}, false, false, false},
      {{"--sim", ""}, false, true, false},
      {{"-platform", "offscreen"}, false, false, false},
      {{"sim"}, false, false, false},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"ostrevo"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProgramArgs a = ParseProgramArgs(static_cast<int>(argv.size()), argv.data());
    SCOPED_TRACE(argv.size() > 1 ? argv[1] : "(none)");
    EXPECT_EQ(a.error.empty(), c.ok) << a.error;
    // The flags of failing cases are not checked, so the sim value of the empty-argument case is
    // never compared.
    if (!c.ok) continue;
    EXPECT_EQ(a.sim, c.sim);
    EXPECT_EQ(a.help, c.help);
  }
  // The error text must name the rejected option.
  const ProgramArgs bad = ParseProgramArgs(2, std::vector<const char*>{"ostrevo", "--bogus"}.data());
  EXPECT_NE(bad.error.find("--bogus"), std::string::npos);
}
