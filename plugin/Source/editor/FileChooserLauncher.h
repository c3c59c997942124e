#pragma once

// The one way the editor's file commands and its audio export dialog open a
// file chooser: the command keeps the chooser alive in its own slot (a new
// launch replaces the old chooser), and the answer (the chosen file, empty
// when cancelled) arrives on the message thread. Tests install an answerer
// that sees each request and answers with a file of their own.
// Threads: message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace editorfiles
{
struct ChooserRequest
{
    juce::String title;
    juce::File initialLocation;
    juce::String patterns;
    int flags = 0; // juce::FileBrowserComponent flags
};

using ChooserAnswer = std::function<void (const juce::File& chosen)>;
using ChooserAnswerer = std::function<void (const ChooserRequest& request, ChooserAnswer answer)>;

// Empty: the chooser's own dialog (native where the desktop has one).
ChooserAnswerer& testAnswerer();

void launchChooser (std::unique_ptr<juce::FileChooser>& slot, const ChooserRequest& request, ChooserAnswer answer);
} // namespace editorfiles
