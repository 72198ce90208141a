#include <X11/Xlib.h>

namespace guitest
{
// Under Xvfb there is no window manager, so some atoms JUCE sets on a new
// window (WM_PROTOCOLS and friends) do not exist yet. A plug-in's host
// installs its own X error handler; a test binary must do the same, or
// Xlib's default handler ends the process on the first such error.
void tolerateX11ProtocolErrors()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}
} // namespace guitest
