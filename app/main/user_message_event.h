// A WM_USER + n message of the main dialog as a Qt event: the event type is QEvent::User
// + n and it carries the message's two arguments.
#pragma once
#include <QEvent>
#include <cstdint>

class UserMessageEvent : public QEvent {
 public:
  static constexpr int kFirst = 0x21, kLast = 0x4d;

  UserMessageEvent(int n, intptr_t wParam, intptr_t lParam)
      : QEvent(static_cast<QEvent::Type>(QEvent::User + n)), m_n(n), m_wParam(wParam), m_lParam(lParam) {}

  int Number() const { return m_n; }
  intptr_t WParam() const { return m_wParam; }
  intptr_t LParam() const { return m_lParam; }

  // The message number of an event, or -1 when it is no user message.
  static int NumberOf(const QEvent* event) {
    const int n = static_cast<int>(event->type()) - static_cast<int>(QEvent::User);
    return (n >= kFirst && n <= kLast) ? n : -1;
  }

 private:
  int m_n;
  intptr_t m_wParam, m_lParam;
};
