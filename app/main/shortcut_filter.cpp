#include "app/main/shortcut_filter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include "app/main/test_info_pane.h"
#include "app/session/camera_session.h"

ShortcutFilter::ShortcutFilter(QWidget* dialog, QWidget* picture, CameraSession* session)
    : QObject(dialog), m_pDialog(dialog), m_pPicture(picture), m_pSession(session) {}

uint16_t ShortcutFilter::VirtualKeyOf(const QKeyEvent* event) {
  const int key = event->key();
  const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
  if (key == Qt::Key_Escape) return 0x1B;
  if (key == Qt::Key_Space) return 0x20;
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<uint16_t>((keypad ? 0x60 : '0') + (key - Qt::Key_0));
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<uint16_t>('A' + (key - Qt::Key_A));
  if (key == Qt::Key_Comma) return 0xBC;
  if (key == Qt::Key_Period) return keypad ? 0x6E : 0xBE;
  return 0;
}

// A key or mouse event that a widget ignores travels on to its parents (for the mouse as a
// new event object); the table sees it at its first receiver only. An input is known by
// its kind, time stamp and key or button; it travels when it reaches an ancestor of the
// widget that had it last.
bool ShortcutFilter::FirstSight(QObject* watched, const QEvent* event) {
  const auto* input = static_cast<const QInputEvent*>(event);
  int code = 0;
  if (event->type() == QEvent::KeyPress) code = static_cast<const QKeyEvent*>(event)->key();
  if (event->type() == QEvent::MouseButtonPress) code = static_cast<const QMouseEvent*>(event)->button();
  auto* widget = qobject_cast<QWidget*>(watched);
  const bool travelling = input->timestamp() == m_lastStamp && static_cast<int>(event->type()) == m_lastType &&
                          code == m_lastCode && widget && m_pLastReceiver && widget != m_pLastReceiver &&
                          widget->isAncestorOf(m_pLastReceiver);
  m_lastStamp = input->timestamp();
  m_lastType = static_cast<int>(event->type());
  m_lastCode = code;
  m_pLastReceiver = widget;
  return !travelling;
}

// The dialog's own surface: the dialog, the preview area and the plain texts, not its
// buttons, boxes and lists.
bool ShortcutFilter::OnDialogItself(QObject* watched) const {
  if (watched == m_pDialog) return true;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != m_pDialog) return false;
  if (m_pPicture && (widget == m_pPicture || m_pPicture->isAncestorOf(widget))) return true;
  return qobject_cast<QLabel*>(widget) != nullptr || widget->property("dialogSurface").toBool();
}

// The wheel acts while the operator works in the main dialog or in its test-information
// pane, a window of the dialog's own beside it; not while another program is in front.
bool ShortcutFilter::DialogInFront() const {
  if (m_pDialog->isActiveWindow()) return true;
  QWidget* active = QApplication::activeWindow();
  return active && active->parentWidget() == m_pDialog && qobject_cast<CTestInfo*>(active) != nullptr;
}

bool ShortcutFilter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::Wheel && type != QEvent::MouseButtonPress) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != m_pDialog) return false;
  if (!FirstSight(watched, event)) return false;

  using Input = CameraSession::Input;
  if (type == QEvent::KeyPress) {
    const uint16_t vk = VirtualKeyOf(static_cast<QKeyEvent*>(event));
    return vk != 0 && m_pSession->PreTranslateInput(Input::kKey, vk);
  }
  if (type == QEvent::Wheel) {
    if (!DialogInFront()) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    const int delta = wheel->angleDelta().y();
    if (delta == 0) return false;
    bool over = false;
    if (m_pPicture) {
      const QRect area(m_pPicture->mapToGlobal(QPoint(0, 0)), m_pPicture->size());
      over = area.contains(wheel->globalPosition().toPoint());
    }
    return m_pSession->PreTranslateInput(delta < 0 ? Input::kWheelTowardUser : Input::kWheelAway, 0, over);
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (!OnDialogItself(watched)) return false;
  if (mouse->button() == Qt::MiddleButton) return m_pSession->PreTranslateInput(Input::kMiddleButton);
  if (mouse->button() == Qt::RightButton) return m_pSession->PreTranslateInput(Input::kRightButton);
  return false;
}
