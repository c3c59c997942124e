#pragma once

// Base of the secondary top-level windows the editor opens (undocked piano
// roll and arranger, video windows): a document window that can carry the same
// client-drawn title bar as the main window, with its borders and its way of
// pulling a maximised window back to normal size by the bar.
//
// What the creator does, in this order: install the look and feel that draws
// the bar and makes its buttons (the editor's ScaledLookAndFeel, the desktop
// default, gives every such window its ZibroTitleBarButtons); apply titlebar::shouldUseClientTitleBar(); for
// the client bar call useClientTitleBar(), otherwise setUsingNativeTitleBar(true);
// then make the window resizable with the corner resizer.
//
// Threads: message thread.

#include "shell/TitleBarDrag.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZibroClientWindow : public juce::DocumentWindow
{
public:
    using juce::DocumentWindow::DocumentWindow;
    ~ZibroClientWindow() override;

    // Turns the native bar off, a 28-pixel bar with left-aligned title.
    void useClientTitleBar();
    bool usesClientTitleBar = false;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void resized() override;
    juce::BorderSize<int> getBorderThickness() override;
    juce::BorderSize<int> getContentComponentBorder() override;

    const ZibroShell::TitleBarDrag& getTitleBarDrag() const noexcept { return titleBarDrag; }

private:
    ZibroShell::TitleBarDrag titleBarDrag;
};
