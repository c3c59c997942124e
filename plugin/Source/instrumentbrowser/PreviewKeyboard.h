#pragma once

// The two-octave keyboard (notes 48 to 72, 15 white keys) at the bottom of
// the FM synth page: the key under the mouse plays on the processor's FM
// preview engine, a drag moves the note from key to key (one at a time, the
// last one sounding while the mouse is off the keys), the release stops it.
// Its destructor stops the preview engine at once, so no preview note
// outlives the page.
//
// Threads: message thread; its notes reach the preview engine under the
// voice lock the audio thread's audition render takes.

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

class ProcessorFacets;

namespace InstrumentBrowser
{
class PreviewKeyboard : public juce::Component
{
public:
    static constexpr int lowestNote = 48, highestNote = 72, whiteKeyCount = 15, velocity = 100;
    // In double, so a 50-pixel keyboard's black keys end at 30 exactly.
    static constexpr double blackWidthShare = 0.6, blackHeightShare = 0.6;

    explicit PreviewKeyboard (ProcessorFacets& processor);
    ~PreviewKeyboard() override;

    static bool isBlackKey (int note) noexcept;
    juce::Rectangle<float> getKeyRect (int note) const;
    // The key at a point: black keys first in their upper part; -1 off the keys.
    int getNoteFromPosition (juce::Point<int> p) const;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    int getCurrentNote() const noexcept { return currentNote; }

private:
    void moveTo (int note, bool raiseFlag);
    ProcessorFacets* liveProcessor() const noexcept;

    ProcessorFacets& processor;
    std::shared_ptr<std::atomic<bool>> alive;
    int currentNote = -1;
};
} // namespace InstrumentBrowser
