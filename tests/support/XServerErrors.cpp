// Kept apart from the tests: Xlib's macros (KeyPress, Window...) clash with JUCE names.
#include "support/XServerErrors.h"

#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void prepareXServerForWindows()
{
    // The program's JUCE installs a forgiving X error handler; a test binary is
    // no JUCE application and gets Xlib's default, which exits on the first
    // error (JUCE asks for window-manager atoms a bare Xvfb does not have).
    XSetErrorHandler (ignoreXError);
}
