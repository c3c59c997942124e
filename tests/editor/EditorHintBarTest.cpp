// The hint bar in the editor: hover hints through the override at the next
// tick, every hover row and toolbar tooltip installed (through a test
// translation), and the computed context hint read from the views.

#include "EditorWiringRig.h"

#include "arranger/BeatRulerComponent.h"
#include "pianoroll/PianoRollComponent.h"
#include "settings/ShortcutManager.h"
#include "processor/ProgramServices.h"

namespace
{
using namespace editortest;

// Two hover texts and one tooltip description translated, for as long as it lives.
struct TestTranslation
{
    TestTranslation()
    {
        juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (
            "language: Test\n"
            "\"Quantize selected notes to grid\" = \"QUANTIZE HOVER\"\n"
            "\"Drag to set playhead position\" = \"RULER HOVER\"\n"
            "\"Snap notes to grid\" = \"SNAP TIP\"\n",
            false));
    }
    ~TestTranslation() { juce::LocalisedStrings::setCurrentMappings (nullptr); }
};

// Moves the pointer through the editor's window, as the window system would.
void movePointer (SonvaleEditor& e, juce::Point<int> inEditor)
{
    auto* peer = e.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inEditor.toFloat(), {},
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());
}

TEST (EditorHintBar, HoverShowsAtTheNextTickAndLeavingBringsBackTheComputedHint)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    e.updateHintText();
    EXPECT_EQ (e.hintBar.text, "[Pointer] ");
    const auto computed = e.hintBar.segments;
    ASSERT_FALSE (computed.empty());

    dropSplash (e); // it would take the pointer
    ASSERT_TRUE (e.circleOfFifthsButton.isShowing());
    movePointer (e, e.circleOfFifthsButton.getBounds().getCentre());
    EXPECT_TRUE (e.hasHintOverride());
    EXPECT_EQ (e.hintBar.text, "[Pointer] "); // nothing shown before the tick
    e.timerCallback();
    EXPECT_EQ (e.hintBar.text, "");
    ASSERT_EQ (e.hintBar.segments.size(), 1u);
    EXPECT_EQ (e.hintBar.segments[0], (HintBarComponent::Segment { "", "Toggle Circle of Fifths overlay" }));

    // An override wins over the selection too.
    e.getPianoRoll().selectedNoteIds = { addNote (r.p(), 60, 0.0f, 1.0f, 100, 0) };
    e.updateHintText();
    EXPECT_EQ (e.hintBar.segments.size(), 1u);

    movePointer (e, { 2, e.getHeight() - 2 });
    EXPECT_FALSE (e.hasHintOverride());
    e.getPianoRoll().selectedNoteIds.clear();
    e.timerCallback();
    EXPECT_EQ (e.hintBar.text, "[Pointer] ");
    EXPECT_EQ (e.hintBar.segments, computed);
}

