/*
 * Builds the Dead page: a dead (colour dead) box and a wound box, each with size, offset and count
 * for blocks A and B, twelve fields in all. The four rows are indexed 0 dead A, 1 dead B, 2 wound
 * A, 3 wound B, and this order is shared by the id table, the default-range pointers and both copy
 * methods. FromParams and ToParams copy the values unchanged.
 */
#include "app/dialogs/test_sheet/set_dead_pixel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

CSetDeadPixel::CSetDeadPixel(QWidget* parent) : CSetPage(kResourceId, "Dead", parent) {
  struct Row {
    const char* name;
    int size, std, count;
  };
  // Control ids for each row, in the order size, offset, count; the offset field binds the m_nStd
  // member.
  static const Row kRows[4] = {{"Dead Block A", 1106, 1517, 1523},
                               {"Dead Block B", 1532, 1535, 1542},
                               {"Wound Block A", 1110, 1108, 1529},
                               {"Wound Block B", 1112, 1540, 1114}};
  const CcmTestParams& d = Defaults();
  // Pointers into the default record in row order, so RangeOf gets the bounds of the field each
  // row writes.
  const int* sizes[4] = {&d.DeadA_Size, &d.DeadB_Size, &d.WoundA_Size, &d.WoundB_Size};
  const int* stds[4] = {&d.DeadA_Std, &d.DeadB_Std, &d.WoundA_Std, &d.WoundB_Std};
  const int* counts[4] = {&d.DeadA_Count, &d.DeadB_Count, &d.WoundA_Count, &d.WoundB_Count};
  auto* column = new QVBoxLayout(this);
  for (int group = 0; group < 2; ++group) {
    auto* box = new QGroupBox(QString::fromUtf8(group == 0 ? "Dead/Color Dead Setup" : "Wound Setup"), this);
    auto* grid = new QGridLayout(box);
    grid->addWidget(Text("Size"), 0, 1);
    grid->addWidget(Text("Offset"), 0, 2);
    grid->addWidget(Text("Num"), 0, 3);
    for (int k = 0; k < 2; ++k) {
      // Example: group 1 with k 0 gives row 2, Wound Block A, in the box's first field row.
      const int i = group * 2 + k;
      const Row& r = kRows[i];
      const std::string name = r.name;
      grid->addWidget(Text(k == 0 ? "Block A" : "Block B"), 1 + k, 0);
      grid->addWidget(BindInt(r.size, &m_nSize[i], name + " Size", RangeOf(sizes[i])), 1 + k, 1);
      grid->addWidget(BindInt(r.std, &m_nStd[i], name + " Offset", RangeOf(stds[i])), 1 + k, 2);
      grid->addWidget(BindInt(r.count, &m_nCount[i], name + " Num", RangeOf(counts[i])), 1 + k, 3);
    }
    // The unit row sits under the size column only.
    grid->addWidget(Text("Pixel"), 3, 1);
    grid->setColumnStretch(4, 1);
    column->addWidget(box);
  }
  column->addStretch(1);
}

void CSetDeadPixel::FromParams(const CcmTestParams& p) {
  const int size[4] = {p.DeadA_Size, p.DeadB_Size, p.WoundA_Size, p.WoundB_Size};
  const int stds[4] = {p.DeadA_Std, p.DeadB_Std, p.WoundA_Std, p.WoundB_Std};
  const int count[4] = {p.DeadA_Count, p.DeadB_Count, p.WoundA_Count, p.WoundB_Count};
  for (int i = 0; i < 4; ++i) {
    m_nSize[i] = size[i];
    m_nStd[i] = stds[i];
    m_nCount[i] = count[i];
  }
}

void CSetDeadPixel::ToParams(CcmTestParams& p) const {
  // Pointers into the record let one loop write all twelve fields, in the same row order in which
  // FromParams reads them.
  int* size[4] = {&p.DeadA_Size, &p.DeadB_Size, &p.WoundA_Size, &p.WoundB_Size};
  int* stds[4] = {&p.DeadA_Std, &p.DeadB_Std, &p.WoundA_Std, &p.WoundB_Std};
  int* count[4] = {&p.DeadA_Count, &p.DeadB_Count, &p.WoundA_Count, &p.WoundB_Count};
  for (int i = 0; i < 4; ++i) {
    *size[i] = m_nSize[i];
    *stds[i] = m_nStd[i];
    *count[i] = m_nCount[i];
  }
}
