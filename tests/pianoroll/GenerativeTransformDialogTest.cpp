// The generative and the Euclidean dialog on a real processor with a
// stand-in roll: the harmonic series with its links, velocities and log
// lines; the Euclidean and the random grids over each chord, their ranges
// and seeds; a selected clip note kept through a preview and a Cancel; the
// Euclidean re-timing of the selection; and one undo after Apply giving the
// saved state back.

#include "RollClipCalls.h"
#include "TransformDialogRig.h"

#include "pianoroll/EuclideanTransformDialog.h"
#include "pianoroll/GenerativeTransformDialog.h"
#include "processor/NotesAndLinks.h"
#include "processor/TrackSettings.h"
#include "support/HostStateText.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using dialogtest::DialogRig;

// A note cut down to what the tests compare, without its id or track. Equality is member by member
// and exact, floats included, so expected lists have to hold the very same float values.
struct Made
{
    int midi;
    float start, length;
    int velocity;
    bool operator== (const Made&) const = default;
};

// GoogleTest uses this to print a mismatch, for example 60@0+0.8v100 for key 60 at beat 0.
std::ostream& operator<< (std::ostream& out, const Made& m)
{
    return out << m.midi << "@" << m.start << "+" << m.length << "v" << m.velocity;
}

// The stored notes in start order, lower keys first.
std::vector<Made> notesOf (DialogRig& r)
{
    std::vector<Made> out;
    for (const auto& n : r.notes().getNotes())
        out.push_back ({ n.midiNote, n.startBeat, n.lengthBeats, n.velocity });
    // The order in which the dialog stores its notes thus has no bearing on the comparisons.
    std::sort (out.begin(), out.end(), [] (const Made& a, const Made& b) {
        return a.start != b.start ? a.start < b.start : a.midi < b.midi;
    });
    return out;
}

// Keys may be given in any order. The result can be used as the roll's selection as it stands, but
// the set is sorted by id and no longer tells the order of the keys.
std::set<int> chord (DialogRig& r, std::initializer_list<int> keys, float start, float length)
{
    std::set<int> ids;
    for (const int k : keys)
        ids.insert (r.add (k, start, length));
    return ids;
}

// Opened as the roll opens it, with its log lines kept.
std::unique_ptr<GenerativeTransformDialog> openGenerative (DialogRig& r, juce::StringArray* log = nullptr)
{
    auto dialog = std::make_unique<GenerativeTransformDialog> (*r.processor, r.roll);
    dialog->setSize (dialog->getDialogWidth(), dialog->getDialogHeight());
    // Hooked up before begin(), so that lines written while the dialog starts are kept too.
    if (log != nullptr)
        dialog->log = [log] (const juce::String& line) { log->add (line); };
    dialog->begin();
    return dialog;
}

// Calls the button's handler directly, with the mode number serving as the index of its button.
void pickMode (GenerativeTransformDialog& d, int mode) { d.mode.buttons[mode]->onClick(); }

