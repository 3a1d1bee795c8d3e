// What the board and sensor set-up needs from the other parts of the session and from the
// main window: the window's board list and "Only_Grab" check box, the test-information
// pane, the record file and current readout, the play mode and video opening, the list
// read-back and the waits. The session fills these in when it is built; each starts with
// a stand-in that does the plain thing, and tests replace what they want to watch.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

struct BoardLinks {
  // Busy wait of `ms` milliseconds (16-bit count) and a plain sleep.
  std::function<void(uint32_t ms)> delayMs;
  std::function<void(uint32_t ms)> sleepMs;
  // Milliseconds since an arbitrary start (the scan's elapsed time).
  std::function<uint32_t()> tickMs;

  // Device combo box: number of listed boards, the selected index; EnumerateBoards
  // fills it again and returns the number of boards found.
  std::function<int()> boardCount;
  std::function<int()> selectedBoard;
  std::function<int()> enumerateBoards;
  // The "Only_Grab" check box; -1 when the window has none (the setting stays).
  std::function<int()> onlyGrabChecked;

  // Test-information pane: clear it; append one line (0 when there is no pane).
  std::function<void()> clearInfoPane;
  std::function<int(const std::string&)> appendInfoLine;
  // Record file: one line; current readout: refresh the current texts.
  std::function<bool(const std::string&)> writeRecordLine;
  std::function<void()> updateSupplyCurrentText;

  // Play modes: the mode the settings ask for; the ISP defaults and video opening of a
  // play start.
  std::function<uint8_t()> getPlayMode;
  std::function<int()> applyIspAndOpenVideo;
  // Pushes the session's status text to the window at once (a long search runs on the
  // UI thread and would otherwise show nothing until it ends).
  std::function<void()> refreshStatus;
  // Stops the grab and display threads (run state 2, both joined).
  std::function<void()> stopWorkerThreads;
  // The window: the application's title text; the PLAY button's caption.
  std::function<std::string()> applicationTitle;
  std::function<void(const std::string&)> setPlayButtonText;
  // Reads back every register of an initialisation list (1 when done).
  std::function<int(uint8_t slave, const uint32_t* list, int count, uint8_t mode)> readBackRegisterList;
};

class CameraSession;

// Links with the stand-ins: real waits and ticks; the boards the SDK lists, held in the
// session's board names, the chosen index or else the first; no check box, no pane, no
// record file, no current readout; the play mode the settings file asks for ("Quick
// Preview Mode"); nothing opened; every register read back; no worker threads to stop;
// the title "Ostrevo".
BoardLinks DefaultBoardLinks(CameraSession* session);
