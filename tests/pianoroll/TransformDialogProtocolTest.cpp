// The transform dialogs' protocol on a real processor with a stand-in roll:
// Cancel and a destroyed dialog leave the project, the selection and the
// undo history as they were; Apply is one undo step of one transform of the
// opening state; the keys; the per-chord hand-off; the frame's layout; and
// the strum and arpeggio dialogs' previews, among them the random order
// Apply keeps.

#include "TransformDialogRig.h"

#include "pianoroll/ArpeggioTransformDialog.h"
#include "pianoroll/StrumTransformDialog.h"
#include "processor/NotesAndLinks.h"
#include "processor/RenderCopies.h"
#include "processor/Transport.h"
#include "support/BlockRenderThread.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
using dialogtest::buttonWithText;
using dialogtest::DialogRig;

// The ids of the three stored notes, not their keys.
struct Chord
{
    int c, e, g;
};

// Adds keys 60, 64 and 67 with one common start, so the dialogs see a single chord, and makes them
// the roll's whole selection.
Chord chordOn (DialogRig& r, float start = 0.0f, float length = 2.0f)
{
    const Chord chord { r.add (60, start, length), r.add (64, start, length), r.add (67, start, length) };
    r.roll.selection = { chord.c, chord.e, chord.g };
    return chord;
}

// An id that is not stored yields the start of a default note instead of failing, so a test that
// needs the note to exist must check that separately.
float startOf (DialogRig& r, int id) { return r.notes().copyStoredNote (id).value_or (Sonvale::Note {}).startBeat; }

TEST (TransformDialogProtocol, CancelAtOnceLeavesTheProjectSelectionAndHistoryAsTheyWere)
{
    DialogRig r;
    const auto chord = chordOn (r);
    // The link and the loop are made before the project is recorded, so the comparison after
    // Cancel covers them as well as the notes.
    ASSERT_GE (r.notes().createLink (chord.g, chord.c).linkId, 0);
    ASSERT_GE (r.notes().createNoteLoop (8.0f, 12.0f, 72.0f, 48.0f, 0), 0);
    const auto before = r.project();
    const auto selection = r.roll.selection;
    const auto undo = r.undoDepth(), redo = r.redoDepth();

    auto dialog = r.open<StrumTransformDialog>();
    // Opening already changes the project. Without this check, the equality after Cancel would
    // also hold for a dialog that did nothing.
    EXPECT_NE (r.project(), before) << "the first preview shows";
    EXPECT_EQ (r.openDialogTitle(), "Strum");
    int closes = 0;
    dialog->onClose = [&closes] { ++closes; };
    dialog->cancel();
    EXPECT_EQ (closes, 1);
    EXPECT_EQ (r.project(), before);
    EXPECT_EQ (r.roll.selection, selection);
    EXPECT_EQ (r.undoDepth(), undo);
    EXPECT_EQ (r.redoDepth(), redo);
    EXPECT_TRUE (r.openDialogTitle().isEmpty());

    // Nothing selected: nothing changes.
    r.roll.selection.clear();
    // Compared before cancel() as well, so it is the preview itself that must leave the project
    // alone, not the restore.
    auto empty = r.open<ArpeggioTransformDialog>();
    EXPECT_EQ (r.project(), before);
    empty->cancel();
}