// Each case opens the dialog on one note, applies, and then checks the notes, links, selection,
// log and undo in turn. The harmonic velocities go down in even steps to 70 at the last one: three
// harmonics give 100, 85, 70 and two give 100, 70, while a single one stays at 100.
TEST (GenerativeTransformDialog, HarmonicsAboveEachNoteLinkedAtWholeRatiosWithFallingVelocities)
{
    struct Case
    {
        int key, maxHarmonic;
        std::vector<int> harmonics; // keys above the re-created note
        std::vector<int> velocities;
    } cases[] = {
        { 57, 4, { 69, 76, 81 }, { 100, 85, 70 } }, // A3: 12 log2 3 + 57 = 76.02
        { 57, 2, { 69 }, { 100 } },                 // one harmonic, velocity kept
        { 120, 8, {}, {} },                          // every harmonic above 127
    };
    for (const auto& c : cases)
    {
        // Shows the case as one number: key 57 with 4 harmonics reads 5704.
        SCOPED_TRACE (c.key * 100 + c.maxHarmonic);
        DialogRig r;
        const int track = r.processor->getTrackSettings().getTracks().front().id;
        r.roll.selection = { r.add (c.key, 2.0f, 1.5f) };
        // Taken with the source note already in place, since that is the state one undo has to
        // bring back.
        const auto before = zibrotest::hostStateText (*r.processor);
        const auto steps = r.undoDepth();
        juce::StringArray log;
        auto dialog = openGenerative (r, &log);
        // Drops the lines from opening, so that log[0] is the first line of a run with this case's
        // harmonic count.
        log.clear();
        dialog->maxHarmonic.slider.setValue (c.maxHarmonic, juce::sendNotificationSync);
        if (log.isEmpty()) // the slider stood there already: run it again for the lines
            dialog->runPreview();
        dialog->apply();

        const auto notes = r.notes().getNotes();
        ASSERT_EQ (notes.size(), c.harmonics.size() + 1);
        // Found by key and not by the id from r.add, because the dialog re-creates the source
        // note, as its log says.
        const auto root = std::find_if (notes.begin(), notes.end(), [&] (const Sonvale::Note& n) { return n.midiNote == c.key; });
        ASSERT_NE (root, notes.end());
        EXPECT_EQ (root->velocity, 100);
        EXPECT_FLOAT_EQ (root->startBeat, 2.0f);
        EXPECT_FLOAT_EQ (root->lengthBeats, 1.5f);
        const auto links = r.notes().getLinks();
        ASSERT_EQ (links.size(), c.harmonics.size());
        for (std::size_t k = 0; k < c.harmonics.size(); ++k)
        {
            const auto h = std::find_if (notes.begin(), notes.end(),
                                         [&] (const Sonvale::Note& n) { return n.midiNote == c.harmonics[k]; });
            ASSERT_NE (h, notes.end()) << c.harmonics[k];
            EXPECT_EQ (h->velocity, c.velocities[k]);
            EXPECT_FLOAT_EQ (h->startBeat, 2.0f);
            EXPECT_FLOAT_EQ (h->lengthBeats, 1.5f) << "Inherit";
            EXPECT_EQ (h->trackId, track);
            const auto link = std::find_if (links.begin(), links.end(),
                                            [&] (const Sonvale::HarmonicLink& l) { return l.slaveNoteId == h->id; });
            ASSERT_NE (link, links.end());
            EXPECT_EQ (link->masterNoteId, root->id);
            // The series starts at harmonic 2, the octave. At k = 1 the key is 76 over 57, a
            // twelfth, and the link reads 3 to 1.
            EXPECT_EQ (link->slaveHarmonic, (int) k + 2);
            EXPECT_EQ (link->masterHarmonic, 1);
        }
        std::set<int> all;
        for (const auto& n : notes)
            all.insert (n.id);
        EXPECT_EQ (r.roll.selection, all) << "the result stays selected";

        // Even the case without harmonics logs its start, the re-created source and the final
        // totals.
        ASSERT_GE (log.size(), 3);
        EXPECT_EQ (log[0], "[HARMONIC FILL] starting: 1 source notes, maxHarmonic=" + juce::String (c.maxHarmonic));
        EXPECT_EQ (log[1], "[HARMONIC FILL] re-created source id=" + juce::String (root->id) + " midi="
                               + juce::String (c.key) + " beat=2.00 len=1.50 track=" + juce::String (track));
        if (! c.harmonics.empty())
        {
            EXPECT_TRUE (log[2].startsWith ("[HARMONIC FILL] harmonic 2 id=")) << log[2];
        }
        EXPECT_TRUE (log.contains ("[HARMONIC FILL] done, total notes=" + juce::String ((int) notes.size())
                                   + " links=" + juce::String ((int) links.size())))
            << log.joinIntoString ("\n");

        // The depth was read before the dialog opened, so all its previews and the Apply together
        // may add just one step.
        EXPECT_EQ (r.undoDepth(), steps + 1);
        r.undo();
        const auto undone = zibrotest::hostStateText (*r.processor);
        EXPECT_EQ (undone, before) << zibrotest::firstDifference (before, undone);
    }

    // A fixed note length for the harmonics only.
    DialogRig r;
    r.roll.selection = { r.add (57, 0.0f, 3.0f) };
    auto dialog = openGenerative (r);
    dialog->maxHarmonic.slider.setValue (3, juce::sendNotificationSync);
    dialog->noteLength.buttons[2]->onClick(); // 1/8
    // The source keeps its 3 beats while both harmonics get half a beat.
    EXPECT_EQ (notesOf (r), (std::vector<Made> { { 57, 0.0f, 3.0f, 100 }, { 69, 0.0f, 0.5f, 100 }, { 76, 0.0f, 0.5f, 70 } }));
    dialog->cancel();
}

