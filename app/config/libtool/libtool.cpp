// ostrevo-libtool: builds a sensor-library file (Quorvatex2.dat) from a plain
// description. The description format is the --help text below.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/config/library_builder.h"

namespace {

// The description format reference. Its field and list names repeat those of kScalarFields and
// kRegisterTableNames.
const char kHelp[] =
    "usage: ostrevo-libtool DESCRIPTION.txt OUTPUT.dat\n"
    "       ostrevo-libtool --help\n"
    "\n"
    "Builds a sensor-library file (the program reads it as Quorvatex2.dat) from a plain\n"
    "description. An existing OUTPUT is replaced only when the whole new file is written.\n"
    "\n"
    "Description format: one keyword and its value a line; '#' starts a comment; blank\n"
    "lines are ignored. Names and texts are the rest of the line, blanks trimmed.\n"
    "\n"
    "  magic TEXT            header texts; the defaults are those of a fresh library\n"
    "  notice TEXT           (magic and notice are the key of the table cipher)\n"
    "  date TEXT\n"
    "  version TEXT\n"
    "  sizeValue NUMBER\n"
    "  recent SENSOR         one entry of the recent list, newest first, at most 30\n"
    "  vendor NAME           starts a vendor group (file order)\n"
    "  sensor NAME           starts a sensor record under the last vendor; its fields are 0\n"
    "                        until set by the lines that follow:\n"
    "  FIELD NUMBER          width height type pin SlaveID mode FlagReg FlagData FlagMask\n"
    "                        FlagReg1 FlagData1 FlagMask1 Quick_w Quick_h mclk outformat\n"
    "                        avdd dovdd dvdd port Ext0 Ext1 Ext2\n"
    "  LIST PAIRS            appends register,value pairs to one of the nine lists:\n"
    "                        ParaList SleepParaList AF_InitParaList AF_AutoParaList\n"
    "                        AF_FarParaList AF_NearParaList Exposure_ParaList\n"
    "                        Gain_ParaList Quick_ParaList; a list may span several lines\n"
    "\n"
    "Numbers are decimal or hexadecimal with \"0x\". Pairs are written \"reg,value\" and\n"
    "separated by blanks or '/', e.g.  ParaList 0x0103,0x01 / 0x0100,0x01\n"
    "Names are at most 63 characters. The lists are stored enciphered; the vendor list\n"
    "ends with \"EndVendor\".\n"
    "\n"
    "Example:\n"
    "  vendor Simulated\n"
    "  sensor SIM4208\n"
    "  width 4208\n"
    "  height 3120\n"
    "  SlaveID 0x6c\n"
    "  ParaList 0x0103,0x01 / 0x0100,0x01\n"
    "\n"
    "Exit status: 0 written, 1 the description or the output failed, 2 bad arguments.\n";

}  // namespace

int main(int argc, char** argv) {
  // Help is shown only when it is the sole argument.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  // Any argument starting with '-' is refused, "--help" with other arguments included, so a file
  // name cannot begin with '-'.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') {
      std::fprintf(stderr, "ostrevo-libtool: unknown option %s (--help shows the usage)\n", argv[i]);
      return 2;
    }
    if (argv[i][0] == '\0') {
      std::fprintf(stderr, "ostrevo-libtool: an empty file name (--help shows the usage)\n");
      return 2;
    }
  }
  // The argument count is checked after the option check, so a stray option reports itself first.
  if (argc != 3) {
    std::fprintf(stderr, "ostrevo-libtool: needs DESCRIPTION.txt and OUTPUT.dat (--help shows the usage)\n");
    return 2;
  }
  // Opened in binary so the parser sees the bytes as stored. A NUL byte is then refused per line
  // by ParseLibraryDescription.
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "ostrevo-libtool: cannot open %s\n", argv[1]);
    return 1;
  }
  std::ostringstream text;
  // The whole file is read before parsing.
  text << in.rdbuf();

  LibraryDescription description;
  std::string error;
  // The parser's "line N: reason" is prefixed with the description's file name.
  if (!ParseLibraryDescription(text.str(), &description, &error)) {
    std::fprintf(stderr, "ostrevo-libtool: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  // Build and write errors carry their own text, such as the output path that could not be
  // written.
  if (!WriteSensorLibraryFile(argv[2], description, &error)) {
    std::fprintf(stderr, "ostrevo-libtool: %s\n", error.c_str());
    return 1;
  }
  // Exit 0 only when the output file was written.
  return 0;
}
