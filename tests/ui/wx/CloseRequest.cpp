/*
 * Opens its own X connection, sends `window` a WM_PROTOCOLS client message carrying
 * WM_DELETE_WINDOW, and returns false when no display opens or XSendEvent fails.
 */
#include "CloseRequest.h"

#include <X11/Xlib.h>

namespace Quillmoran::test {

bool sendCloseRequest(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = window;
  message.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  message.xclient.format = 32;
  message.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  message.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, window, False, NoEventMask, &message);
  // XCloseDisplay flushes the queued event before disconnecting.
  XCloseDisplay(display);
  return sent != 0;
}

}  // namespace Quillmoran::test