// The keys are added as 67, 60, 64 to show that the dialog sorts them itself: the five pulses play
// 60, 64, 67 and then start over with 60, 64. A step of 1/4 is one beat, so the pulses at steps 0,
// 3, 6, 9 and 12 are also the beats, and a gate of 80 % makes each note 0.8 long.
TEST (GenerativeTransformDialog, EuclideanPulsesPlayEachChordsPitchesFromTheLowestUp)
{
    DialogRig r;
    r.roll.selection = chord (r, { 67, 60, 64 }, 0.0f, 16.0f);
    auto dialog = openGenerative (r);
    pickMode (*dialog, GenerativeTransformDialog::euclidean);
    // Steps 16, pulses 5, step 1/4, gate 80 %: x..x..x..x..x...
    EXPECT_EQ (notesOf (r), (std::vector<Made> { { 60, 0.0f, 0.8f, 100 }, { 64, 3.0f, 0.8f, 100 }, { 67, 6.0f, 0.8f, 100 },
                                                 { 60, 9.0f, 0.8f, 100 }, { 64, 12.0f, 0.8f, 100 } }));
    EXPECT_EQ (r.roll.selection.size(), 5u);
    dialog->cancel();

    // A two-beat chord: two steps, both sounding; a note apart is a group of its own.
    r.roll.selection = chord (r, { 60, 64, 67 }, 20.0f, 2.0f);
    // At one beat per step, 1.5 beats hold a single whole step, so this group yields one note.
    auto later = chord (r, { 72 }, 24.0f, 1.5f); // shorter than two steps: one
    r.roll.selection.insert (later.begin(), later.end());
    const auto before = r.project();
    dialog = openGenerative (r);
    pickMode (*dialog, GenerativeTransformDialog::euclidean);
    const auto made = notesOf (r);
    // Three notes from the first chord, which the Cancel brought back, then two for the two-beat
    // chord and one for the lone note.
    ASSERT_EQ (made.size(), 6u) << "the first chord kept, three replaced by two, one by one";
    // Indices 0 to 2 are the restored chord at beat 0, so the new notes start at 3.
    EXPECT_EQ (made[3], (Made { 60, 20.0f, 0.8f, 100 }));
    EXPECT_EQ (made[4], (Made { 64, 21.0f, 0.8f, 100 }));
    EXPECT_EQ (made[5], (Made { 72, 24.0f, 0.8f, 100 }));
    dialog->cancel();
    EXPECT_EQ (r.project(), before);
}