TEST (TransformDialogProtocol, ApplyIsOneStepOfOneTransformOfTheOpeningState)
{
    DialogRig r;
    const auto chord = chordOn (r, 1.0f);
    const auto before = r.project();
    const auto undo = r.undoDepth();
    auto dialog = r.open<StrumTransformDialog>();
    // The hook is set after opening, so the first preview is not counted.
    int applications = 0;
    dialog->onAfterApply = [&applications] { ++applications; };
    for (const double spread : { 0.4, 1.3, 0.7, 1.0 })
        dialog->spread.slider.setValue (spread, juce::sendNotificationSync);
    EXPECT_EQ (applications, 4) << "every move previews";
    EXPECT_EQ (r.undoDepth(), undo) << "previews take no step";
    // The G starts at 1 and the last spread is 1.0, which gives 2. Had the four previews piled up,
    // it would stand at 1 + 0.4 + 1.3 + 0.7 + 1.0 = 4.4.
    EXPECT_FLOAT_EQ (startOf (r, chord.g), 2.0f) << "from the opening state, not the last preview";
    dialog->curve.buttons[1]->onClick();

    juce::StringArray log;
    dialog->log = [&log] (const juce::String& line) { log.add (line); };
    dialog->apply();
    // Four slider moves, one curve button and the run made by apply() itself.
    EXPECT_EQ (applications, 6);
    EXPECT_EQ (r.undoDepth(), undo + 1);
    EXPECT_FLOAT_EQ (startOf (r, chord.c), 1.0f);
    // The E is halfway through the chord. The second curve puts it at a quarter of the spread, 1 +
    // 0.25, while the outer notes stay at 1 and 2.
    EXPECT_FLOAT_EQ (startOf (r, chord.e), 1.25f);
    EXPECT_FLOAT_EQ (startOf (r, chord.g), 2.0f);
    EXPECT_TRUE (log.contains ("[TRANSFORM] applyAndClose: undo stack=" + juce::String ((int) undo + 1) + " notes=3"));
    EXPECT_TRUE (r.openDialogTitle().isEmpty());
    const auto applied = r.project();
    dialog->apply();
    EXPECT_EQ (r.project(), applied) << "once finished it runs no more";
    dialog.reset();
    EXPECT_EQ (r.project(), applied) << "an applied dialog's going changes nothing";

    // A single undo must lead back to the opening state, so none of the previews may have left a
    // step of its own.
    r.undo();
    EXPECT_EQ (r.project(), before);
}

