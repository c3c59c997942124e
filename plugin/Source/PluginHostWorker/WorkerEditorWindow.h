#pragma once

// The window that holds the hosted plug-in's editor, in one of two forms: the
// worker's own visible window, or a hidden window kept off the taskbar whose
// contents are captured for the application to draw. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace zibrohost
{
class WorkerEditorWindow final : public juce::DocumentWindow
{
public:
    WorkerEditorWindow (const juce::String& title, juce::Component* editorToOwn, bool embeddedForm);
    ~WorkerEditorWindow() override;

    int getDesktopWindowStyleFlags() const override;
    // The close button only hides: the window and its editor stay alive.
    void closeButtonPressed() override { setVisible (false); }

    bool isEmbeddedForm() const noexcept { return embedded; }

private:
    const bool embedded;
};
} // namespace zibrohost
