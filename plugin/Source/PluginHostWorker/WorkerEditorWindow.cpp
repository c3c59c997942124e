#include "PluginHostWorker/WorkerEditorWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>

namespace zibrohost
{
namespace
{
int ignoreXError (void*, void*)
{
    return 0;
}

// A hosted JUCE plug-in carries its own copy of JUCE, which installs and later
// removes X error handlers of its own; removing them can leave Xlib's default
// handler, which ends the process on the first harmless error (a window
// property without a window manager). The worker's windows keep errors
// non-fatal, as the host side of JUCE means them to be.
void keepXErrorsNonFatal()
{
    if (void* x11 = ::dlopen ("libX11.so.6", RTLD_NOW))
    {
        using Handler = int (*) (void*, void*);
        if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (::dlsym (x11, "XSetErrorHandler")))
            setHandler (ignoreXError);
        ::dlclose (x11);
    }
}

// Runs before the base window is placed on the desktop.
const juce::String& titleWithXErrorsNonFatal (const juce::String& title)
{
    keepXErrorsNonFatal();
    return title;
}
} // namespace

WorkerEditorWindow::WorkerEditorWindow (const juce::String& title, juce::Component* editorToOwn, bool embeddedForm)
    : juce::DocumentWindow (titleWithXErrorsNonFatal (title), juce::Colours::black, juce::DocumentWindow::allButtons, true),
      embedded (embeddedForm)
{
    // The base constructor placed the window before this class's style flags
    // could be asked for; the embedded form places it again with its own.
    if (embedded)
        addToDesktop (getDesktopWindowStyleFlags());
    setUsingNativeTitleBar (true);
    const bool resizable = editorToOwn != nullptr
                           && [editorToOwn] {
                                  if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (editorToOwn))
                                      return editor->isResizable();
                                  return false;
                              }();
    setContentOwned (editorToOwn, true);
    keepXErrorsNonFatal();
    setResizable (resizable, false);
    const int width = std::max (editorToOwn != nullptr ? editorToOwn->getWidth() : 0, 200);
    const int height = std::max (editorToOwn != nullptr ? editorToOwn->getHeight() : 0, 100);
    if (embedded)
    {
        setSize (width, height);
    }
    else
    {
        centreWithSize (width, height);
        setVisible (true);
    }
}

WorkerEditorWindow::~WorkerEditorWindow() = default;

int WorkerEditorWindow::getDesktopWindowStyleFlags() const
{
    int flags = juce::DocumentWindow::getDesktopWindowStyleFlags();
    if (embedded)
    {
        flags &= ~juce::ComponentPeer::windowAppearsOnTaskbar;
        flags |= juce::ComponentPeer::windowIsTemporary;
    }
    return flags;
}
} // namespace zibrohost
