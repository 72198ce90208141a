#include <X11/Xlib.h>

namespace guitest
{
namespace
{
XErrorHandler defaultHandler = nullptr;

int ignoreBadAtom (Display* display, XErrorEvent* error)
{
    if (error->error_code == BadAtom)
        return 0;

    return defaultHandler (display, error);
}
} // namespace

// Under Xvfb there is no window manager, so some atoms JUCE uses on a new
// window may not exist, and the server answers BadAtom. A plug-in's host
// installs its own X error handler; a test binary must do the same, or Xlib's
// default handler ends the process on the first such error. Every other error
// still goes to that default handler: it is a fault.
void tolerateMissingX11Atoms()
{
    if (defaultHandler == nullptr)
        defaultHandler = XSetErrorHandler (ignoreBadAtom);
}
} // namespace guitest
