// What the camera session needs of the window that drives it. The session is headless: the
// main dialog implements this on the UI thread, tests implement it with a recorder.
#pragma once
#include <cstdint>
#include <string>

class SessionHost {
 public:
  virtual ~SessionHost() = default;

  // A WM_USER + n message with its two arguments, posted to the UI thread. Callable from
  // any thread; the message is handled later, in order, on the UI thread.
  virtual void PostUserMessage(int n, intptr_t wParam, intptr_t lParam) = 0;

  // A modal message box on the UI thread (returns the button pressed: 1 OK, 2 Cancel,
  // 6 Yes, 7 No). From a worker thread the call is marshalled to the UI thread and waits.
  virtual int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) = 0;

  // The main window's title.
  virtual void SetTitle(const std::string& title) = 0;

  // UI thread. While cancelled, a message box a worker thread asks for (or waits for)
  // answers Cancel at once: the UI thread is about to wait for the workers and cannot
  // run it. The session cancels before it joins its threads and lifts it when they start.
  virtual void CancelWorkerMessages(bool cancel) { (void)cancel; }
};
