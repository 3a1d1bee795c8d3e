// CZqISPSet: the modal ISP settings dialog. Every control goes to the device SDK's
// software ISP at once, so the live view shows the change while the dialog is open:
// dead-pixel cleaning and its two thresholds, the demosaic algorithm, gamma, contrast,
// sharpness, noise reduction and saturation with their enables, the colour matrix, the
// three digital gains with a one-shot white balance, and "Skip ISP", which turns the
// adjustable stages to their neutral values. It opens from the settings file ([NORMAL]
// "Skip ISP", [RAW]) and writes the switches and the values the SDK then holds back when
// it closes.
#pragma once
#include <QDialog>
#include <string>

#include "app/session/zq_sdk.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

class CZqISPSet : public QDialog {
 public:
  enum ControlId : int {
    IDC_SKIP_ISP = 1309, IDC_DEAD_CLEAN = 1308, IDC_HOT_CPTH = 1162, IDC_DEAD_CPTH = 1163,
    IDC_HOT_TEXT = 1164, IDC_DEAD_TEXT = 1165, IDC_ALGORITHM = 1310,
    IDC_GAMMA_EN = 1312, IDC_CONTRAST_EN = 1313, IDC_SHARPNESS_EN = 1314, IDC_NOISE_EN = 1315,
    IDC_SATURATION_EN = 1316, IDC_MATRIX_EN = 1317,
    IDC_GAMMA = 1146, IDC_CONTRAST = 1147, IDC_SHARPNESS = 1148, IDC_NOISE = 1160, IDC_SATURATION = 1151,
    IDC_GAMMA_TEXT = 1149, IDC_CONTRAST_TEXT = 1150, IDC_SHARPNESS_TEXT = 1152, IDC_NOISE_TEXT = 1161,
    IDC_SATURATION_TEXT = 1153,
    IDC_R_GAIN = 1154, IDC_G_GAIN = 1156, IDC_B_GAIN = 1158, IDC_R_TEXT = 1155, IDC_G_TEXT = 1157,
    IDC_B_TEXT = 1159, IDC_AWB = 2141, IDC_GPU = 1318,
  };
  static const char* const kAlgorithmNames[5];

  // The SDK and the open board's id; the SDK must outlive the dialog.
  CZqISPSet(QWidget* parent, ZqSdk& sdk, int deviceId);
  ~CZqISPSet() override;

  QWidget* Control(int id) const;
  bool AwbPending() const;

  // Handlers (public so tests drive them as the controls do).
  void OnSkipIsp();
  void OnEnable(int checkId);  // gamma, contrast, sharpness, noise or saturation enable
  void OnMatrix();
  void OnDeadClean();
  void OnAlgorithm(int index);
  void OnSlider(int sliderId, int value);
  void OnAwb();
  void OnAwbDone();  // the white-balance wait has ended: read the gains
  // Closing writes the settings (once), whichever way the dialog closes.
  void done(int result) override;

 protected:
  // One integer key of the settings file (tests record the order).
  virtual void WriteKey(const char* section, const char* key, int value);
  virtual void Beep();

 private:
  struct Stage {
    int checkId, sliderId, textId, neutral;
    const char* enableKey;
    const char* valueKey;
  };
  static const Stage kStages[5];  // gamma, contrast, sharpness, noise, saturation
  void BuildControls();
  void EnableControls();
  void SendStage(const Stage& stage, bool on, int value);
  void SetGainText(QSlider* slider, int value);
  void Save();
  QCheckBox* Check(int id) const;
  QSlider* Slider(int id) const;
  QLabel* Label(int id) const;

  ZqSdk& m_Sdk;
  const int m_nDeviceId;
  bool m_bFilling = false;
  bool m_bSaved = false;
  QComboBox* m_pAlgorithm = nullptr;
  QPushButton* m_pAwb = nullptr;
  QTimer* m_pAwbTimer = nullptr;
};
