// The hint bar's override store, the toolbar's hover hints and tooltips.
// The computed context hint is EditorHintText.cpp.

#include "editor/PluginEditor.h"

#include "arranger/BeatRulerComponent.h"
#include "pianoroll/PianoRollComponent.h"
#include "score/PianoKeyboardComponent.h"
#include "settings/ShortcutManager.h"

namespace
{
// Puts one text in the hint bar's override while the pointer is over its control.
class HintHover : public juce::MouseListener
{
public:
    // The text arrives already translated and is kept by value, so it outlives the temporary it
    // was built from. The editor is only referenced and has to outlive this listener.
    HintHover (SonvaleEditor& e, juce::String hintText) : editor (e), text (std::move (hintText)) {}
    ~HintHover() override = default;
    // Sets an empty title and a single segment whose first field is empty and whose second is the
    // text. Nothing is painted here: the next updateHintText puts the line in the bar.
    void mouseEnter (const juce::MouseEvent&) override { editor.setHintOverride ({}, { { {}, text } }); }
    // Drops whatever override is set, since the editor has a single slot for it. When the pointer
    // goes straight from one control to the next, JUCE sends the exit before the enter, so the new
    // control's text stands.
    void mouseExit (const juce::MouseEvent&) override { editor.clearHintOverride(); }

private:
    SonvaleEditor& editor;
    juce::String text;
};
} // namespace

// A second call replaces the first one's title and segments together; nothing is stacked, so
// clearing does not bring an earlier override back.
void SonvaleEditor::setHintOverride (const juce::String& title, std::vector<HintBarComponent::Segment> segments)
{
    hintOverrideTitle = title;
    hintOverrideSegments = std::move (segments);
}

// Both halves are emptied, but the bar keeps its painted line until updateHintText next compares
// and replaces it.
void SonvaleEditor::clearHintOverride()
{
    hintOverrideTitle.clear();
    hintOverrideSegments.clear();
}

// Takes the untranslated title and description, as both serve as lookup keys for TRANS. "Quantize"
// and "Snap notes" with a binding on Q give "Quantize: Snap notes (Q)".
juce::String SonvaleEditor::formatToolbarHint (const juce::String& title, const juce::String& description,
                                               const juce::String& actionId, const ShortcutManager& shortcuts)
{
    auto text = TRANS (title) + ": " + TRANS (description);
    // An empty action id, an id without a binding and a binding without a set key all leave the
    // text without brackets. The effective key is read now, so a hint kept by the caller does not
    // follow a later rebinding.
    if (actionId.isNotEmpty())
        if (const auto* binding = shortcuts.findBinding (actionId))
            if (const auto& key = binding->effective(); key.isSet())
                text << " (" << key.toKeyPress().getTextDescription() << ")";
    return text;
}

// Each English text is also the key setupToolbarHintHovers looks up for translation, so rewording
// a row loses its translation until the tables follow. The pointers must not be null, as they are
// dereferenced there unchecked.
std::vector<std::pair<juce::Component*, const char*>> SonvaleEditor::toolbarHintHoverRows()
{
    // UTF-8 bytes (the EDO row's dash), read through CharPointer_UTF8 below.
    return {
        { &musicalTypingButton, "Musical typing: play notes with computer keyboard" },
        { &stepInputButton, "Step input: insert MIDI notes at cursor" },
        { &circleOfFifthsButton, "Toggle Circle of Fifths overlay" },
        { &chordPanelButton, "Toggle Chord Panel overlay" },
        { &quantizeButton, "Quantize selected notes to grid" },
        { &swingButton, "Bake global groove onto selected notes" },
        { &legatoButton, "Make selected notes legato" },
        { &doubleLengthButton, "Double note lengths" },
        { &halveLengthButton, "Halve note lengths" },
        { &reverseButton, "Reverse order of selected notes" },
        { &arpeggioButton, "Arpeggio transform" },
        { &strumButton, "Strum transform" },
        { &humanizeButton, "Humanize transform" },
        { &generativeButton, "Generative notes" },
        { &consolidateButton, "Consolidate nearby same-pitch notes" },
        { &joinNotesButton, "Join notes into one with bend glides" },
        { &splitNotesButton, "Split notes into subdivisions" },
        { &voicingSpreadButton, "Redistribute voicing with target interval" },
        { &linkButton, "Link to hovered note or by pitch order" },
        { &autoTuneButton, "Auto-tune: group into chords and link all notes" },
        { &perfectHarmonyButton, "Perfect Harmony: build selected notes into a low-Tenney harmonic link graph" },
        { &rootPathTuneButton, "Open the live root-path tuning dialog" },
        { &chainMastersButton, "Chain master notes together in time order" },
        { &chainRetuneButton, "Chain retune selected notes" },
        { &drawPitchToolButton, "Draw F0 pitch curve" },
        { &erasePitchToolButton, "Erase user pitch edits" },
        { &freezePitchToolButton, "Freeze pitch curve sections" },
        { &fillLyricsButton, "Fill lyrics on selected notes" },
        { &vpeFormantButton, "Formant shift (drag vertically)" },
        { &vpeAmplitudeButton, "Amplitude (drag gain, double-click mute)" },
        { &vpeTimeButton, "Time stretch (drag blob edge)" },
        { &vpeSplitButton, "Split note at cursor" },
        { &vpeHealButton, "Heal/merge adjacent notes" },
        { &vpeTransitionButton, "Transition diamond (pitch at boundary)" },
        { &ratioSourceButton, "Cycle ratio source mode" },
        { &tuningPresetCombo, "Select tuning preset" },
        { &maxHarmonicsField, "Max harmonics or generated ratio count" },
        { &tenneySpacingField, "Minimum cents between Lowest Tenney intervals" },
        { &tenneyCeilingField, "Tenney ceiling for Perfect Harmony and graph-note snapping" },
        { &windowStartField, "Harmonic window start harmonic" },
        { &windowTypeCombo, "Harmonic window type" },
        { &edoCombo, "Tuning grid \xe2\x80\x94 equal divisions of the octave (EDO). JI links and microtuning keep "
                     "working on any grid." },
        { &snapCombo, "Grid snap division" },
        { &grooveButton, "Enable global groove" },
        { &swingField, "Grid swing amount" },
        { &swingRateCombo, "Global groove swing rate" },
        { &tempoField, "Preview tempo (BPM)" },
        { &timeSigField, "Time signature (beats per bar)" },
        { &followPlayheadButton, "YouTube mode: keep playback centered and softly fit visible notes" },
        { &pianoKeyboard, "Click to preview note" },
        { &beatRuler, "Drag to set playhead position" },
    };
}

void SonvaleEditor::setupToolbarHintHovers()
{
    // A second run would add another listener to each control, and the assertion stops it in debug
    // builds only.
    jassert (hintHovers.empty()); // once, as the editor is made
    for (const auto& [control, hint] : toolbarHintHoverRows())
    {
        // The control stores the listener's bare address. Holding each one through a unique_ptr
        // keeps that address fixed when the vector grows. Translation happens once, here, so the
        // texts stay in the language active at this moment.
        hintHovers.push_back (std::make_unique<HintHover> (*this, TRANS (juce::String (juce::CharPointer_UTF8 (hint)))));
        // With false, events of a control's child components are not passed on: moving onto a
        // child counts as leaving the control and clears the hint.
        control->addMouseListener (hintHovers.back().get(), false);
    }
}
