#include "X11Display.h"

#include <X11/Xlib.h>

#include <stdexcept>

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
  XCloseDisplay(display);
  return sent != 0;
}

struct MapWatch::State {
  Display* display = nullptr;
  int mapped = 0;
};

MapWatch::MapWatch() : state_(std::make_unique<State>()) {
  state_->display = XOpenDisplay(nullptr);
  if (state_->display == nullptr) throw std::runtime_error("cannot open the display");
  // Without a window manager every top-level window is a child of the root:
  // its mapping is reported to whoever watches the root's substructure.
  XSelectInput(state_->display, DefaultRootWindow(state_->display), SubstructureNotifyMask);
  XSync(state_->display, False);
}

MapWatch::~MapWatch() { XCloseDisplay(state_->display); }

int MapWatch::mappedCount() {
  // Whatever the server reported up to now reaches us after a round trip.
  XSync(state_->display, False);
  while (XPending(state_->display) > 0) {
    XEvent event;
    XNextEvent(state_->display, &event);
    if (event.type == MapNotify) ++state_->mapped;
  }
  return state_->mapped;
}

}  // namespace Quillmoran::test
