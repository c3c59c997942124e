// Kept apart from the benchmarks: Xlib's macros (KeyPress, Window...) clash with JUCE names.
#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*) { return 0; }
} // namespace

// A benchmark binary is no JUCE application and gets Xlib's default handler,
// which exits on the first error (JUCE asks for window-manager atoms a bare
// Xvfb does not have); the program's JUCE ignores them, and so does this.
void ignoreXServerErrors() { XSetErrorHandler (ignoreXError); }
