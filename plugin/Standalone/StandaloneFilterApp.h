#pragma once

// The desktop program's application object: a windowed run when a display
// exists (the main window owns the holder), otherwise a headless run with only
// the holder and its processor. SIGINT and SIGTERM ask to quit like the
// desktop does, so the state is stored on every way out.
//
// Threads: message thread.

#include "StandaloneFilterWindow.h"
#include "StandalonePluginHolder.h"

#include "shell/QuitSignalPipe.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZibroShell
{
class StandaloneFilterApp : public juce::JUCEApplication
{
public:
    StandaloneFilterApp();
    ~StandaloneFilterApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    void installQuitSignals();

    juce::ApplicationProperties appProperties;
    std::unique_ptr<StandaloneFilterWindow> mainWindow;
    std::unique_ptr<StandalonePluginHolder> headlessHolder;
    QuitSignalPipe quitSignals;
};
} // namespace ZibroShell
