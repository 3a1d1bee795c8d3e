// ostrevo-libtool: builds a sensor-library file (Quorvatex2.dat) from a plain description.
//
//   ostrevo-libtool <description.txt> <output.dat>
//
// Description format: one keyword and its value a line; '#' starts a comment; blank
// lines are ignored. Names and texts are the rest of the line, blanks trimmed.
//
//   magic <text>          header texts; the defaults are those of a fresh library
//   notice <text>         (magic and notice are the key of the table cipher)
//   date <text>
//   version <text>
//   sizeValue <number>
//   recent <sensor name>  one entry of the recent list, newest first, at most 30
//   vendor <name>         starts a vendor group (file order)
//   sensor <name>         starts a sensor record under the last vendor; its fields are 0
//                         until set by the lines that follow:
//   <field> <number>      width height type pin SlaveID mode FlagReg FlagData FlagMask
//                         FlagReg1 FlagData1 FlagMask1 Quick_w Quick_h mclk outformat
//                         avdd dovdd dvdd port Ext0 Ext1 Ext2
//   <list> <pairs>        appends register,value pairs to one of the nine lists:
//                         ParaList SleepParaList AF_InitParaList AF_AutoParaList
//                         AF_FarParaList AF_NearParaList Exposure_ParaList
//                         Gain_ParaList Quick_ParaList; a list may span several lines
//
// Numbers are decimal or hexadecimal with "0x". Pairs are written "reg,value" and
// separated by blanks or '/', e.g.  ParaList 0x0103,0x01 / 0x0100,0x01
// The lists are stored enciphered; the vendor list ends with "EndVendor".
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/config/library_builder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <description.txt> <output.dat>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[1]);
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();

  LibraryDescription description;
  std::string error;
  if (!ParseLibraryDescription(text.str(), &description, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  if (!WriteSensorLibraryFile(argv[2], description, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  return 0;
}
