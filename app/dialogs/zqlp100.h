// CZqlp100: the light-panel dialog. Two sliders set the panel's main level (0..1023)
// and sub level (0..31) through libZqlpCon.so; the dialog keeps no state of its own,
// the panel holds the levels. A drag shows the number as the thumb moves and sends
// the level once, when the thumb is let go; moves made with the keyboard (arrows,
// page keys, Home/End) or the wheel send at once. OK closes.
#pragma once
#include <QDialog>

class QLabel;
class QSlider;

class CZqlp100 : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDialogId = 2159;
  static constexpr int IDC_MAIN_SLIDER = 2201;
  static constexpr int IDC_SUB_SLIDER = 2202;
  static constexpr int IDC_MAIN_VALUE = 2205;
  static constexpr int IDC_SUB_VALUE = 2206;

  explicit CZqlp100(QWidget* parent = nullptr);

  QSlider* MainSlider() const { return m_sliderMain; }
  QSlider* SubSlider() const { return m_sliderSub; }
  QLabel* MainValue() const { return m_valueMain; }
  QLabel* SubValue() const { return m_valueSub; }

 protected:
  // Reads the panel's levels into the sliders (out-of-range levels leave them at 0).
  void OnInitDialog();

 private:
  void OnMoved(QSlider* slider, QLabel* value);
  void Send(QSlider* slider);

  QSlider* m_sliderMain = nullptr;
  QSlider* m_sliderSub = nullptr;
  QLabel* m_valueMain = nullptr;
  QLabel* m_valueSub = nullptr;
};
