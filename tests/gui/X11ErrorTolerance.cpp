#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace guitest
{
namespace
{
XErrorHandler defaultHandler = nullptr;
bool toleratesHostingReadOfNoWindow = false;

// Under Xvfb there is no window manager, so some atoms JUCE uses on a new
// window may not exist, and the server answers BadAtom.
bool isMissingAtom (const XErrorEvent& error)
{
    return error.error_code == BadAtom;
}

// JUCE 8's VST3 hosting, when it shows the plug-in's window, reads the XEmbed
// state of the embedded window before it has one: a property of window 0.
bool isHostingReadOfNoWindow (const XErrorEvent& error)
{
    return error.resourceid == None && error.error_code == BadWindow && error.request_code == X_GetProperty;
}

int ignoreTolerated (Display* display, XErrorEvent* error)
{
    if (isMissingAtom (*error) || (toleratesHostingReadOfNoWindow && isHostingReadOfNoWindow (*error)))
        return 0;

    return defaultHandler (display, error);
}

// A plug-in's host installs its own X error handler; a test binary must do the
// same, or Xlib's default handler ends the process on the first error. Every
// error not named above still goes to that default handler: it is a fault.
void installHandler()
{
    if (defaultHandler == nullptr)
        defaultHandler = XSetErrorHandler (ignoreTolerated);
}
} // namespace

void tolerateMissingX11Atoms()
{
    installHandler();
}

void tolerateX11ErrorsOfPluginHosting()
{
    toleratesHostingReadOfNoWindow = true;
    installHandler();
}
} // namespace guitest
