/*
 * Builds the default links for a session. Waits and ticks come from the platform clock. The board
 * list comes from the SDK's enumeration and is kept in the session's eight board names. The play
 * mode comes from the settings file. The remaining links do nothing or return a fixed answer.
 */
#include "app/session/board_links.h"

#include "app/config/settings_file.h"
#include "app/session/camera_session.h"
#include "platform/clock.h"

namespace {

// The play mode "Quick Preview Mode" asks for: 0 to 4 centre, 5 nine grids, 6 quick (0
// without a quick size and list), 7 and above full.
uint8_t PlayModeFromSettings(const CameraSession& s) {
  // Only the low byte counts, so 263 becomes 7; then 7 through 255 all mean full mode.
  int v = GetProfileInt("Normal", "Quick Preview Mode", 7) & 0xFF;
  if (v >= 7) return 7;
  if (v <= 4) return 0;
  // Mode 6 drops to centre (0) when the active configuration lacks a quick width, height or list;
  // without an active configuration 6 stands, and 5 passes through unchanged.
  if (v == 6 && s.m_pSensorConfig != nullptr) {
    const SensorConfig& c = *s.m_pSensorConfig;
    if (c.Quick_w == 0 || c.Quick_h == 0 || c.Quick_ParaList.empty()) return 0;
  }
  return static_cast<uint8_t>(v);
}

}  // namespace

BoardLinks DefaultBoardLinks(CameraSession* session) {
  BoardLinks l;
  // The wait is cut to 16 bits: 70000 ms becomes 70000 & 0xFFFF = 4464 ms.
  l.delayMs = [](uint32_t ms) { platform::SleepMs(ms & 0xFFFF); };
  l.sleepMs = [](uint32_t ms) { platform::SleepMs(ms); };
  l.tickMs = [] { return platform::TickCount32(); };
  // Counts names up to the first empty one, at most 8, so a name after a gap is not counted.
  l.boardCount = [session] {
    int n = 0;
    while (n < 8 && !session->m_strDeviceName[n].empty()) ++n;
    return n;
  };
  l.selectedBoard = [session] { return session->m_nBoardIndex >= 0 ? session->m_nBoardIndex : 0; };
  l.enumerateBoards = [session] {
    char* names[8] = {};
    int count = 0;
    // Any result other than 1 counts as no boards, which clears all eight names below.
    if (session->Sdk().EnumerateDevice(names, 8, &count) != 1) count = 0;
    for (int i = 0; i < 8; ++i) session->m_strDeviceName[i] = (i < count && names[i] != nullptr) ? names[i] : "";
    // Freed only after every name was copied into the session's strings.
    session->Sdk().FreeEnumeratedDevice(names, count);
    return count;
  };
  l.onlyGrabChecked = [] { return -1; };
  l.clearInfoPane = [] {};
  l.appendInfoLine = [](const std::string&) { return 0; };
  l.writeRecordLine = [](const std::string&) { return false; };
  l.updateSupplyCurrentText = [] {};
  l.getPlayMode = [session] { return PlayModeFromSettings(*session); };
  l.applyIspAndOpenVideo = [] { return 0; };
  l.readBackRegisterList = [](uint8_t, const uint32_t*, int, uint8_t) { return 1; };
  l.refreshStatus = [] {};
  l.stopWorkerThreads = [] {};
  l.applicationTitle = [] { return std::string("Ostrevo"); };
  l.setPlayButtonText = [](const std::string&) {};
  return l;
}
