// The roll's keys through keyPressed on a real processor, bound through the
// shortcut map: the lyric field's walk and cancel, the latched play key, the
// vocal tools on other tracks, the bend point's vibrato, the order of the
// delete key, the harmonic limits, the arrow and octave moves (their limits,
// the EDO steps, the link octaves), undo pruning the selection, deselect
// through the one cancel path, the flags written in place, the fine tuning
// steps, and keys nothing is bound to.

#include "RollFacetCalls.h"
#include "RollGestureRig.h"

#include "pianoroll/TransformDialogs.h"

#include "harmony/LinkStore.h"
#include "model/Track.h"
#include "processor/ProgramServices.h"
#include "processor/UndoSteps.h"
#include "settings/ShortcutManager.h"
#include "support/HostParameters.h"

#include <cmath>
#include <cstring>

namespace
{
using rolltest::RollRig;
using rolltest::undoCount;

constexpr int shift = juce::ModifierKeys::shiftModifier;

struct KeyRig : RollRig
{
    explicit KeyRig (int tracks = 1) : RollRig (tracks) { roll->setLocalSelectedTrack (0); }

    // Binds the action to a key (a letter or a key code) for this processor.
    void bind (const char* actionId, int keyCode, int mods = 0)
    {
        ShortcutManager::Binding b;
        b.customKey = { keyCode, mods, 0 };
        p->getProgramServices().getShortcutManager().setBinding (actionId, b);
    }
    bool press (int keyCode, int mods = 0)
    {
        return roll->keyPressed (juce::KeyPress (keyCode, juce::ModifierKeys (mods), 0));
    }
    int add (int midi, float start, float length = 1.0f, int trackId = 0)
    {
        return notes().addNoteWithParams (midi, start, length, 100, trackId);
    }
    Sonvale::Note stored (int id) { return *notes().copyStoredNote (id); }
    void edit (int id, const std::function<void (Sonvale::Note&)>& change)
    {
        const auto held = notes().lockNotes();
        change (*notes().findNoteForEdit (id));
    }
    bool called (const juce::String& call) const
    {
        return std::find (roll->calls.begin(), roll->calls.end(), call) != roll->calls.end();
    }
};

Sonvale::PitchBendPoint point (float pos, float semi)
{
    Sonvale::PitchBendPoint p;
    p.pos = pos;
    p.semi = semi;
    return p;
}
} // namespace

TEST (PianoRollKeyboard, UnboundKeysPassOnAndEveryKeyIsLogged)
{
    KeyRig r;
    r.add (60, 0.0f);
    r.roll->selectedNoteIds = { 0 };
    EXPECT_FALSE (r.press ('Z'));
    EXPECT_FALSE (r.press (juce::KeyPress::leftKey));
    ASSERT_FALSE (r.log.empty());
    EXPECT_EQ (r.log.back(), "[KEY] pianoRoll keyPressed: code=" + juce::String (juce::KeyPress::leftKey) + " mods=0");
}

TEST (PianoRollKeyboard, TheLyricFieldWalksWithTabAndShiftTabAndEscapeCancels)
{
    KeyRig r (2);
    const int a = r.add (60, 0.0f), b = r.add (62, 1.0f), c = r.add (64, 2.0f);
    r.add (65, 1.5f, 1.0f, r.p->getTrackSettings().getTracks()[1].id); // another track: skipped
    r.roll->startLyricsEdit (a);
    ASSERT_NE (r.roll->lyricsEditor, nullptr);
    EXPECT_FALSE (r.press ('x')) << "letters are the field's";

    r.roll->lyricsEditor->setText ("la");
    const auto steps = undoCount (*r.p);
    EXPECT_TRUE (r.press (juce::KeyPress::tabKey));
    EXPECT_EQ (r.stored (a).details().lyrics, "la");
    EXPECT_EQ (undoCount (*r.p), steps + 1);
    EXPECT_EQ (r.roll->lyricsEditNoteId, b);
    EXPECT_TRUE (r.press (juce::KeyPress::tabKey));
    EXPECT_EQ (r.roll->lyricsEditNoteId, c);
    EXPECT_TRUE (r.press (juce::KeyPress::tabKey, shift));
    EXPECT_EQ (r.roll->lyricsEditNoteId, b);

    r.roll->lyricsEditor->setText ("never");
    EXPECT_TRUE (r.press (juce::KeyPress::escapeKey));
    EXPECT_EQ (r.roll->lyricsEditNoteId, -1);
    EXPECT_EQ (r.roll->lyricsEditor, nullptr);
    EXPECT_EQ (r.roll->getNumChildComponents(), 0);
    EXPECT_TRUE (r.stored (b).details().lyrics.isEmpty());
}