TEST (EditorHintBar, EveryHoverRowAndToolbarTooltipIsInstalled)
{
    EDITOR_NEEDS_DISPLAY();
    ProcessorRig rig (true);
    TestTranslation translation; // after the processor, which sets the program's language
    auto editor = openEditor (*rig.p);
    auto& e = *editor;
    const auto rows = e.toolbarHintHoverRows();
    ASSERT_EQ (rows.size(), 51u);
    ASSERT_EQ (e.hintHovers.size(), rows.size());
    const auto now = juce::Time::getCurrentTime();
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        auto* control = rows[i].first;
        SCOPED_TRACE (rows[i].second);
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f,
                                      0.0f, 0.0f, control, control, now, {}, now, 0, false);
        e.hintHovers[i]->mouseEnter (event);
        ASSERT_EQ (e.hintOverrideSegments.size(), 1u);
        EXPECT_EQ (e.hintOverrideTitle, "");
        EXPECT_EQ (e.hintOverrideSegments[0].key, "");
        EXPECT_EQ (e.hintOverrideSegments[0].label, TRANS (juce::String (juce::CharPointer_UTF8 (rows[i].second))));
        e.hintHovers[i]->mouseExit (event);
        EXPECT_FALSE (e.hasHintOverride());
    }
    const juce::MouseEvent onQuantize (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f,
                                       0.0f, 0.0f, &e.quantizeButton, &e.quantizeButton, now, {}, now, 0, false);
    e.hintHovers[4]->mouseEnter (onQuantize);
    EXPECT_EQ (e.hintOverrideSegments[0].label, juce::String ("QUANTIZE HOVER"));
    e.clearHintOverride();
    EXPECT_EQ (rows.back().first, static_cast<juce::Component*> (&e.beatRuler));

    // The tooltips as built, before the first refresh tick rewrites the view-dependent ones.
    const auto& shortcuts = rig.p->getProgramServices().getShortcutManager();
    struct Tip
    {
        juce::Button& button;
        const char *title, *description, *actionId;
    };
    // The buttons whose formatted tooltips stay: the others' are replaced as
    // the editor finishes its construction (the startup hover texts) and on
    // each tick (the toolbar's view-dependent texts).
    const Tip tips[] = {
        { e.latticeButton, "Lattice", "Toggle prime-factor (Tonnetz) harmonic lattice", "" },
        { e.chordPanelButton, "Chord Panel", "Hover to preview, click to create chords", "toggle_chord_panel" },
        { e.jiChordButton, "JI Chord Helper", "Generate pairwise-clean harmonic chords", "" },
        { e.moreTransformsButton, "More Transforms",
          "Ratchet, Flam, Ghost, Groove, Riff Machine, Articulation Humanizer, Euclidean", "" },
        { e.aiToolsButton, "AI Tools", "Continue, accompany, harmonize, or finish your piece with the AI model", "" },
        { e.detectBeatsButton, "Detect Beats", "Detect beats in selected video clips", "" },
        { e.slideButton, "Slide", "Drag a clip body to move it while abutting neighbours' edges follow", "" },
        { e.referenceWaveformButton, "Reference Waveform", "Toggle reference audio waveform display", "" },
        { e.drawPitchToolButton, "Draw Pitch", "Draw F0 pitch curve on notes", "tool_drawpitch" },
        { e.erasePitchToolButton, "Erase Pitch", "Erase user pitch edits", "tool_erasepitch" },
        { e.freezePitchToolButton, "Freeze Pitch", "Lock pitch curve sections from re-inference", "tool_freezepitch" },
        { e.fillLyricsButton, "Fill Lyrics", "Assign lyrics to selected notes", "fill_lyrics" },
    };
    for (const auto& t : tips)
        EXPECT_EQ (t.button.getTooltip(), SonvaleEditor::formatToolbarHint (t.title, t.description, t.actionId, shortcuts))
            << t.title;
    // The quantize tooltip is rewritten by the tick, so ask the formatter for it: translated, with the key.
    EXPECT_TRUE (SonvaleEditor::formatToolbarHint ("Quantize", "Snap notes to grid", "quantize", shortcuts)
                     .startsWith ("Quantize: SNAP TIP ("));
    EXPECT_TRUE (e.chordPanelButton.getTooltip().endsWith (")")); // its key, in JUCE's words
    closeEditor (*rig.p, editor);
}

TEST (EditorHintBar, ContextHintReadsTheRollAndTheNotes)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& roll = e.getPianoRoll();
    const int c = addNote (r.p(), 60, 0.0f, 1.0f, 100, 0);
    const int eNote = addNote (r.p(), 64, 0.0f, 1.0f, 100, 0);
    const int g = addNote (r.p(), 67, 0.0f, 1.0f, 100, 0);
    roll.selectedNoteIds = { c, eNote, g, 424242 }; // a deleted id still counts, and is skipped
    e.updateHintText();
    EXPECT_EQ (e.hintBar.text, "[Pointer] Cmaj (4 notes)  ");
    ASSERT_FALSE (e.hintBar.segments.empty());
    EXPECT_EQ (e.hintBar.segments[0], (HintBarComponent::Segment { "Shift+click", "link to master" }));

    roll.selectedNoteIds.clear();
    roll.currentTool = PianoRollComponent::Pen;
    e.updateHintText();
    EXPECT_EQ (e.hintBar.text, "[Pen] ");
    e.setArrangerViewVisible (true);
    e.updateHintText();
    EXPECT_TRUE (e.hintBar.text.startsWith ("[Arranger] "));
    EXPECT_EQ (e.hintBar.segments[0], (HintBarComponent::Segment { "Click", "create clip" }));
}
} // namespace
