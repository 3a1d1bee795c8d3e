// ShortcutFilter: the main dialog's key and mouse shortcuts as an application event
// filter. Key presses anywhere in the dialog, the wheel over the preview (while the dialog
// or its test-information pane is the active window) and the middle and right buttons on
// the dialog itself go to the session's shortcut table; what the table handles goes no
// further.
#pragma once
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>

class QEvent;
class QKeyEvent;
class QWidget;
class CameraSession;

class ShortcutFilter : public QObject {
 public:
  ShortcutFilter(QWidget* dialog, QWidget* picture, CameraSession* session);
  void SetPicture(QWidget* picture) { m_pPicture = picture; }

  // The virtual-key code of a key event (0 for keys the table has no use for).
  static uint16_t VirtualKeyOf(const QKeyEvent* event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool FirstSight(QObject* watched, const QEvent* event);
  bool OnDialogItself(QObject* watched) const;
  bool DialogInFront() const;

  QWidget* m_pDialog;
  QWidget* m_pPicture;
  CameraSession* m_pSession;
  unsigned long long m_lastStamp = 0;
  int m_lastType = 0;
  int m_lastCode = 0;
  QPointer<QWidget> m_pLastReceiver;
};