TEST (PianoRollKeyboard, ThePlayKeyTogglesOnceWhileHeld)
{
    KeyRig r;
    r.bind ("play_stop", juce::KeyPress::spaceKey);
    auto transport = rolltest::transportOf (*r.p);
    const bool before = transport.isPreviewPlaying();
    EXPECT_TRUE (r.press (juce::KeyPress::spaceKey));
    EXPECT_TRUE (r.press (juce::KeyPress::spaceKey)); // auto-repeat
    EXPECT_TRUE (r.press (juce::KeyPress::spaceKey));
    EXPECT_NE (transport.isPreviewPlaying(), before);
    r.roll->onKeyReleased();
    EXPECT_TRUE (r.press (juce::KeyPress::spaceKey));
    EXPECT_EQ (transport.isPreviewPlaying(), before);
}

TEST (PianoRollKeyboard, VocalToolKeysPassOnOnOtherTracks)
{
    KeyRig r;
    r.bind ("tool_drawpitch", 'C');
    r.bind ("copy", 'C');
    const int id = r.add (60, 0.0f);
    r.roll->selectedNoteIds = { id };
    EXPECT_TRUE (r.press ('C'));
    EXPECT_EQ (r.roll->getCurrentTool(), PianoRollComponent::Pointer);
    EXPECT_EQ (r.roll->clipboardNotes.size(), 1u) << "the key copied";

    r.p->getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::DiffSinger;
    r.roll->clipboardNotes.clear();
    EXPECT_TRUE (r.press ('C'));
    EXPECT_EQ (r.roll->getCurrentTool(), PianoRollComponent::DrawPitch);
    EXPECT_TRUE (r.roll->clipboardNotes.empty()) << "the vocal tool took the key";
}

TEST (PianoRollKeyboard, TheVibratoKeyTogglesTheSelectedBendPointsVibratoAndKeepsTheTool)
{
    KeyRig r;
    r.bind ("tool_vibrato", 'V');
    const int id = r.add (60, 0.0f, 4.0f);
    r.edit (id, [] (Sonvale::Note& n) {
        auto p = point (0.5f, 1.0f);
        p.vibFade = p.vibFadeOut = 0.3f;
        n.pitchBendPoints = { point (0.0f, 0.0f), p };
    });
    EXPECT_TRUE (r.press ('V')) << "consumed without a bend point too";
    EXPECT_EQ (r.roll->getCurrentTool(), PianoRollComponent::Pointer);

    r.roll->setCurrentTool (PianoRollComponent::PitchBend);
    r.roll->bendDragNoteId = id;
    r.roll->selectedBendPointIndex = 1;
    const auto generation = r.notes().getNoteLinkGeneration();
    EXPECT_TRUE (r.press ('V'));
    auto p = r.stored (id).pitchBendPoints[1];
    EXPECT_FLOAT_EQ (p.vibDepth, 30.0f);
    EXPECT_FLOAT_EQ (p.vibRate, 5.0f);
    EXPECT_FLOAT_EQ (p.vibFade, 0.0f);
    EXPECT_FLOAT_EQ (p.vibFadeOut, 0.0f);
    EXPECT_GT (r.notes().getNoteLinkGeneration(), generation) << "playback sees the change";
    EXPECT_TRUE (r.press ('V'));
    p = r.stored (id).pitchBendPoints[1];
    EXPECT_FLOAT_EQ (p.vibDepth, 0.0f);
    EXPECT_FLOAT_EQ (p.vibRate, 0.0f);
    EXPECT_EQ (r.roll->getCurrentTool(), PianoRollComponent::PitchBend);
}

