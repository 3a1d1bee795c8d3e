// The main settings file vgset.ini in the program folder: one record with a sub-record per
// [section] and a field per key (blanks in a key name become underscores), and the reader
// and writer that move the whole file.
//
// Every field's default member initialiser is the value it has at program start; a key
// missing from the file either keeps that value or takes a constant default (see the
// .cpp). Types follow the file's widths: byte fields uint8_t, 16-bit fields int16_t or
// uint16_t, clocks double in MHz (the file holds kHz), names char[64] (at most 63
// characters; longer texts are cut).
//
// Threads: MainSettings is a plain value. The session owns one on the UI thread and
// hands its worker threads a snapshot (a copy taken before they start); nothing here
// is read by two threads at once.
#pragma once
#include <cstdint>
#include <string>

// The quick-test enables, InfoOnVideoEnable and the focus positions of [NORMAL] and [AF]
// are working copies held in the test record.
#include "app/imagetest/test_params.h"

// [NORMAL]
struct NormalSettings {
  // display and tests
  uint8_t DiffCoeff = 0;   // read only; unused
  uint8_t MTFCoeff = 100;  // read only; unused
  int Test_Selection = 0;  // 0 no test, 1 focus and blemish, 2 all tests
  int Show_Test_Information = 0;
  int Preview_Mode_Lock = 1;
  int Run_State_Lock = 1;
  uint8_t Display_Mode = 4;  // display size 0..8
  int Cross_Show = 0;
  int Circle_Show = 0;
  int Mono_Show = 0;
  int Show_Dis = 0;
  int InfoOnVideoEnable = 1;  // main copy; the test record holds the working copy
  int ONLY_Grab = 0;
  int Skip_ISP = 0;  // read and written by its own users, not by Load/SaveSettings

  // camera interface
  int I2CRateEx = 0;
  int I2C_SCL_Mode = 0;
  int PCLK_Polarity = 0;
  int HSYNC_Polarity = 0;
  int VSYNC_Polarity = 0;  // never negative after loading
  uint8_t MIPI_CLK_PHASE = 0;
  int16_t MIPI_Type = 0;
  int16_t MIPI_LANE_Cnt = 0;
  int MIPI_CLK_LP = 0;
  int MIPI_LP_CHK = 0;
  int MIPI_CLK_CONT = 0;
  int MIPI_LRTE = 0;
  double MCLK_KHZ = 24.0;   // MHz
  double MCLK2_KHZ = 24.0;  // MHz
  int EnMipiPacket = 0;
  int iPackID01 = 0;
  int iPackID02 = 0;
  int iPackID03 = 0;
  int iPackIDNum = 0;
  int m_InitsensorMode = 0;
  int m_Ti954Eanble = 0;

  // pins and camera slots
  uint8_t PIN_Channel = 1;  // 0 MIPI/HISPI, 1 parallel, 2 LVDS, 3 new parallel
  int RESET_PIN_CHECK_ENABLE = 0;
  int PWDN_PIN_CHECK_ENABLE = 0;
  int AIM_PIN_CHECK_ENABLE = 0;
  char Multi_Cam1_Vendor[64] = {};
  char Multi_Cam1_Camera[64] = {};
  char Multi_Cam2_Vendor[64] = {};
  char Multi_Cam2_Camera[64] = {};
  uint8_t MultiCamMode = 0;
};

// [LIGHT_SENSOR]
struct LightSensorSettings {
  int Check_On = 0;  // read only
};

// [AF] (focus actuator)
struct AfSettings {
  int AF_Check_Step = 10;  // read only
  uint16_t AF_Far_Value = 0;
  uint16_t AF_Near_Value = 1023;
  int SlaveID = 0;  // 8-bit I2C address chosen in the option dialog
  int Type = 0;     // driver type chosen in the option dialog, 0 automatic (file holds Type - 1)
};

// [DPS] (power rails)
struct DpsSettings {
  int AVDD_mv = 2800, DOVDD_mv = 1800, DVDD_mv = 1200, AFVCC_mv = 2800, VPP_mv = 0, AVDD2_mv = 0, AUX1_mv = 0;
  int AVDD_SW = 1, DOVDD_SW = 1, DVDD_SW = 1, AFVCC_SW = 1, VPP_SW = 0, AVDD2_SW = 0, AUX1_SW = 0;
  int AVDD_WorkRange = 0, DOVDD_WorkRange = 0, DVDD_WorkRange = 0, AFVCC_WorkRange = 0, VPP_WorkRange = 0,
      AVDD2_WorkRange = 0, AUX1_WorkRange = 0;  // current range 0, 1 or 2
  int Sensor_Power_Use_Default = 0;
};

// [DPS_Limit] (over-current limits; read only)
struct DpsLimitSettings {
  int AVDD_Limit = 500, DOVDD_Limit = 500, DVDD_Limit = 500, AFVCC_Limit = 500, VPP_Limit = 500, AVDD2_Limit = 500,
      AUX1_Limit = 500;
};

