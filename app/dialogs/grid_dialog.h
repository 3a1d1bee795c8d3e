// CTroi: the modeless grid-layout dialog of the nine-grid play mode. The operator sets the
// width and height of the nine windows cut from the frame and the gaps between them; the
// dialog keeps the grid inside the frame, centres it (the origin follows), shows the nine
// windows scaled onto a black picture of the frame, and hands the values to the main
// window through posted user messages: 0x47 (wParam 1) on "Update", 0x48 on OK (wParam 1)
// and on Cancel or close (wParam 0). The main window reads the values with Values() and
// deletes the dialog on 0x48. UI thread only.
#pragma once
#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>

#include "app/config/main_settings.h"

class QFrame;
class QSpinBox;

// Keeps a 3 x 3 grid of `hw` x `vw` windows with gaps `hb`, `vb` inside a `width` x
// `height` frame and centres it: a row that does not fit gets the gap 40 (a column 30);
// when it still does not fit the window becomes a quarter of the frame; on frames so
// narrow that this is still too wide (below about 320 pixels) the gap and then the window
// shrink until the row fits. Windows are at least 1 pixel, gaps at least 0. The origin
// (`x0`, `y0`) centres the grid, never below 0. A frame size of 0 or less changes only the
// spans and gaps that are out of range and puts the origin at 0.
void ClampGridLayout(GridSettings* grid, int width, int height);

class CTroi : public QDialog {
 public:
  // Posts user message `n` with its two arguments to the main window.
  using PostFn = std::function<void(int n, intptr_t wParam, intptr_t lParam)>;

  // Control ids of the dialog.
  enum : int {
    IDC_GRID_FRAME = 2170,
    IDC_GRID_RECT1 = 2175,  // .. 2183, row by row
    IDC_GRID_X0 = 2149,     // the spins: x0, y0 (shown, not editable), hw, vw, hb, vb
    IDC_GRID_Y0 = 2150,
    IDC_GRID_HW = 2151,
    IDC_GRID_VW = 2153,
    IDC_GRID_HB = 2155,
    IDC_GRID_VB = 2157,
    IDC_GRID_UPDATE = 2140,
  };

  CTroi(QWidget* parent, PostFn post);

  // Set by the opener before OnInitDialog: the frame the grid is cut from (1 .. 65535
  // each; 0 or less takes 2592 x 1944) and the layout in use.
  void SetFrameSize(int width, int height);
  void SetValues(const GridSettings& grid) { m_Grid = grid; }
  int FrameWidth() const { return m_nFrameWidth; }
  int FrameHeight() const { return m_nFrameHeight; }

  // Spin ranges, the layout clamped, shown in the spins and in the picture.
  bool OnInitDialog();
  // "Update": the spins' values clamped and shown, then 0x47 (1, 0).
  void OnBnClickedUpdate();
  // OK: the spins' values clamped, 0x48 (1, 0), the dialog closes.
  void OnOK();
  // Cancel or close: 0x48 (0, 0), the dialog closes.
  void OnCancel();

  // The values the dialog holds (as last read and clamped).
  GridSettings Values() const { return m_Grid; }
  QSpinBox* Spin(int id) const;
  // Where window `i` (0 .. 8, row by row) is drawn in the picture of the frame.
  QRect PreviewWindow(int i) const;
  QFrame* PreviewFrame() const { return m_pFrame; }

  // Enter and Escape, and the window's close button, as OK and Cancel.
  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }

 private:
  void ReadGridFromSpins();
  void ShowGridInSpins();
  void LayoutGridPreview();

  PostFn m_Post;
  int m_nFrameWidth = 2592, m_nFrameHeight = 1944;
  GridSettings m_Grid;
  QFrame* m_pFrame = nullptr;
  std::array<QFrame*, 9> m_Windows{};
  QSpinBox* m_pX0 = nullptr;
  QSpinBox* m_pY0 = nullptr;
  QSpinBox* m_pHw = nullptr;
  QSpinBox* m_pVw = nullptr;
  QSpinBox* m_pHb = nullptr;
  QSpinBox* m_pVb = nullptr;
  bool m_bClosing = false;
};