TEST (PianoRollKeyboard, DeleteTakesALoopThenABendPointThenALinkThenTheNotes)
{
    KeyRig r;
    r.bind ("delete", juce::KeyPress::deleteKey);
    const int master = r.add (48, 0.0f, 4.0f), slave = r.add (55, 0.0f, 4.0f);
    zibrotest::addLink (r.notes(), slave, master, 3, 2);
    r.edit (slave, [] (Sonvale::Note& n) { n.pitchBendPoints = { point (0.0f, 0.0f), point (1.0f, 1.0f) }; });
    const int loop = r.notes().createNoteLoop (8.0f, 12.0f, 72.0f, 60.0f, 0);
    ASSERT_GE (loop, 0);
    r.roll->selectedLoopId = loop;
    r.roll->setCurrentTool (PianoRollComponent::PitchBend);
    r.roll->bendDragNoteId = slave;
    r.roll->selectedBendPointIndex = 1;
    r.roll->selectedLinkId = r.notes().getLinks()[0].id;
    r.roll->selectedNoteIds = { master, slave };

    const auto steps = undoCount (*r.p);
    EXPECT_TRUE (r.press (juce::KeyPress::deleteKey));
    EXPECT_TRUE (r.notes().getNoteLoops().empty());
    EXPECT_EQ (r.stored (slave).pitchBendPoints.size(), 2u);
    EXPECT_TRUE (r.press (juce::KeyPress::deleteKey));
    EXPECT_EQ (r.stored (slave).pitchBendPoints.size(), 1u);
    EXPECT_EQ (r.roll->selectedBendPointIndex, -1);
    EXPECT_EQ (r.notes().getLinks().size(), 1u);
    EXPECT_TRUE (r.press (juce::KeyPress::backspaceKey, shift)); // Backspace with any modifiers
    EXPECT_TRUE (r.notes().getLinks().empty());
    EXPECT_EQ (r.notes().getNotes().size(), 2u);
    EXPECT_TRUE (r.press (juce::KeyPress::deleteKey));
    EXPECT_TRUE (r.notes().getNotes().empty());
    EXPECT_EQ (undoCount (*r.p), steps + 4);
}

TEST (PianoRollKeyboard, TheHarmonicKeysStopAt32And1ButStillTakeAnUndoStep)
{
    KeyRig r;
    r.bind ("harmonic_up", juce::KeyPress::pageUpKey);
    r.bind ("harmonic_down", juce::KeyPress::pageDownKey);
    const int master = r.add (48, 0.0f), slave = r.add (55, 0.0f);
    EXPECT_FALSE (r.press (juce::KeyPress::pageUpKey)) << "tested only with a selected link";
    struct Case
    {
        int harmonic, key, expected;
    };
    for (const auto& c : { Case { 32, juce::KeyPress::pageUpKey, 32 }, Case { 1, juce::KeyPress::pageDownKey, 1 },
                           Case { 4, juce::KeyPress::pageUpKey, 5 }, Case { 4, juce::KeyPress::pageDownKey, 3 } })
    {
        for (const auto& l : r.notes().getLinks())
            r.notes().deleteLinkById (l.id);
        const int link = zibrotest::addLink (r.notes(), slave, master, 1, c.harmonic);
        r.roll->selectedLinkId = link;
        const auto steps = undoCount (*r.p);
        EXPECT_TRUE (r.press (c.key));
        EXPECT_EQ (undoCount (*r.p), steps + 1) << c.harmonic;
        EXPECT_EQ (zibrotest::linkBetween (r.notes(), slave, master)->masterHarmonic, c.expected) << c.harmonic;
    }
}

TEST (PianoRollKeyboard, ArrowMovesStopAtBeatZeroAndKey127)
{
    KeyRig r;
    r.bind ("move_left", juce::KeyPress::leftKey);
    r.bind ("move_up", juce::KeyPress::upKey);
    r.roll->setSnapDivision (4); // a step of 0.25 beat
    const int id = r.add (127, 0.1f);
    EXPECT_FALSE (r.press (juce::KeyPress::leftKey)) << "nothing selected";
    r.roll->selectedNoteIds = { id };
    const auto generation = r.notes().getNoteLinkGeneration();
    EXPECT_TRUE (r.press (juce::KeyPress::leftKey));
    EXPECT_FLOAT_EQ (r.stored (id).startBeat, 0.0f);
    EXPECT_GT (r.notes().getNoteLinkGeneration(), generation) << "playback sees the move";
    EXPECT_TRUE (r.press (juce::KeyPress::upKey));
    EXPECT_EQ (r.stored (id).midiNote, 127);
}

TEST (PianoRollKeyboard, With19StepsMoveUpRaisesTheEdoStep)
{
    KeyRig r;
    r.bind ("move_up", juce::KeyPress::upKey);
    zibrotest::setRawParameter (*r.p, "edoStepsPerOctave", 19.0f);
    const int id = r.add (69, 0.0f); // A4: step 0
    r.roll->selectedNoteIds = { id };
    EXPECT_TRUE (r.press (juce::KeyPress::upKey));
    EXPECT_EQ (r.stored (id).edoStep, 1);
    EXPECT_TRUE (r.press (juce::KeyPress::upKey));
    EXPECT_EQ (r.stored (id).edoStep, 2);
}

