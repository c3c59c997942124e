// Which toolbar buttons show in the piano roll: the note-count, tuning,
// singing-track and resynthesis rules, and the context row.

#include "EditorWiringRig.h"

#include "processor/NotesAndLinks.h"
#include "processor/ProgramServices.h"
#include "processor/TrackInstruments.h"
#include "support/HostParameters.h"

namespace
{
using namespace editortest;

// Checks the rules that decide which piano roll buttons are visible. Selection size, the track's
// synth type, a note's sample mode and the 12-TET parameter each add or remove a set of buttons.
// The tests change one of these, call the update and read the visibility of whole button sets. The
// long test builds on its own earlier state, so its sections cannot be reordered freely. The
// context row is tested on its own through a separate update call.
bool shown (const juce::Component& c) { return c.isVisible(); }

TEST (EditorToolbarVisibility, PianoRollButtonsFollowTheNotesTheTrackAndTheTuning)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    const int track = r.trackIds (1).front();
    auto& notes = r.p().getNotesAndLinks();
    const int n1 = notes.addNoteWithParams (60, 0.0f, 1.0f, 100, track);
    const int n2 = notes.addNoteWithParams (64, 0.0f, 1.0f, 100, track);
    selectTrack (r.p(), track);
    // Tuning buttons are hidden in 12-TET, so it is switched off before the selection cases.
    zibrotest::setRawParameter (r.p(), "twelvetETOnly", 0.0f);

    struct Case
    {
        const char* what;
        std::set<int> selected;
        bool quick, pairs;
    };
    for (const auto& c : { Case { "none", {}, false, false }, Case { "one", { n1 }, true, false },
                           Case { "two", { n1, n2 }, true, true } })
    {
        SCOPED_TRACE (c.what);
        // The selection is written directly, so the toolbar has to be updated afterwards for the
        // new count to take effect.
        setRollSelection (e, c.selected);
        e.updateToolbarVisibility();
        // These work on a single note, so one selected note is enough.
        for (auto* b : { &e.quantizeButton, &e.swingButton, &e.legatoButton, &e.reverseButton, &e.humanizeButton,
                         &e.consolidateButton, &e.splitNotesButton, &e.moreTransformsButton })
            EXPECT_EQ (shown (*b), c.quick) << b->getTooltip();
        // These relate notes to each other and need at least two.
        for (auto* b : { &e.arpeggioButton, &e.strumButton, &e.joinNotesButton, &e.voicingSpreadButton, &e.linkButton,
                         &e.chainMastersButton, &e.chainRetuneButton })
            EXPECT_EQ (shown (*b), c.pairs) << b->getTooltip();
        // Checked in every case, the empty selection included: these do not depend on the
        // selection.
        EXPECT_TRUE (shown (e.autoTuneButton) && shown (e.rootPathTuneButton) && shown (e.latticeButton));
        EXPECT_TRUE (shown (e.pitchBendToolButton) && shown (e.stepInputButton));
    }
    EXPECT_TRUE (e.quantizeButton.getTooltip().startsWith ("Quantize: Snap notes to grid"));
    EXPECT_TRUE (e.pointerToolButton.getTooltip().startsWith ("Pointer: Select, move, resize notes"));
    // Compared with the service itself, since the answer depends on whether the running program
    // has a command server.
    EXPECT_EQ (shown (e.aiToolsButton), r.p().getProgramServices().hasCommandServer());

    // Not a singing track: no pitch tools; a singing one shows them, and Fill Lyrics with notes.
    EXPECT_FALSE (shown (e.drawPitchToolButton));
    r.p().getTrackInstruments().setTrackSynthType (track, Sonvale::SynthType::Utau);
    // No explicit update here: the editor's timer must notice the new synth type itself. Both
    // notes are still selected from the last case, which the lyrics and rendered-pitch buttons
    // need.
    e.timerCallback();
    for (auto* b : { &e.drawPitchToolButton, &e.erasePitchToolButton, &e.freezePitchToolButton, &e.fillLyricsButton,
                     &e.loadRenderedPitchButton, &e.bakePitchButton })
        EXPECT_TRUE (shown (*b));
    // Without a selection the drawing tool stays, as it belongs to the track, while the commands
    // that work on notes go.
    setRollSelection (e, {});
    e.updateToolbarVisibility();
    EXPECT_TRUE (shown (e.drawPitchToolButton));
    EXPECT_FALSE (shown (e.fillLyricsButton) || shown (e.loadRenderedPitchButton));

