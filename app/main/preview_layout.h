// Where the main window and its picture go: pure functions of the screen, the display
// size chosen in combo box 1239 and the frame size, so that the dialog only places
// widgets where these say and the geometry is checked without a screen.
#pragma once

// The screen the main window lives on (pixels; caption: the height of a window caption).
struct ScreenMetrics {
  int width = 0, height = 0, caption = 0;
};

// A rectangle in the client area of the main window (or, for the window itself, on the
// screen).
struct PreviewRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PreviewRect&) const = default;
};

// The space the picture is laid out in: W x H, its top edge at `top` (below the button
// row), of which the right-most P pixels belong to the test-information pane.
struct PreviewArea {
  int W = 0, H = 0, P = 0, top = 27;
};

// The display sizes of combo box 1239.
enum DisplayMode : int {
  kDisplayHalf = 0,     // "0: 50% Size": a quarter of the screen, fitted
  kDisplay75 = 1,       // "1: 75% Size"
  kDisplay100 = 2,      // "2: 100% Size"
  kDisplayFull = 3,     // "3: FullScreen": the whole area, stretched
  kDisplayFit = 4,      // "4: Fit Size"
  kDisplay150 = 5,      // "5: 1.5X"
  kDisplay2x = 6,       // "6: 2X"
  kDisplay3x = 7,       // "7: 3X"
  kDisplayOneToOne = 8  // "8: 1:1"
};

// Width the test-information pane takes from the picture's area.
constexpr int kTestInfoPaneWidth = 220;
// Height of the button row above the picture.
constexpr int kButtonRowHeight = 27;

// The area of a screen: W = width - 3, H = height x 0.96 - caption - 35 (truncated);
// both halved when the display-size setting is 0. P is the pane's width when it is shown.
PreviewArea PreviewAreaFor(const ScreenMetrics& screen, int displayModeSetting, bool paneShown);

// The picture for display size `mode` and a `frameW` x `frameH` frame in `area`. The fit
// sizes (0, 4) keep the frame's aspect; the others take the frame times their factor,
// each side at most the area; 3 fills the area; any unknown mode gives 640 x 480 at the
// area's top-left corner. A frame size of 0 (no video yet) gives 640 x 480 in the fit
// sizes. Never negative.
PreviewRect LayoutPreview(int mode, const PreviewArea& area, int frameW, int frameH);

// The same on a screen (the picture's place in the full-screen window's client area).
inline PreviewRect LayoutPreview(int mode, const ScreenMetrics& screen, int displayModeSetting, bool paneShown,
                                 int frameW, int frameH) {
  return LayoutPreview(mode, PreviewAreaFor(screen, displayModeSetting, paneShown), frameW, frameH);
}

// The main window on the screen: the whole width and 96 % of the height, or in display
// size 0 a quarter of that, chosen by bits 0 (right) and 1 (lower) of the board index (no
// board chosen yet, a negative index, takes the upper left quarter).
PreviewRect LayoutMainWindowRect(const ScreenMetrics& screen, int displayMode, int boardIndex);

// The picture covers its whole area's width: the overlays then take their full-screen
// form.
inline bool IsFullScreenPicture(int pictureW, int areaW) { return areaW > 0 && pictureW >= areaW; }
