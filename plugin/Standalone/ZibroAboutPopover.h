#pragma once

// The about card that drops down from the title bar's logo: product name,
// tagline, version, build date and time, web address. Closed by Escape, by a
// press anywhere else in the application, or by the logo again.
//
// Threads: message thread. Lifecycle: owned by the main window while open;
// onDismiss asks the window to destroy it.

#include "StandaloneFilterWindow.h"

namespace ZibroShell
{
class StandaloneFilterWindow::ZibroAboutPopover : public juce::Component
{
public:
    static constexpr const char* websiteText = "zibro.app";

    ZibroAboutPopover (juce::Image icon, juce::Rectangle<int> anchorScreenBounds, std::function<void()> onDismiss);
    ~ZibroAboutPopover() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;

    static juce::String buildText();

private:
    juce::Image icon;
    juce::Rectangle<int> anchorScreenBounds;
    std::function<void()> onDismiss;
};
} // namespace ZibroShell
