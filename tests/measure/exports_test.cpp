// The library's dynamic symbol table holds exactly the six measurements and the
// two-channel open/short test.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

// Lists the library's dynamic symbols with nm and keeps the defined code symbols: types T, t, W
// and w, plus i for indirect functions. The set must equal the expected names exactly, so any
// extra or missing export fails.
TEST(ZqFuncExports, ExactlyTheSixMeasurementsAreExported) {
  const std::string command = std::string("nm -D --defined-only '") + ZQFUNC_LIBRARY_PATH + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> functions;
  std::string all;
  char line[512];
  while (fgets(line, sizeof line, pipe)) {
    all += line;
    std::istringstream in(line);
    std::string address, type, name;
    if (!(in >> address >> type >> name)) continue;
    if (type == "T" || type == "t" || type == "W" || type == "w" || type == "i")
      functions.insert(name);
  }
  // A failing nm run fails the test before the comparison, and the full nm output is printed with
  // any failure.
  ASSERT_EQ(pclose(pipe), 0) << all;
  const std::set<std::string> expected = {"GetPOD",           "GetPOG",        "GetMTF_Y",
                                          "Cal_BestCode",     "GetOpticalCenter",
                                          "SeparateRGB_IR",   "ZqTestOS"};
  EXPECT_EQ(functions, expected) << all;
}
