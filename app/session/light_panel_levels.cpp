/*
 * Each call goes straight to the panel library, and each level is converted between the library's
 * signed 16-bit type and the interface's unsigned one.
 */
#include "app/session/light_panel_levels.h"

#include "ZqlpCon.h"

bool ZqlpPanelLevels::OnLine() { return CheckZQLPOnLine() != 0; }

void ZqlpPanelLevels::Get(uint16_t* main, uint16_t* sub) {
  int16_t m = 0, s = 0;
  GetLS(&m, &s);
  *main = static_cast<uint16_t>(m);
  *sub = static_cast<uint16_t>(s);
}

void ZqlpPanelLevels::SetSub(uint16_t level) { SetSubLS(level); }

void ZqlpPanelLevels::SetMain(uint16_t level) { SetMainLS(level); }
