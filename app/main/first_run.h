// The first run with a simulated board: the program's start values choose the parallel pin
// family, while the simulated module is a MIPI sensor, so a program started with --sim in a
// folder without settings would find no sensor. Such a first run gets settings that choose
// the MIPI pin family; a settings file that exists is never touched.
#pragma once
#include <string>

// Writes `folder`/vgset.ini with the MIPI pin family and its standard pin assignment when
// the file does not exist. Returns
// true when it wrote the file.
bool PrepareFirstSimulatedRun(const std::string& folder);
