#pragma once

// The instrument browser's singing-voice pages. The DiffSinger page lists
// the installed DiffSinger voices, or says what is missing (the client, the
// inference program, the vocoder model, any voice); the UTAU page lists the
// voicebanks of the user's voicebank folders with their pitch range, or
// where to install them. A row click gives the voice to the target track
// (as a singing track of that kind) and closes the browser. Each page builds
// its list once, when it is made: installing something while it is open
// shows after the next opening. The download buttons show what is missing
// and have no action.
//
// Threads: message thread; the folder scans run there, at construction.

#include "vocal/UtauVoicebankScanner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

class ProcessorFacets;

namespace InstrumentBrowser
{
// What both pages share: the status line, the download buttons, the
// scrolling rows and the layout.
class VocalPage : public juce::Component
{
public:
    static constexpr int rowWidth = 300;

    void resized() override;
    void paint (juce::Graphics& g) override;

    juce::Viewport viewport;
    std::unique_ptr<juce::Component> content;
    juce::OwnedArray<juce::TextButton> voiceButtons;
    juce::Label statusLabel;

protected:
    VocalPage (ProcessorFacets& processor, int trackId);
    // Styles a download button and hides it; the layout gives each shown one a strip, in this order.
    void addDownloadButton (juce::TextButton& button, const juce::String& text);
    ~VocalPage() override;
    ProcessorFacets* liveProcessor() const noexcept;
    // The browser passes -1 unless it serves an existing track.
    bool targetsTrack() const noexcept { return trackId >= 0; }
    void clearRows();
    juce::TextButton& addRow (const juce::String& text, int y, int height, bool selected);
    void showRows (int height);
    void closeBrowser();

    ProcessorFacets& processor;
    std::shared_ptr<std::atomic<bool>> alive;
    const int trackId;

private:
    std::vector<juce::TextButton*> downloads;
};

class DiffSingerBrowserContainer : public VocalPage
{
public:
    DiffSingerBrowserContainer (ProcessorFacets& processor, int trackId);
    ~DiffSingerBrowserContainer() override;
    void buildVoiceList();

    juce::TextButton downloadEngineButton;
    juce::TextButton downloadVoicesButton;
};

class UtauBrowserContainer : public VocalPage
{
public:
    UtauBrowserContainer (ProcessorFacets& processor, int trackId);
    ~UtauBrowserContainer() override;
    void buildVoicebankList();

    juce::TextButton downloadVoicesButton;
    std::vector<UTAU::VoicebankInfo> voicebanks;
};
} // namespace InstrumentBrowser