    // A resynthesised vocal segment among the selection brings its six tools.
    EXPECT_FALSE (shown (e.vpeFormantButton));
    {
        // Notes are edited under the lock, and the inner block releases it before the toolbar
        // reads them.
        auto held = notes.lockNotes();
        notes.findNoteForEdit (n2)->editDetails().sampleMode = 2;
    }
    // Only n2 was changed, so one such note in a mixed selection must be enough.
    setRollSelection (e, { n1, n2 });
    e.updateToolbarVisibility();
    for (auto* b : { &e.vpeFormantButton, &e.vpeAmplitudeButton, &e.vpeTimeButton, &e.vpeSplitButton, &e.vpeHealButton,
                     &e.vpeTransitionButton })
        EXPECT_TRUE (shown (*b));

    // 12-TET hides the circle, JI chord, lattice and harmony buttons and closes an open lattice.
    e.setLatticeVisible (true);
    zibrotest::setRawParameter (r.p(), "twelvetETOnly", 1.0f);
    e.updateToolbarVisibility();
    // Two notes are still selected, so the link and chain buttons are hidden by the tuning and not
    // by the note count.
    for (auto* b : { &e.circleOfFifthsButton, &e.jiChordButton, &e.latticeButton, &e.linkButton, &e.autoTuneButton,
                     &e.perfectHarmonyButton, &e.rootPathTuneButton, &e.chainMastersButton, &e.chainRetuneButton,
                     &e.harmonicUpButton })
        EXPECT_FALSE (shown (*b)) << b->getTooltip();
    EXPECT_FALSE (e.latticeVisible);
    EXPECT_FALSE (shown (e.toolbarSeparators[2]));
    // The chord panel does not depend on the tuning and stays.
    EXPECT_TRUE (shown (e.chordPanelButton));
}

TEST (EditorToolbarVisibility, ContextRowShowsTheCircleControlsAndTheMasterHarmonicButtons)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    zibrotest::setRawParameter (r.p(), "twelvetETOnly", 0.0f);
    e.updateContextToolbar();
    EXPECT_FALSE (shown (e.circleLayoutButton) || shown (e.harmonicUpButton) || shown (e.contextSeparatorLeft));
    // The circle's flag is set directly, so only the context row's own rule is tested here.
    e.circleOfFifthsShown = true;
    setCircleThreeRingLayout (e, true);
    e.updateContextToolbar();
    EXPECT_TRUE (shown (e.circleLayoutButton) && shown (e.circleRomanButton) && shown (e.circleStackedButton));
    EXPECT_TRUE (e.circleLayoutButton.getToggleState());
    EXPECT_FALSE (e.circleRomanButton.getToggleState());
    EXPECT_TRUE (shown (e.contextSeparatorLeft));
    // The harmonic buttons are still hidden, so there is nothing to divide on the right.
    EXPECT_FALSE (shown (e.contextSeparatorRight));

    const int track = r.trackIds (1).front();
    // One selected note without links is enough to bring the harmonic buttons.
    setRollSelection (e, { r.p().getNotesAndLinks().addNoteWithParams (60, 0.0f, 1.0f, 100, track) });
    e.updateContextToolbar();
    EXPECT_TRUE (shown (e.harmonicUpButton) && shown (e.harmonicDownButton));
    // The note stays selected; the tuning alone must hide the buttons again.
    zibrotest::setRawParameter (r.p(), "twelvetETOnly", 1.0f);
    e.updateContextToolbar();
    EXPECT_FALSE (shown (e.harmonicUpButton));
}
} // namespace
