// The windows on the test's X display: what the window tests look at from outside the
// program, as a window manager would.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvix::desktop::testing {

// The top-level windows named "Quorvix" that are on screen, bottom to top, and their places
// in the stacking order.
struct Stack {
  std::vector<Window> quorvix;
  std::vector<Window> all;
  std::size_t place(Window w) const { return std::find(all.begin(), all.end(), w) - all.begin(); }
};

// The test's display. Windows of other programs come and go while a test reads them, so an error
// about a window that went between listing it and reading it is no reason to end the test: Xlib's
// own handler would exit the process.
inline Display* open_display() {
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  return XOpenDisplay(nullptr);
}

inline Stack stack(Display* display) {
  Stack out;
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  XQueryTree(display, root, &root, &parent, &children, &count);
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable) {
      continue;
    }
    out.all.push_back(children[i]);
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (std::string(name) == "Quorvix") out.quorvix.push_back(children[i]);
      XFree(name);
    }
  }
  if (children) XFree(children);
  return out;
}

// What a window manager sends when the user clicks the window's close button.
inline void ask_to_close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

}  // namespace quorvix::desktop::testing