TEST (PianoRollKeyboard, ASlavesOctaveMoveRaisesItsLinksOctaveUpToSix)
{
    KeyRig r;
    r.bind ("octave_up", juce::KeyPress::upKey, shift);
    r.bind ("octave_down", juce::KeyPress::downKey, shift);
    const int master = r.add (36, 0.0f), slave = r.add (43, 0.0f), both = r.add (50, 0.0f);
    zibrotest::addLink (r.notes(), slave, master, 3, 2, 5);
    zibrotest::addLink (r.notes(), both, slave, 3, 2, 0);
    r.roll->selectedNoteIds = { slave, both };
    EXPECT_TRUE (r.press (juce::KeyPress::upKey, shift));
    EXPECT_EQ (zibrotest::linkBetween (r.notes(), slave, master)->octaveTranspose, 6);
    EXPECT_EQ (zibrotest::linkBetween (r.notes(), both, slave)->octaveTranspose, 0) << "both ends selected";
    EXPECT_TRUE (r.press (juce::KeyPress::upKey, shift));
    EXPECT_EQ (zibrotest::linkBetween (r.notes(), slave, master)->octaveTranspose, 6);
    r.roll->selectedNoteIds = { master };
    EXPECT_TRUE (r.press (juce::KeyPress::upKey, shift)); // the master's end: down by one
    EXPECT_EQ (zibrotest::linkBetween (r.notes(), slave, master)->octaveTranspose, 5);
    EXPECT_TRUE (std::any_of (r.log.begin(), r.log.end(), [] (const juce::String& l) {
        return l.startsWith ("[OCTAVE SHIFT PRE-STATE] selected=[");
    }));
}