// [ZQOS] (open/short test of the module's pins)
struct ZqosSettings {
  int ZQOS_ENABLE = 0;
  int16_t ZQOS_Open_Standard = 511 - 30;  // 511 - the file's value (signed: values above 511 stay apart)
  uint16_t ZQOS_Short_Standard = 30;
  int ZQOS_Pin_Mask = 8388604;  // bits 0..31 of the tested-pin mask
  int ZQOS_Pin_Mask_High = 0;   // bits 32..63
};

struct AckWaitSettings {  // [Ack_Wait]
  int m_uAckWait = 1000;
  int m_bIICACKenable = 0;
};
struct RsI2cIntervalSettings {  // [RS_I2cInterval]
  int m_uInterval = 0;          // read only
};
struct MipiSettings {  // [MIPI]
  uint8_t m_uLp00MinTime = 10;
};
struct SeparateRgbIrSettings {  // [SeparateRGB_IR]
  int m_SeparateRGB_IR_EN = 0;
  int m_SeparateRGB_EN = 0;
  int m_SeparateIR_EN = 0;
};
struct ReadEnSettings {  // [Read_En]
  int Read_Eanble = 0;   // read only
};
struct FlipEnSettings {  // [Flip_En]
  int m_Rotate90 = 0;    // read only
};
struct SoftwareModeSettings {  // [SoftWare_Mode]
  uint8_t m_VideoFlag = 0;
};
struct PwmSettings {  // [PWM] (read only)
  int PWM_Enabled = 0;
  int PWM_fPeriod = 25;
  int PWM_fDutyCycle = 50;
};
struct Ap0102atSettings {  // [AP0102AT]
  int RGB888_Enabled = 0;  // read only
};
// [RAW]: the two values the session keeps itself (the others come from the SDK).
struct RawSettings {
  int bDeadClear = 0;
  int MatrixEnable = 0;
};
// [GPIO_CONTROL] (read and written by the board set-up, not by Load/SaveSettings)
struct GpioControlSettings {
  int PO1 = 0, PO2 = 0, PO3 = 0, PO4 = 0;
};
// [GRID] (3 x 3 grid layout; read and written by the grid code)
struct GridSettings {
  int x0 = 0, y0 = 0, hw = 400, vw = 300, hb = 100, vb = 75;
};
// [ROI] (window position; read and written by start-up and close)
struct RoiSettings {
  int Top = 0, Left = 0;
};
// [Last Load File]
struct LastLoadFileSettings {
  char FileName[260] = {};  // the chosen sensor configuration file
};

struct MainSettings {
  NormalSettings normal;
  LightSensorSettings light_sensor;
  AfSettings af;
  DpsSettings dps;
  DpsLimitSettings dps_limit;
  ZqosSettings zqos;
  AckWaitSettings ack_wait;
  RsI2cIntervalSettings rs_i2cinterval;
  MipiSettings mipi;
  SeparateRgbIrSettings separatergb_ir;
  ReadEnSettings read_en;
  FlipEnSettings flip_en;
  SoftwareModeSettings software_mode;
  PwmSettings pwm;
  Ap0102atSettings ap0102at;
  RawSettings raw;
  GpioControlSettings gpio_control;
  GridSettings grid;
  RoiSettings roi;
  LastLoadFileSettings last_load_file;
};


// The session's ISP values written to [RAW] by SaveSettings while the session is not
// stopped; the session fills them from the SDK's getters for the open board.
struct RawIspValues {
  int bDeadClear = 0;
  int Gamma = 0;
  int Contrast = 0;
  uint8_t Algrithm = 0;
  int NoiseLevel = 0;
  int Sharpness = 0;
  int Saturation = 0;
  float R_DigitalGain = 0, G_DigitalGain = 0, B_DigitalGain = 0;  // written only when all three are above 0
};

// Reads every key of vgset.ini (except [RAW] and the keys other code reads itself) into
// the two records, with the file's defaults and conversions. Works on vgset.ini whatever
// the current settings file was (it is reset first). Returns 1.
int LoadSettings(MainSettings& settings, CcmTestParams& test);

// Writes every key that is not read only. [AF] AF Far/Near Value and [NORMAL]
// InfoOnVideoEnable are written from the test record's working copies; call
// TakeTestRecordCopies first to make them the main record's values as well. With `raw`
// (the session is not stopped) the [RAW] block is written too; settings.raw.MatrixEnable
// goes with it, and the caller keeps raw->bDeadClear in settings.raw.bDeadClear. The new
// content of the file (every other byte kept, keys replaced where they stand, new ones
// added as single writes would) replaces the file once, under the file's lock. Returns 1,
// or 0 when the file was not written (a full disk, a read-only file, the lock held by
// another program too long): the file then stays whole as it was, and `why` (where
// given) says what failed, naming the path.
int SaveSettings(const MainSettings& settings, const CcmTestParams& test, const RawIspValues* raw = nullptr,
                 std::string* why = nullptr);

// What SaveSettings stores from the test record, taken into the main record: the low 16
// bits of the two focus positions and InfoOnVideoEnable.
void TakeTestRecordCopies(MainSettings& settings, const CcmTestParams& test);
