/*
 * Lays out the "SNR" page as one bound field, SNR_Limit, whose range comes from Defaults().
 */
#include "app/dialogs/test_sheet/set_snr.h"

#include <QGridLayout>
#include <QLabel>

CSetSNR::CSetSNR(QWidget* parent) : CSetPage(kResourceId, "SNR", parent) {
  auto* grid = new QGridLayout(this);
  grid->addWidget(Text("SNR"), 0, 0);
  grid->addWidget(BindInt(1230, &m_nLimit, "SNR", RangeOf(&Defaults().SNR_Limit)), 0, 1);
  // The empty column and row take the spare space, so the field stays in the top-left corner.
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(1, 1);
}
