#pragma once

// The strip across the top of the main editor that announces a newer version.
// Three seconds after it is built it runs one update check on a thread of its
// own; a newer version the user has not dismissed shows "New version X
// available" with "Download" (the download page in the browser) and "×"
// (hide, and never announce that version again).
//
// The check thread belongs to the banner: the destructor kills its curl and
// joins it. Threads: message thread, except the check thread's run.

#include "UpdateChecker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class UpdateBanner : public juce::Component,
                     public juce::Timer
{
public:
    UpdateBanner();
    ~UpdateBanner() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    void onUpdateCheckComplete (const UpdateChecker::UpdateInfo& info);
    static bool isDismissed (const juce::String& version);
    static void saveDismissed (const juce::String& version);
    static juce::File getDismissFile();
    void openDownloadPage();
    void dismiss();
    bool isBannerVisible() const { return isVisible(); }
    bool isCheckRunning() const noexcept { return checkThread != nullptr; }

    // What "Download" opens: the server's page when it is a plain web
    // address, else the default page; empty when neither is usable.
    static juce::String pageToOpen (const juce::String& downloadUrl);

    juce::TextButton downloadButton;
    juce::TextButton closeButton;
    juce::String message;
    juce::String latestVersion;
    juce::String downloadUrl;

    class UpdateCheckThread : public juce::Thread
    {
    public:
        explicit UpdateCheckThread (UpdateBanner& banner);
        void run() override;
        zibro::ProgramCancel cancel;

    private:
        juce::Component::SafePointer<UpdateBanner> banner;
    };

private:
    void layoutParent();
    void finishCheck();

    std::unique_ptr<UpdateCheckThread> checkThread;
};