TEST (PianoRollKeyboard, UndoRemovesTheNotesItDeletedFromTheSelection)
{
    KeyRig r;
    r.bind ("undo", 'Z', juce::ModifierKeys::ctrlModifier);
    int undos = 0;
    r.roll->onUndoRedo = [&undos] { ++undos; };
    const int kept = r.add (60, 0.0f);
    r.p->getUndoSteps().saveUndoState();
    const int added = r.add (62, 1.0f);
    r.roll->selectedNoteIds = { kept, added };
    r.roll->selectedLinkId = 7;
    EXPECT_TRUE (r.press ('Z', juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (r.roll->selectedNoteIds, std::set<int> { kept });
    EXPECT_EQ (r.roll->selectedLinkId, -1);
    EXPECT_EQ (undos, 1);
}

TEST (PianoRollKeyboard, DeselectCancelsAModifierKeepsFlagGesturesAndClearsOtherwise)
{
    KeyRig r;
    r.bind ("deselect", juce::KeyPress::escapeKey);
    const int id = r.add (60, 0.0f);
    r.roll->selectedNoteIds = { id };
    r.roll->selectedLinkId = 3;

    // A modifier: the one cancel path; the selection stays.
    r.roll->installDragModifier (std::make_unique<rolltest::FakeDrag> (*r.roll, 1));
    EXPECT_TRUE (r.press (juce::KeyPress::escapeKey));
    EXPECT_EQ (r.roll->activeDragModifier, nullptr);
    EXPECT_EQ (r.roll->selectedNoteIds, std::set<int> { id });

    // A flag gesture (a bend point drag) has no cancel to reach.
    r.roll->isDraggingBendPoint = true;
    EXPECT_TRUE (r.press (juce::KeyPress::escapeKey));
    EXPECT_EQ (r.roll->selectedNoteIds, std::set<int> { id });
    r.roll->isDraggingBendPoint = false;

    EXPECT_TRUE (r.press (juce::KeyPress::escapeKey));
    EXPECT_TRUE (r.roll->selectedNoteIds.empty());
    EXPECT_EQ (r.roll->selectedLinkId, -1);
}

TEST (PianoRollKeyboard, MuteAndRootFlipInPlaceAndPlaybackSeesIt)
{
    KeyRig r;
    r.bind ("toggle_mute", 'M');
    r.bind ("toggle_root", 'R');
    r.bind ("root_masters", 'R', shift);
    const int master = r.add (48, 0.0f), slave = r.add (55, 0.0f), lone = r.add (60, 0.0f);
    zibrotest::addLink (r.notes(), slave, master, 3, 2);
    EXPECT_FALSE (r.press ('M')) << "nothing selected";
    r.roll->selectedNoteIds = { master, slave, lone };
    auto generation = r.notes().getNoteLinkGeneration();
    EXPECT_TRUE (r.press ('M'));
    EXPECT_TRUE (r.stored (master).muted && r.stored (slave).muted && r.stored (lone).muted);
    EXPECT_GT (r.notes().getNoteLinkGeneration(), generation);
    generation = r.notes().getNoteLinkGeneration();
    EXPECT_TRUE (r.press ('R', shift));
    EXPECT_TRUE (r.stored (master).isRoot);
    EXPECT_FALSE (r.stored (slave).isRoot);
    EXPECT_FALSE (r.stored (lone).isRoot);
    EXPECT_GT (r.notes().getNoteLinkGeneration(), generation);
    EXPECT_TRUE (r.press ('R'));
    EXPECT_FALSE (r.stored (master).isRoot);
    EXPECT_TRUE (r.stored (lone).isRoot);
}

TEST (PianoRollKeyboard, FineTuningStepsMoveByExactlyTheirStepAndAHundredBackReturnExactly)
{
    KeyRig r;
    r.bind ("fine_tune_up", juce::KeyPress::upKey, juce::ModifierKeys::altModifier);
    r.bind ("fine_tune_down", juce::KeyPress::downKey, juce::ModifierKeys::altModifier);
    r.bind ("fine_cents_up", juce::KeyPress::rightKey, juce::ModifierKeys::altModifier);
    r.bind ("fine_cents_down", juce::KeyPress::leftKey, juce::ModifierKeys::altModifier);
    constexpr int alt = juce::ModifierKeys::altModifier;
    for (const float base : { 0.0f, 3.14159f, -47.3f, 99.95f })
        for (const auto& [up, down] : { std::pair { juce::KeyPress::upKey, juce::KeyPress::downKey },
                                        std::pair { juce::KeyPress::rightKey, juce::KeyPress::leftKey } })
        {
            for (const auto& n : r.notes().getNotes())
                r.notes().deleteNoteById (n.id);
            const int id = r.add (60, 0.0f);
            r.edit (id, [base] (Sonvale::Note& n) { n.centsOffset = base; });
            r.roll->selectedNoteIds = { id };
            const double hz0 = r.notes().getActualNoteFrequency (id);
            for (int i = 1; i <= 100; ++i)
            {
                ASSERT_TRUE (r.press (up, alt));
                // Each step lands on base + i tenths, to the float's own precision: no drift.
                EXPECT_EQ (r.stored (id).centsOffset, (float) ((double) base + i * 0.1)) << base << " step " << i;
            }
            EXPECT_NEAR (1200.0 * std::log2 (r.notes().getActualNoteFrequency (id) / hz0), 10.0, 1e-3) << base;
            for (int i = 0; i < 100; ++i)
                ASSERT_TRUE (r.press (down, alt));
            float back = r.stored (id).centsOffset;
            EXPECT_EQ (std::memcmp (&back, &base, sizeof (float)), 0) << base << " came back as " << back;
            // Down past the start and up again returns exactly as well.
            for (int i = 0; i < 37; ++i)
                r.press (down, alt);
            for (int i = 0; i < 37; ++i)
                r.press (up, alt);
            back = r.stored (id).centsOffset;
            EXPECT_EQ (back, base);
        }
}

TEST (PianoRollKeyboard, CommandKeysReachTheirCommandsAndTransformsWaitForASelection)
{
    KeyRig r;
    const int a = r.add (60, 0.0f), b = r.add (64, 0.0f);
    r.bind ("quantize", 'Q');
    r.bind ("chain_retune", 'Q'); // the same key: reached when nothing is selected
    r.bind ("strum", 'S');
    r.bind ("auto_tune", 'T');
    r.bind ("duplicate", 'D');
    r.bind ("loop_detach", 'L');
    r.bind ("toggle_loop_section", 'O');
    r.bind ("select_all", 'A', juce::ModifierKeys::ctrlModifier);

    EXPECT_TRUE (r.press ('Q')); // the chain retune of an empty selection links nothing
    EXPECT_TRUE (r.notes().getLinks().empty());
    EXPECT_FALSE (r.called ("applyTransform 0"));
    EXPECT_FALSE (r.press ('S')) << "a transform dialog needs a selection";
    const auto steps = undoCount (*r.p);
    EXPECT_TRUE (r.press ('D'));
    EXPECT_EQ (undoCount (*r.p), steps) << "nothing to duplicate: no undo step";
    EXPECT_TRUE (r.press ('T')); // nothing selected: every note, here the two of one chord
    ASSERT_EQ (r.notes().getLinks().size(), 1u);
    r.notes().deleteLinkById (r.notes().getLinks()[0].id);

    r.roll->selectedNoteIds = { a };
    EXPECT_TRUE (r.press ('T'));
    EXPECT_TRUE (r.notes().getLinks().empty()) << "one note alone is not auto-tuned";
    EXPECT_TRUE (r.press ('L'));

    rolltest::addLoopingClip (*r.p, 0, 1, 8.0f, 4.0f, 2, { 67 }); // two instances, whatever the sign of their ids
    EXPECT_TRUE (r.press ('A', juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (r.roll->selectedTimelineAddresses.size(), 4u);
    EXPECT_EQ (r.roll->selectedNoteIds.count (a) + r.roll->selectedNoteIds.count (b), 2u);
    EXPECT_EQ (undoCount (*r.p), steps + 2) << "the auto-tune and the loop key, one step each";
    EXPECT_TRUE (r.press ('Q'));
    EXPECT_TRUE (r.called ("applyTransform 0"));
    EXPECT_TRUE (r.press ('S'));
    EXPECT_TRUE (r.called ("openTransformDialogById 1"));
    EXPECT_NE (r.roll->transformDialog, nullptr);
    const auto afterTransforms = undoCount (*r.p);
    const auto notesBefore = r.notes().getNotes().size();
    EXPECT_TRUE (r.press ('D'));
    EXPECT_EQ (r.notes().getNotes().size(), notesBefore + 2) << "the two free notes duplicated";
    EXPECT_EQ (undoCount (*r.p), afterTransforms + 1) << "the duplicate, one step";

    const bool looping = rolltest::transportOf (*r.p).isLoopEnabled();
    EXPECT_TRUE (r.press ('O'));
    EXPECT_NE (rolltest::transportOf (*r.p).isLoopEnabled(), looping);
}

TEST (PianoRollKeyboard, ReturnBakesTheVibratoToolsWorkWithAnyModifiers)
{
    KeyRig r;
    const int id = r.add (60, 0.0f, 4.0f);
    r.roll->setCurrentTool (PianoRollComponent::Vibrato);
    r.roll->vibratoNoteId = id;
    r.roll->vibratoSegments = { PianoRollComponent::VibratoSegmentData {} };
    EXPECT_TRUE (r.press (juce::KeyPress::returnKey, shift));
    EXPECT_EQ (r.roll->vibratoNoteId, -1);
    EXPECT_FALSE (r.stored (id).pitchBendPoints.empty()) << "the segment was baked into the bend";
    EXPECT_FALSE (r.press (juce::KeyPress::returnKey)) << "nothing open: the key travels on";
}

TEST (PianoRollKeyboard, OnAnEqualDivisionFineTuningMovesTheOffsetFromTheStepAndReturnsExactly)
{
    KeyRig r;
    constexpr int alt = juce::ModifierKeys::altModifier;
    r.bind ("fine_cents_up", juce::KeyPress::rightKey, alt);
    r.bind ("fine_cents_down", juce::KeyPress::leftKey, alt);
    zibrotest::setRawParameter (*r.p, "edoStepsPerOctave", 19.0f);
    const int id = r.add (69, 0.0f);
    r.notes().setNoteToEdoStep (id, 3);
    r.notes().setNoteEdoMicroCents (id, 1.7f);
    const auto start = r.stored (id);
    r.roll->selectedNoteIds = { id };
    const double hz0 = r.notes().getActualNoteFrequency (id);
    for (int i = 1; i <= 100; ++i)
    {
        ASSERT_TRUE (r.press (juce::KeyPress::rightKey, alt));
        EXPECT_EQ (r.stored (id).edoMicroCents, (float) (1.7f + i * 0.1)) << i;
    }
    const auto up = r.stored (id);
    EXPECT_EQ (up.edoStep, 3) << "the step stays";
    EXPECT_NEAR (1200.0 * std::log2 (r.notes().getActualNoteFrequency (id) / hz0), 10.0, 1e-2);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE (r.press (juce::KeyPress::leftKey, alt));
    const auto back = r.stored (id);
    EXPECT_EQ (back.edoMicroCents, start.edoMicroCents);
    EXPECT_EQ (back.centsOffset, start.centsOffset);
    EXPECT_EQ (back.midiNote, start.midiNote);
}
