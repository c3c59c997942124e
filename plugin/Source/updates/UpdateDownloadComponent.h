#pragma once

// The update panel of the settings window: "Check for Updates" runs the
// update check on a worker thread; "Download & Install" fetches the Linux
// installer over HTTPS, verifies its SHA-256 digest (fetched over HTTPS from
// an address of its own), makes it executable and opens it in a terminal.
// The standalone program then closes itself two seconds later.
//
// At most one worker per panel. Each worker has its own alive flag and its
// own cancel token: replacing a worker or destroying the panel clears the
// flag, kills the worker's curl and joins it, so steps it posted earlier do
// nothing and no thread outlives the panel.
//
// Threads: message thread, except the worker bodies.

#include "UpdateChecker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class UpdateDownloadComponent : public juce::Component
{
public:
    UpdateDownloadComponent();
    ~UpdateDownloadComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void startCheck();
    void startDownload();
    void onCheckDone (const UpdateChecker::UpdateInfo& info);
    void setStatus (const juce::String& text, juce::Colour colour);
    void joinWorker();
    static juce::String platformId() { return "linux"; }
    static juce::File destPath (const juce::String& version);
    void onDownloadDone (const juce::File& installer);
    static bool launchInstaller (const juce::File& installer);
    // The bash command line a terminal runs for `installer`.
    static juce::String installerCommandLine (const juce::File& installer);

    bool isWorkerRunning() const noexcept { return worker != nullptr; }
    bool isQuitScheduled() const { return quitTimer.isTimerRunning(); }

    double progress = -1.0;
    juce::ProgressBar progressBar { progress };
    juce::TextButton checkButton { "Check for Updates" };
    juce::TextButton downloadButton { "Download & Install" };
    juce::String statusText;
    juce::Colour statusColour;
    juce::String latestVersion;

    // Set at construction from whether an application object exists; the
    // quit request is the standalone program's systemRequestedQuit.
    bool runningStandalone;
    std::function<void()> requestQuit;

private:
    using Alive = std::shared_ptr<std::atomic<bool>>;
    struct Worker
    {
        Alive alive = std::make_shared<std::atomic<bool>> (true);
        zibro::ProgramCancel cancel;
        std::thread thread;
    };

    static void downloadWorker (const juce::String& url, const juce::String& version, Alive aliveFlag,
                                zibro::ProgramCancel& cancel, UpdateDownloadComponent* panel);
    void downloadFailed (const juce::String& text);

    struct QuitTimer : juce::Timer
    {
        std::function<void()> action;
        void timerCallback() override
        {
            stopTimer();
            if (action)
                action();
        }
    };

    std::unique_ptr<Worker> worker;
    QuitTimer quitTimer;
};
