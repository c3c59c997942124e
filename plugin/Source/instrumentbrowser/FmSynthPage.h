#pragma once

// The instrument browser's page of the built-in FM synth: a bank selector
// ("All Banks", "Built-in", then every loaded cartridge), the scrolling list
// of the chosen bank's voices, a "+" that loads a further DX7 cartridge, and
// the preview keyboard along the bottom. A click gives the voice to the
// target track at once (the browser stays open); resting the pointer 200 ms
// on a voice plays it (note 60) on the processor's FM preview engine and
// puts it on the track until the pointer leaves, which gives the track its
// voice from before back.
//
// Voices are addressed by the preset list's one flat index (built-in voices
// first, then each cartridge's in load order), as tracks store them.
//
// Threads: message thread. The audio thread renders the preview engine while
// the audition flag is set: every change to it goes through
// TrackInstruments::withDx7Preview (the voice lock the render takes), and a
// voice is copied under the preset list's lock before it is loaded under the
// voice lock, never both at once.
//
// Lifecycle: made and owned by the browser's container; the processor may go
// first (another instance's browser), so every use checks its alive flag.

#include "instrumentbrowser/PreviewKeyboard.h"
#include "ui/DraggableFields.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

class ProcessorFacets;

namespace InstrumentBrowser
{
class Dx7PresetButton : public juce::TextButton, private juce::Timer
{
public:
    static constexpr int hoverDelayMs = 200;
    static constexpr int previewNote = 60, previewVelocity = 100;

    Dx7PresetButton (const juce::String& text, ProcessorFacets& processor, int presetIndex, int trackId);
    ~Dx7PresetButton() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    // Set by a click: the exit then leaves the clicked voice on the track. A
    // later hover preview of this button clears it, so its exit releases
    // the note that preview holds.
    bool clicked = false;
    const int presetIndex;
    const int trackId;

    // The one hover preview of the process (at most one is open): it changed
    // its track's voice and is still to put the saved one back. The
    // processor is held weakly: a processor that went closes it.
    struct HoverPreview
    {
        bool active = false;
        ProcessorFacets* processor = nullptr;
        std::weak_ptr<std::atomic<bool>> alive;
        int savedPresetIndex = -1; // -1: nothing to put back
        bool isOpenFor (const ProcessorFacets& p) const;
    };
    static HoverPreview hover;

private:
    void timerCallback() override;
    ProcessorFacets* liveProcessor() const noexcept;

    ProcessorFacets& processor;
    std::shared_ptr<std::atomic<bool>> alive;
    bool pointerOver = false;
};

class SynthBrowserContainer : public juce::Component
{
public:
    static constexpr int rowWidth = 536, rowHeight = 20, rowStep = 21, headerHeight = 12, headerStep = 14;
    static constexpr int contentWidth = 540, maxNameLength = 40;
    static constexpr int topStrip = 24, loadButtonStrip = 28, keyboardHeight = 48;

    SynthBrowserContainer (ProcessorFacets& processor, int trackId);
    ~SynthBrowserContainer() override;

    void buildBankSelector();
    // Rebuilds the list for one bank name or "All Banks".
    void buildPresetListForBank (const juce::String& bank);
    // Makes a voice the selected one: the preview engine silenced and given
    // it, the row lit, the track (when there is one) an FM track on it.
    // Indices outside the list are ignored.
    void selectPreset (int flatIndex);
    // Asks for a cartridge file (asynchronously) and hands it to addCartridgeFile.
    void loadSyxFile();
    // A cartridge file's voices appended to the preset list and its bank
    // shown; a file without a 32-voice dump changes nothing, silently.
    void addCartridgeFile (const juce::File& file);

    // A voice name as its row shows it: longer than 40 characters, the first
    // 38 and "..".
    static juce::String rowText (const juce::String& voiceName);

    void resized() override;
    void paint (juce::Graphics& g) override;

    // The rows and the bank headers; replaced at every list build.
    struct ListContent : juce::Component
    {
        juce::OwnedArray<juce::Label> bankHeaders;
    };

    DraggableComboBox bankSelector;
    juce::TextButton loadButton { "+" };
    juce::Viewport viewport;
    std::unique_ptr<ListContent> content;
    juce::OwnedArray<Dx7PresetButton> presetButtons; // children of content, in list order
    int selectedPresetIndex = -1;
    juce::String currentBank;
    // Called with (track id, flat index) after a click gave the track a voice.
    std::function<void (int, int)> onFmPatchSelected;

private:
    ProcessorFacets* liveProcessor() const noexcept;
    void paintRow (Dx7PresetButton& button, bool selected);

    ProcessorFacets& processor;
    std::shared_ptr<std::atomic<bool>> alive;
    const int trackId;
    std::unique_ptr<juce::FileChooser> fileChooser;

public:
    // Last: made after the list's parts and added as the last child.
    PreviewKeyboard keyboard;
};
} // namespace InstrumentBrowser
