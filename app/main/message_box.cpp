#include "app/main/message_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QStyle>

#include "app/session/app_text.h"

int MessageBoxTitleWidth(const QWidget& box, const QString& title) {
  // The window manager draws the title in its own font, often bold and larger than the
  // box's: half as wide again, plus the icon and three buttons of the title bar.
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  const int text = QFontMetrics(font).horizontalAdvance(title) * 3 / 2;
  const int bar = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
  return text + 4 * std::max(bar, 24) + 16;
}

std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* parent, const std::string& text, const std::string& caption,
                                             unsigned flags) {
  auto box = std::make_unique<QMessageBox>(parent);
  const QString title = QString::fromStdString(caption.empty() ? std::string(Tx(TextId::kAppTitle)) : caption);
  box->setWindowTitle(title);
  box->setText(QString::fromStdString(text));
  switch (flags & 0x0F) {
    case 1: box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case 3: box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    case 4: box->setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box->setStandardButtons(QMessageBox::Ok); break;
  }
  switch (flags & 0xF0) {
    case 0x10: box->setIcon(QMessageBox::Critical); break;
    case 0x20: box->setIcon(QMessageBox::Question); break;
    case 0x30: box->setIcon(QMessageBox::Warning); break;
    case 0x40: box->setIcon(QMessageBox::Information); break;
    default: break;
  }
  // The box sizes itself to its text and buttons; a row of the title's width below them
  // keeps a short text's box wide enough for its title.
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
    grid->addItem(new QSpacerItem(MessageBoxTitleWidth(*box, title), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  return box;
}

int MessageBoxAnswer(int button) {
  switch (button) {
    case QMessageBox::Cancel: return 2;
    case QMessageBox::Yes: return 6;
    case QMessageBox::No: return 7;
    default: return 1;
  }
}
