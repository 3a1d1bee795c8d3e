/*
 * Lays out the MTF page and copies its members to and from the record's 20 MTF blocks and its
 * search-area fields. kBlockIds holds seven control ids for each block, which the constructor
 * binds in one fixed order. Blocks 0..9 fill the left half of the grid and blocks 10..19 the right
 * half, one block per row. The difference, centre and search-area fields and a column of notes sit
 * below the grid.
 */
#include "app/dialogs/test_sheet/set_mtf.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

// Row n belongs to block n. Within a row the ids follow the order enable, x, y, W, H, OK1, OK2,
// which is how the constructor reads id[0]..id[6].
const int CSetMTF::kBlockIds[20][7] = {
    {1075, 1078, 1079, 1084, 1085, 1077, 1541}, {1080, 1082, 1083, 1093, 1104, 1081, 1534},
    {1484, 1490, 1491, 1106, 1107, 1485, 1543}, {1492, 1502, 1503, 1108, 1109, 1494, 1113},
    {1086, 1088, 1089, 1110, 1111, 1087, 1538}, {1507, 1095, 1096, 1254, 1259, 1094, 1118},
    {1101, 1103, 1510, 1255, 1260, 1102, 1120}, {1514, 1516, 1520, 1256, 1261, 1105, 1121},
    {1522, 1528, 1531, 1257, 1262, 1526, 1122}, {1097, 1099, 1100, 1258, 1263, 1098, 1119},
    {1508, 1112, 1114, 1264, 1265, 1115, 1123}, {1116, 1117, 1511, 1266, 1267, 1127, 1129},
    {1515, 1517, 1521, 1268, 1269, 1130, 1131}, {1132, 1133, 1134, 1270, 1271, 1135, 1136},
    {1137, 1138, 1139, 1272, 1273, 1140, 1141}, {1142, 1143, 1144, 1274, 1275, 1145, 1146},
    {1147, 1148, 1149, 1276, 1277, 1150, 1151}, {1152, 1153, 1154, 1278, 1279, 1155, 1156},
    {1157, 1158, 1159, 1280, 1281, 1160, 1161}, {1162, 1163, 1164, 1282, 1283, 1165, 1166},
};