TEST (TransformDialogProtocol, KeysAndADestroyedDialog)
{
    DialogRig r;
    chordOn (r);
    const auto before = r.project();
    const auto undo = r.undoDepth();

    auto dialog = r.open<StrumTransformDialog>();
    // Tab is consumed though it neither applies nor cancels, while a plain letter is left for
    // others to handle. Escape cancels and Return applies.
    EXPECT_TRUE (dialog->keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
    EXPECT_FALSE (dialog->keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (dialog->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (r.project(), before);
    EXPECT_EQ (r.undoDepth(), undo);

    // The new dialog opens before the assignment destroys the old one. The old one is already
    // finished, so its going must not disturb the new preview.
    dialog = r.open<StrumTransformDialog>();
    EXPECT_TRUE (dialog->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (r.undoDepth(), undo + 1);
    r.undo();

    // Gone with its preview standing: restored, no step, no open mark.
    dialog = r.open<StrumTransformDialog>();
    dialog->spread.slider.setValue (1.5, juce::sendNotificationSync);
    // A selection foreign to the dialog, so the size of 3 checked below can only come from the
    // dialog restoring the one it opened with.
    r.roll.selection = { 12345 };
    dialog.reset();
    EXPECT_EQ (r.project(), before);
    EXPECT_EQ (r.undoDepth(), undo);
    EXPECT_EQ (r.roll.selection.size(), 3u);
    EXPECT_TRUE (r.openDialogTitle().isEmpty());
}

TEST (TransformDialogProtocol, ThePerChordHandOffRestoresWithoutClosing)
{
    DialogRig r;
    chordOn (r);
    const auto before = r.project();
    auto dialog = r.open<StrumTransformDialog>();
    dialog->direction.buttons[1]->onClick();
    dialog->spread.slider.setValue (0.5, juce::sendNotificationSync);
    // Set without a notification, so the value handed over must come from the button's state and
    // not from a change callback.
    dialog->shorten.setToggleState (true, juce::dontSendNotification);
    int closes = 0;
    juce::String kind;
    std::vector<double> values;
    dialog->onClose = [&closes] { ++closes; };
    // The project is compared inside the callback because a check after switchToPerChord() could
    // not tell whether the restore came before or after the hand-off.
    dialog->onSwitchToPerChord = [&] (const juce::String& k, const std::vector<double>& v) {
        kind = k;
        values = v;
        EXPECT_EQ (r.project(), before) << "restored before the hand-off";
    };
    dialog->switchToPerChord();
    EXPECT_EQ (kind, "strum");
    // In order: direction button 1, spread 0.5, the curve left at 0, and shorten on as 1.
    EXPECT_EQ (values, (std::vector<double> { 1.0, 0.5, 0.0, 1.0 }));
    EXPECT_EQ (closes, 0);
    EXPECT_EQ (r.project(), before);
    EXPECT_TRUE (r.openDialogTitle().isEmpty());
}

TEST (TransformDialogProtocol, TheFramesLayout)
{
    DialogRig r;
    chordOn (r);
    auto strum = r.open<StrumTransformDialog>();
    // "Per-chord…" shown: at the left, Apply and Cancel at the right.
    auto* apply = buttonWithText (*strum, "Apply");
    auto* cancel = buttonWithText (*strum, "Cancel");
    // The label ends in a non-ASCII character, so its bytes must be passed as UTF-8 for the text
    // to match the button's.
    auto* perChord = buttonWithText (*strum, juce::String (juce::CharPointer_UTF8 ("Per-chord\xe2\x80\xa6")));
    ASSERT_TRUE (apply != nullptr && cancel != nullptr && perChord != nullptr);
    EXPECT_EQ (perChord->getBounds(), juce::Rectangle<int> (12, 223, 92, 26));
    // Apply ends at 288, 12 px from the right edge of a 300 px frame. Cancel ends at 200, which
    // leaves 8 px between the two.
    EXPECT_EQ (apply->getBounds(), juce::Rectangle<int> (208, 223, 80, 26));
    EXPECT_EQ (cancel->getBounds(), juce::Rectangle<int> (120, 223, 80, 26));
    EXPECT_EQ (strum->direction.label.getBounds(), juce::Rectangle<int> (12, 38, 110, 26));
    EXPECT_EQ (strum->spread.slider.getBounds(), juce::Rectangle<int> (122, 68, 166, 26));
    EXPECT_EQ (strum->shorten.getBounds(), juce::Rectangle<int> (12, 128, 276, 26));

    // Three buttons in 190 px: 63, 63, 64.
    strum->setSize (110 + 190 + 24, 260);
    EXPECT_EQ (strum->curve.buttons[0]->getWidth(), 63);
    EXPECT_EQ (strum->curve.buttons[1]->getWidth(), 63);
    EXPECT_EQ (strum->curve.buttons[2]->getWidth(), 64);
    EXPECT_EQ (strum->curve.buttons[2]->getRight(), 12 + 300);

    // Lower than 82 px: the controls get an area 0 high.
    strum->setSize (300, 70);
    EXPECT_EQ (strum->direction.label.getHeight(), 0);
    EXPECT_EQ (strum->shorten.getHeight(), 0);
    strum->cancel();

    // Hidden: Cancel and Apply centred as a pair.
    auto plain = makeTransformDialog (2, *r.processor, r.roll);
    plain->setSize (300, 260);
    plain->begin();
    EXPECT_FALSE (plain->isPerChordButtonVisible());
    // The pair is 80 + 8 + 80 = 168 px wide, so it starts at (300 - 168) / 2 = 66, and Apply
    // follows at 66 + 88 = 154.
    EXPECT_EQ (buttonWithText (*plain, "Cancel")->getBounds(), juce::Rectangle<int> (66, 223, 80, 26));
    EXPECT_EQ (buttonWithText (*plain, "Apply")->getBounds(), juce::Rectangle<int> (154, 223, 80, 26));
    plain->cancel();
}

TEST (TransformDialogProtocol, TheStrumDialogsChordsAreNotesStartingWithinASixtyFourth)
{
    DialogRig r;
    // 0 and 0.015625 are one chord; 0.02 after 0.015625 is not, and 0.5 is alone.
    const int c = r.add (60, 0.0f, 1.0f), e = r.add (64, 0.015625f, 1.0f);
    const int late = r.add (67, 0.035625f, 1.0f), alone = r.add (72, 0.5f, 1.0f);
    r.roll.selection = { c, e, late, alone };
    auto dialog = r.open<StrumTransformDialog>();
    dialog->spread.slider.setValue (1.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (startOf (r, c), 0.0f);
    // The spread is added to the note's own start, 0.015625 + 1.0, and not to the start of the
    // chord, which would give 1.0.
    EXPECT_FLOAT_EQ (startOf (r, e), 1.015625f);
    EXPECT_FLOAT_EQ (startOf (r, late), 0.035625f) << "a chord of one note stays";
    EXPECT_FLOAT_EQ (startOf (r, alone), 0.5f);
    dialog->cancel();
}

TEST (TransformDialogProtocol, TheArpeggioPreviewSelectsItsCopiesAndApplyKeepsTheLastRandomOrder)
{
    DialogRig r;
    chordOn (r);
    auto dialog = r.open<ArpeggioTransformDialog>();
    // Up, 1/8, gate 80: C 0, E 0.5, G 1 and a new C at 1.5, selected.
    ASSERT_EQ (r.roll.selection.size(), 4u);
    int made = -1;
    for (const int id : r.roll.selection)
        if (startOf (r, id) == 1.5f)
            made = id;
    ASSERT_GE (made, 0);
    EXPECT_EQ (r.notes().copyStoredNote (made)->midiNote, 60);
    // The gate is 80 percent of the step: 0.5 * 0.8 = 0.4.
    EXPECT_FLOAT_EQ (r.notes().copyStoredNote (made)->lengthBeats, 0.4f);

    // Dotted eighths: 2 / 0.75 gives 2 steps, fewer than the notes: one each, no copy.
    dialog->timing.buttons[1]->onClick();
    EXPECT_EQ (r.notes().getNotes().size(), 3u);
    // The selection is ordered by id, so its last entry is the G, added last: the third step, 2 *
    // 0.75 = 1.5.
    EXPECT_FLOAT_EQ (startOf (r, *r.roll.selection.rbegin()), 1.5f);
    r.roll.selection = { 1 }; // the next run starts from the selection of the opening
    dialog->timing.buttons[0]->onClick();
    // Four again: the run used the three notes selected at opening, not the single id put there
    // just before.
    EXPECT_EQ (r.roll.selection.size(), 4u);

    dialog->pattern.buttons[4]->onClick(); // Rnd
    const auto shown = r.project();
    // Read after the preview and before Apply. Apply runs the transform again, so it must reuse
    // this seed to arrive at the same order.
    const auto seed = dialog->getLastSeed();
    dialog->apply();
    EXPECT_EQ (dialog->getLastSeed(), seed);
    EXPECT_EQ (r.project(), shown) << "Apply keeps the order the last preview showed";
}
} // namespace

// A slider dragged while a block thread plays and the render snapshot is
// rebuilt after each preview, as the render-state tick does: the previews
// write under the note lock and publish, so ThreadSanitizer sees no race.
TEST (TransformDialogConcurrency, ASliderDragWhileBlocksRenderAndTheSnapshotRefreshes)
{
    DialogRig r;
    for (int chord = 0; chord < 8; ++chord)
        for (const int key : { 60, 64, 67 })
            r.roll.selection.insert (r.add (key, (float) chord * 2.0f, 2.0f));
    auto& audio = r.processor->getAudioProcessor();
    // The processor is prepared before the render thread starts and released only after that
    // thread has stopped.
    audio.prepareToPlay (48000.0, 256);
    r.processor->getTransport().startPreviewTransport (false);
    {
        // Declared before the dialog, so that the dialog is destroyed first and the thread object
        // outlives it.
        zibrotest::BlockRenderThread renderer (audio);
        auto dialog = r.open<ArpeggioTransformDialog>();
        for (int value = 10; value <= 100; value += 5)
        {
            dialog->gate.slider.setValue (value, juce::sendNotificationSync);
            r.processor->getRenderCopies().refreshRenderSnapshot();
            // Waiting for a block after each refresh makes rendering overlap the 19 slider moves,
            // instead of letting the loop finish before the thread has run.
            renderer.waitForBlocks (1);
        }
        dialog->apply();
        r.processor->getRenderCopies().refreshRenderSnapshot();
        renderer.waitForBlocks (2);
        renderer.stop();
        EXPECT_GT (renderer.blocks(), 0);
    }
    r.processor->getTransport().stopPreviewTransport (false);
    audio.releaseResources();
    // Each chord fills 2 / 0.5 = 4 steps, so 8 * 4 = 32. The gate changes only the note lengths,
    // so the slider moves do not affect the count.
    EXPECT_EQ (r.notes().getNotes().size(), 32u) << "8 chords of 3, each with one copy";
}