// Guards the moment at which the slider ranges change: a click on a mode fits Pulses to 1 … Steps
// and Rotation to 0 … Steps - 1, and moving Steps by itself leaves both as they were.
TEST (GenerativeTransformDialog, PulsesAndRotationFollowTheStepsOnlyWhenAModeIsClicked)
{
    DialogRig r;
    r.roll.selection = chord (r, { 60, 64 }, 0.0f, 32.0f);
    auto dialog = openGenerative (r);
    EXPECT_FALSE (dialog->pulses.slider.isVisible());
    EXPECT_TRUE (dialog->maxHarmonic.slider.isVisible());
    EXPECT_DOUBLE_EQ (dialog->pulses.slider.getMaximum(), 32.0) << "not re-ranged before the Euclidean mode";

    pickMode (*dialog, GenerativeTransformDialog::euclidean);
    EXPECT_TRUE (dialog->pulses.slider.isVisible());
    EXPECT_FALSE (dialog->maxHarmonic.slider.isVisible());
    EXPECT_FALSE (dialog->randomize.isVisible());
    EXPECT_DOUBLE_EQ (dialog->pulses.slider.getMinimum(), 1.0);
    EXPECT_DOUBLE_EQ (dialog->pulses.slider.getMaximum(), 16.0);
    EXPECT_DOUBLE_EQ (dialog->rotation.slider.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (dialog->rotation.slider.getMaximum(), 15.0);

    // Chosen to be valid for 16 steps but too large for 8, so that the later click has something
    // to clamp.
    dialog->rotation.slider.setValue (12, juce::sendNotificationSync);
    dialog->euclideanSteps.slider.setValue (8, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (dialog->rotation.slider.getMaximum(), 15.0) << "Steps alone re-ranges nothing";
    // Clicking the mode that is already chosen is enough to fit the ranges to 8 steps; the
    // rotation of 12 drops to 7.
    pickMode (*dialog, GenerativeTransformDialog::euclidean);
    EXPECT_DOUBLE_EQ (dialog->pulses.slider.getMaximum(), 8.0);
    EXPECT_DOUBLE_EQ (dialog->rotation.slider.getMaximum(), 7.0);
    EXPECT_DOUBLE_EQ (dialog->rotation.slider.getValue(), 7.0);
    // The preview follows the clamped rotation: 8 steps, 5 pulses x.xx.xx. read from step 7.
    const auto made = notesOf (r);
    // The chord lasts 32 beats, yet the 8 steps are played once and not repeated.
    ASSERT_EQ (made.size(), 5u);
    // The pulses lie on steps 0, 2, 3, 5 and 6. Read from step 7, which is silent, step 0 comes
    // second and so sounds at beat 1, step 2 at beat 3, and so on.
    const float want[] = { 1, 3, 4, 6, 7 };
    for (std::size_t k = 0; k < 5; ++k)
        EXPECT_FLOAT_EQ (made[k].start, want[k]) << k;

    pickMode (*dialog, GenerativeTransformDialog::stochastic);
    EXPECT_TRUE (dialog->randomize.isVisible());
    EXPECT_FALSE (dialog->pulses.slider.isVisible());
    EXPECT_TRUE (dialog->probability.slider.isVisible());
    EXPECT_TRUE (dialog->mode.buttons[0]->isVisible());
    dialog->cancel();
}

// Takes one dialog through the extremes of probability, a reversed velocity range, a repeated
// preview and a new seed. The steps build on each other: the 64 short steps set up midway still
// hold when the seeds are compared.
TEST (GenerativeTransformDialog, TheRandomLineRepeatsForItsSeedAndApplyKeepsTheLastShown)
{
    DialogRig r;
    const auto source = chord (r, { 60, 64, 67 }, 4.0f, 16.0f);
    r.roll.selection = source;
    const auto before = zibrotest::hostStateText (*r.processor);
    auto dialog = openGenerative (r);
    pickMode (*dialog, GenerativeTransformDialog::stochastic);

    // At 0 no step sounds, so the source chord is replaced by nothing and the selection ends up
    // empty.
    dialog->probability.slider.setValue (0, juce::sendNotificationSync);
    EXPECT_TRUE (r.notes().getNotes().empty()) << "the selection goes, nothing comes";
    EXPECT_TRUE (r.roll.selection.empty());
    dialog->probability.slider.setValue (100, juce::sendNotificationSync);
    auto made = notesOf (r);
    ASSERT_EQ (made.size(), 16u) << "one note on every step";
    for (std::size_t j = 0; j < made.size(); ++j)
    {
        // Sixteen steps of one beat fill the chord, which starts at beat 4; note j therefore lies
        // at 4 + j.
        EXPECT_FLOAT_EQ (made[j].start, 4.0f + (float) j);
        EXPECT_FLOAT_EQ (made[j].length, 0.8f);
        EXPECT_TRUE (made[j].midi == 60 || made[j].midi == 64 || made[j].midi == 67);
        EXPECT_TRUE (made[j].velocity >= 60 && made[j].velocity <= 100);
    }
    EXPECT_EQ (r.roll.selection.size(), 16u);

    // Reversed bounds: drawn from 40 … 110.
    dialog->stochasticSteps.slider.setValue (64, juce::sendNotificationSync);
    dialog->stochasticStepSize.buttons[2]->onClick(); // 1/16: 64 steps fit in 16 beats
    dialog->minimumVelocity.slider.setValue (110, juce::sendNotificationSync);
    dialog->maximumVelocity.slider.setValue (40, juce::sendNotificationSync);
    made = notesOf (r);
    ASSERT_EQ (made.size(), 64u);
    // Both start at the far end of the MIDI range, so the first note replaces them.
    int low = 127, high = 0;
    for (const auto& m : made)
    {
        low = std::min (low, m.velocity);
        high = std::max (high, m.velocity);
    }
    EXPECT_GE (low, 40);
    EXPECT_LE (high, 110);
    // The bounds before were 60 and 100, so velocities on both sides of them show that the new
    // range is in use.
    EXPECT_LT (low, 60) << "the whole range is drawn";
    EXPECT_GT (high, 100);

    // With half the steps likely to be silent, the rhythm depends on the seed as well as the
    // pitches.
    dialog->probability.slider.setValue (50, juce::sendNotificationSync);
    const auto shown = r.project();
    dialog->runPreview();
    EXPECT_EQ (r.project(), shown) << "the same settings, the same line";
    const auto seed = dialog->getSeed();
    dialog->randomize.onClick();
    // The new seed has to show in the notes too, which the comparison of the two projects checks
    // next.
    EXPECT_NE (dialog->getSeed(), seed);
    const auto randomized = r.project();
    EXPECT_NE (randomized, shown);
    dialog->apply();
    EXPECT_EQ (r.project(), randomized) << "Apply keeps the line last shown";
    r.undo();
    // The reference was taken before the dialog opened, so a single undo has to take back the
    // whole series of previews along with the Apply.
    EXPECT_EQ (zibrotest::hostStateText (*r.processor), before);
}

// Clip notes live in the clips of a track and not among the stored notes the dialog replaces. A
// selection can hold both kinds, and the clip note has to survive while the stored ones are
// swapped out.
TEST (GenerativeTransformDialog, ASelectedClipNoteOutlivesAPreviewAndACancel)
{
    DialogRig r;
    auto& track = r.processor->getTrackSettings().getTracksForEdit()[0];
    std::vector<int> clipIds;
    rolltest::addMidiClip (r.notes(), track, 1, 8.0f, 4.0f, 1, 4.0f, { 62 }, &clipIds);
    ASSERT_EQ (clipIds.size(), 1u);
    // Walks the processor's tracks afresh on each call, so it sees the clips as they are at that
    // moment.
    const auto clipNoteStands = [&] {
        for (const auto& t : r.processor->getTrackSettings().getTracks())
            for (const auto& clip : t.clips)
                for (const auto& n : clip.notes)
                    if (n.id == clipIds[0])
                        return true;
        return false;
    };
    r.roll.selection = chord (r, { 60, 64 }, 0.0f, 2.0f);
    r.roll.selection.insert (clipIds[0]);
    const auto before = zibrotest::hostStateText (*r.processor);
    // All modes share one project and one selection, so each Cancel also has to leave the next
    // round its starting point.
    for (const int mode : { 0, 1, 2 })
    {
        SCOPED_TRACE (mode);
        auto dialog = openGenerative (r);
        pickMode (*dialog, mode);
        EXPECT_TRUE (clipNoteStands()) << "after the preview";
        dialog->cancel();
        EXPECT_TRUE (clipNoteStands()) << "after Cancel";
        const auto after = zibrotest::hostStateText (*r.processor);
        EXPECT_EQ (after, before) << zibrotest::firstDifference (before, after);
    }
    // Nothing stored selected: nothing happens.
    r.roll.selection = { clipIds[0] };
    // With just a clip note selected there is no source to work from, so opening leaves both the
    // project and the selection alone.
    auto dialog = openGenerative (r);
    EXPECT_EQ (zibrotest::hostStateText (*r.processor), before);
    EXPECT_EQ (r.roll.selection, (std::set<int> { clipIds[0] }));
    dialog->cancel();
}

// The span runs from the first start to the last end and is divided by Steps. Five one-beat notes
// in a row span 5 beats, so 8 steps are 0.625 each and the pulses on steps 0, 2, 3, 5 and 6 fall
// at 0, 1.25, 1.875, 3.125 and 3.75. Rotation wraps at the step count, and pulses beyond it are
// cut to it.
TEST (EuclideanTransformDialog, TheSelectionInTimeOrderMovesOntoTheRotatedPulses)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, float>> notes; // key, start; each one beat long
        int steps, pulses, rotation;
        std::vector<float> starts; // of the notes in the order given
    } cases[] = {
        { "five on x.xx.xx.", { { 60, 0 }, { 61, 1 }, { 62, 2 }, { 63, 3 }, { 64, 4 } }, 8, 5, 0,
          { 0.0f, 1.25f, 1.875f, 3.125f, 3.75f } },
        { "rotated by one", { { 60, 0 }, { 61, 1 }, { 62, 2 }, { 63, 3 }, { 64, 4 } }, 8, 5, 1,
          { 0.625f, 1.25f, 2.5f, 3.125f, 4.375f } },
        { "rotation 9 is 1", { { 60, 0 }, { 61, 1 }, { 62, 2 }, { 63, 3 }, { 64, 4 } }, 8, 5, 9,
          { 0.625f, 1.25f, 2.5f, 3.125f, 4.375f } },
        // Span 7, 8 steps of 0.875, x..x..x.: notes 4 to 7 stack on the first pulses.
        { "seven on three", { { 60, 0 }, { 61, 1 }, { 62, 2 }, { 63, 3 }, { 64, 4 }, { 65, 5 }, { 66, 6 } }, 8, 3, 0,
          { 0.0f, 2.625f, 5.25f, 0.0f, 2.625f, 5.25f, 0.0f } },
        // A chord, given top down: spread lowest first over span / 3.
        { "chord of three", { { 67, 0 }, { 64, 0 }, { 60, 0 } }, 3, 3, 0, { 2.0f / 3.0f, 1.0f / 3.0f, 0.0f } },
        { "pulses above steps", { { 60, 0 }, { 61, 1 }, { 62, 2 }, { 63, 3 } }, 4, 9, 0, { 0.0f, 1.0f, 2.0f, 3.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DialogRig r;
        std::vector<int> ids;
        for (const auto& [key, start] : c.notes)
            ids.push_back (r.add (key, start, 1.0f));
        // The set forgets the order the notes were given in, so the time order, with lower keys
        // first on ties, has to come from the dialog. The ids vector keeps the given order to
        // match the expected starts.
        r.roll.selection = { ids.begin(), ids.end() };
        const auto before = zibrotest::hostStateText (*r.processor);
        auto dialog = r.open<EuclideanTransformDialog>();
        // The expected starts are reckoned from the original positions, so the three changes of
        // setting must not add up.
        dialog->steps.slider.setValue (c.steps, juce::sendNotificationSync);
        dialog->pulses.slider.setValue (c.pulses, juce::sendNotificationSync);
        dialog->rotation.slider.setValue (c.rotation, juce::sendNotificationSync);
        dialog->apply();
        for (std::size_t k = 0; k < ids.size(); ++k)
        {
            const auto n = r.notes().copyStoredNote (ids[k]);
            ASSERT_TRUE (n.has_value());
            // Compared loosely because steps such as a third of a beat have no exact float value.
            EXPECT_NEAR (n->startBeat, c.starts[k], 1e-5) << k;
            EXPECT_FLOAT_EQ (n->lengthBeats, 1.0f);
            EXPECT_EQ (n->midiNote, c.notes[k].first);
        }
        EXPECT_EQ (r.notes().getNotes().size(), ids.size()) << "nothing made or removed";
        r.undo();
        EXPECT_EQ (zibrotest::hostStateText (*r.processor), before);
    }

    // No span: nothing moves.
    DialogRig r;
    const int a = r.add (60, 3.0f, 1.0f), b = r.add (64, 3.0f, 1.0f);
    {
        // Two one-beat notes at the same start would still span a beat. With their lengths set to
        // 0 the first start equals the last end. The lock is let go before the dialog opens.
        const auto held = r.notes().lockNotes();
        for (const int id : { a, b })
            r.notes().findNoteForEdit (id)->lengthBeats = 0.0f;
    }
    r.roll.selection = { a, b };
    const auto before = r.project();
    auto dialog = r.open<EuclideanTransformDialog>();
    EXPECT_EQ (r.project(), before);
    EXPECT_EQ (dialog->getTitle(), "Euclidean");
    dialog->cancel();
}
} // namespace
