#pragma once

// A preset entry of the instrument browser's sound-font, SFZ, favourites and
// search pages. Clicked like any button (the page decides what a click does);
// resting the pointer on it for 200 ms previews the preset: the target track
// is switched to it and a middle C sounds on the sample player's voice 31,
// and when the pointer leaves, the note is released and the track gets its
// instrument back. A star at the right edge marks the preset a favourite; the
// right-click menu sets it as the default instrument or toggles the
// favourite.
//
// The hover swap is one per process: the track's instrument before the first
// swap is kept until a restore (pointer leaves, browser closes) or a click
// (which clears hoverSwapped so the choice stands). It holds its processor
// weakly: a restore after the processor went does nothing.
//
// Threads: message thread. The bank a preview needs loads on the
// processor's browser load worker; its continuation comes back here and
// finds the button through a SafePointer.

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class ProcessorFacets;

namespace InstrumentBrowser
{
class PreviewButton : public juce::TextButton, public juce::Timer
{
public:
    static constexpr int hoverDelayMs = 200, sweepTickMs = 40;
    static constexpr float sweepStep = 0.15f;
    static constexpr int previewVoice = 31, previewNote = 60;
    static constexpr float previewVelocity = 0.8f;

    PreviewButton (const juce::String& text, ProcessorFacets* processor, int presetIndex, const juce::String& soundfontName,
                   int trackId);
    ~PreviewButton() override;

    bool isFavorite = false;
    std::function<void()> onToggleFavorite;

    int getPresetIndex() const noexcept { return presetIndex; }
    const std::string& getSoundfontName() const noexcept { return soundfontName; }
    int getTrackId() const noexcept { return trackId; }
    bool isPreviewLoading() const noexcept { return previewLoading; }
    float getSweepPhase() const noexcept { return sweepPhase; }

    // The shared hover swap (message thread).
    static bool hoverSwapped;
    static int hoverTrackId;
    static juce::String savedSfName;
    static int savedPresetIdx, savedSynthType, savedDx7Patch;
    // Undoes a pending hover swap.
    static void restoreOriginalIfNeeded();

    juce::Rectangle<float> getStarBounds() const;
    // The right-click menu's look at an interface scale.
    static juce::PopupMenu::Options menuOptions (float uiScale);
    // What the menu's item does (0: dismissed, nothing).
    void handleMenuResult (int result);

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    void timerCallback() override;

private:
    ProcessorFacets* liveProcessor() const noexcept;
    void startPreview();

    ProcessorFacets* processor;
    std::shared_ptr<std::atomic<bool>> processorAlive;
    int presetIndex;
    std::string soundfontName;
    int trackId;
    bool previewLoading = false;
    float sweepPhase = 0.0f;
    bool pointerInside = false;
};
} // namespace InstrumentBrowser
