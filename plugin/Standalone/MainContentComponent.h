#pragma once

// The main window's content: creates and hosts the processor's editor, keeps
// its own size equal to the editor's (so the window follows the editor), lays
// window resizes into the editor through its constrainer, and hands the editor
// the shell's action callback and the holder's audio devices.
//
// Threads: message thread. Lifecycle: owned by the main window as its content.

#include "StandaloneFilterWindow.h"

namespace ZibroShell
{
class StandaloneFilterWindow::MainContentComponent : public juce::Component, private juce::ComponentListener
{
public:
    explicit MainContentComponent (StandaloneFilterWindow& window);
    ~MainContentComponent() override;

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }
    void resized() override;

    struct ChannelLimits
    {
        int inputs = 0;
        int outputs = 0;
    };
    static ChannelLimits channelLimitsFor (juce::AudioProcessor& processor, int holderInputChannels);

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void sizeToEditor();

    StandaloneFilterWindow& owner;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool preventResizingEditor = false;
};
} // namespace ZibroShell