CSetMTF::CSetMTF(QWidget* parent) : CSetPage(kResourceId, "MTF", parent) {
  auto* standard = new QGroupBox(QStringLiteral("MTF Standard"), this);
  auto* grid = new QGridLayout(standard);
  grid->setVerticalSpacing(1);
  // Two halves side by side: blocks 0..9 and 10..19.
  const char* const kColumns[] = {"x(%)", "y(%)", "W", "H", "OK1", "OK2"};
  // Each half takes eight grid columns. Half 0 puts its labels in columns 1..6 and half 1 in
  // columns 9..14. Columns 0 and 8 hold the enable boxes, and column 7 is the gap.
  for (int half = 0; half < 2; ++half)
    for (int c = 0; c < 6; ++c) grid->addWidget(Text(kColumns[c]), 0, half * 8 + 1 + c, Qt::AlignHCenter);
  // Builds the field names, such as "B3 W". StoreControls prefixes the page title, so a refusal
  // names "MTF B3 W".
  const auto P = [](int n, const char* what) { return "B" + std::to_string(n) + " " + what; };
  for (int n = 0; n < 20; ++n) {
    const int* id = kBlockIds[n];
    // Block 13, for example, lands in row 4 at column 8, which is the right half.
    const int row = 1 + n % 10, col = (n / 10) * 8;
    // The enable box is labelled with the block number alone.
    grid->addWidget(BindCheck(id[0], &m_bEnable[n], std::to_string(n).c_str()), row, col);
    grid->addWidget(BindInt(id[1], &m_nX[n], P(n, "x(%)"), RangeOf(&Defaults().mtf[n].x)), row, col + 1);
    grid->addWidget(BindInt(id[2], &m_nY[n], P(n, "y(%)"), RangeOf(&Defaults().mtf[n].y)), row, col + 2);
    // W and H have no range, so any integer that parses is accepted.
    grid->addWidget(BindInt(id[3], &m_nWidth[n], P(n, "W")), row, col + 3);
    grid->addWidget(BindInt(id[4], &m_nHeight[n], P(n, "H")), row, col + 4);
    // With six digits shown and intPart true, the range applies to the integer part only:
    // StoreControls truncates 0.95 to 0 before comparing.
    grid->addWidget(BindDecimal(id[5], &m_fLimit[n], P(n, "OK1"), RangeOf(&Defaults().mtf[n].limit), 6, true), row, col + 5);
    grid->addWidget(BindDecimal(id[6], &m_fLimit2[n], P(n, "OK2"), RangeOf(&Defaults().mtf[n].limit2), 6, true), row, col + 6);
  }
  // Gives the empty column between the two halves a minimum width of 12 pixels.
  grid->setColumnMinimumWidth(7, 12);

  auto* more = new QGridLayout;
  more->addWidget(Text("|MTFmax-MTFmin|<="), 0, 0);
  more->addWidget(BindInt(1092, &m_nDifference, "|MTFmax-MTFmin|<=", RangeOf(&Defaults().MTF_Difference)), 0, 1);
  more->addWidget(Text("Center"), 1, 0);
  more->addWidget(BindInt(1124, &m_nPosX, "Center x(%)", RangeOf(&Defaults().Position_X)), 1, 1);
  more->addWidget(BindInt(1125, &m_nPosY, "Center y(%)", RangeOf(&Defaults().Position_Y)), 1, 2);
  more->addWidget(Text("Searching Area"), 2, 0);
  more->addWidget(BindInt(1126, &m_nPosWidth, "Searching Area width(%)", RangeOf(&Defaults().Position_Width)), 2, 1);
  more->addWidget(BindInt(1128, &m_nPosHeight, "Searching Area height(%)", RangeOf(&Defaults().Position_Height)), 2, 2);
  more->addWidget(Text("width(%)"), 3, 1);
  more->addWidget(Text("height(%)"), 3, 2);
  auto* notes = new QVBoxLayout;
  for (const char* t : {"x: Centor X/Width(%)", "y:Centor Y/Height(%)", "W:MTF Area Width(pixels)",
                        "H:MTF Area Height(pixels)", "MTFmax=max(MTF(1-4,5-9))", "MTFmin=min(MTF(1-4,5-9))"})
    notes->addWidget(Text(t));
  auto* bottom = new QHBoxLayout;
  bottom->addLayout(more);
  bottom->addSpacing(24);
  bottom->addLayout(notes);
  bottom->addStretch(1);

  auto* column = new QVBoxLayout(this);
  column->addWidget(standard);
  column->addLayout(bottom);
  column->addStretch(1);
}

void CSetMTF::FromParams(const CcmTestParams& p) {
  for (int n = 0; n < 20; ++n) {
    const MtfBlockParams& b = p.mtf[n];
    m_bEnable[n] = b.enable;
    m_nX[n] = b.x;
    m_nY[n] = b.y;
    m_nWidth[n] = b.width;
    m_nHeight[n] = b.height;
    m_fLimit[n] = b.limit;
    m_fLimit2[n] = b.limit2;
  }
  m_nDifference = p.MTF_Difference;
  m_nPosX = p.Position_X;
  m_nPosY = p.Position_Y;
  m_nPosWidth = p.Position_Width;
  m_nPosHeight = p.Position_Height;
}

void CSetMTF::ToParams(CcmTestParams& p) const {
  for (int n = 0; n < 20; ++n) {
    MtfBlockParams& b = p.mtf[n];
    b.enable = m_bEnable[n];
    b.x = m_nX[n];
    b.y = m_nY[n];
    b.width = m_nWidth[n];
    b.height = m_nHeight[n];
    // The double members narrow to float here. Six shown digits match that precision.
    b.limit = static_cast<float>(m_fLimit[n]);
    b.limit2 = static_cast<float>(m_fLimit2[n]);
  }
  // These five fields are single values outside the block array, copied one to one.
  p.MTF_Difference = m_nDifference;
  p.Position_X = m_nPosX;
  p.Position_Y = m_nPosY;
  p.Position_Width = m_nPosWidth;
  p.Position_Height = m_nPosHeight;
}
