#pragma once

// The main window as the program opens it: settings under a temporary home,
// the holder with its processor and audio device, the main editor made by
// the window's content at the size the program gives it, shown on the
// display. Tests of a view run here too, so what only a test supplies (a
// panel's size, a key binding, a parent) cannot hide what the program lacks.
// Needs a display; message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ProcessorFacets;
class SonvaleEditor;

namespace ZibroShell
{
class StandaloneFilterWindow;
}

namespace zibrotest
{
class ProgramWindow
{
public:
    ProgramWindow();
    ~ProgramWindow();

    ZibroShell::StandaloneFilterWindow& window();
    SonvaleEditor& editor();
    ProcessorFacets& processor();

    // Sets the window's size as a user's drag would, the title bar included,
    // and lets the layout settle.
    void resizeWindow (int width, int height);
    // Gives the window the keyboard focus, waiting for the display.
    bool focusWindow();

private:
    struct Parts;
    std::unique_ptr<Parts> parts;
};

bool haveDisplay();
} // namespace zibrotest
