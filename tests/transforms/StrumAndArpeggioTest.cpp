// One chord's strum and arpeggio on a real processor's notes, inside an
// edit: the offsets of each curve, the shortening, the arpeggio's steps,
// its rates and copies, and the copies' links.

#include "transforms/StrumAndArpeggio.h"

#include "model/HarmonicLink.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Every test gets its own processor, and both transform helpers commit their edit before
// returning. The assertions therefore read stored notes, not the state of an open edit.
class StrumAndArpeggio : public ::testing::Test
{
protected:
    int add (int pitch, float start, float length)
    {
        // New notes go on the first track. front() needs a non-empty track list, so the fixture
        // relies on a new processor already having one.
        const int track = processor->getTrackSettings().getTracks().front().id;
        return notes().addNoteWithParams (pitch, start, length, 100, track);
    }
    Sonvale::Note at (int id)
    {
        // A missing id is recorded as a failure but does not stop the test: the caller gets a
        // default note, so no empty optional is dereferenced.
        const auto copy = notes().copyStoredNote (id);
        EXPECT_TRUE (copy.has_value()) << id;
        return copy.value_or (Sonvale::Note {});
    }
    void strum (const std::vector<int>& ids, bool up, double spread, int curve, bool shorten = false)
    {
        auto edit = notes().beginEdit ("Strum");
        NoteTransforms::strumChord (edit, ids, up, spread, curve, shorten);
        edit.commit();
    }
    std::set<int> arpeggiate (const std::vector<int>& ids, int pattern, float step, float gate = 0.8f, unsigned seed = 1)
    {
        // The selection starts as the chord's own ids and is handed to the transform, which adds
        // the copies it makes. The returned set thus holds originals and copies.
        std::set<int> selection (ids.begin(), ids.end());
        // The engine is built anew on each call, so equal seeds give equal draws whatever ran
        // before.
        std::mt19937 random (seed);
        auto edit = notes().beginEdit ("Arpeggio");
        NoteTransforms::arpeggiateChord (edit, ids, selection, pattern, step, gate, random);
        edit.commit();
        return selection;
    }
    // (start, key) of every stored note, in time order.
    std::vector<std::pair<float, int>> layout()
    {
        std::vector<std::pair<float, int>> out;
        for (const auto& n : notes().getNotes())
            out.emplace_back (n.startBeat, n.midiNote);
        // Pairs sort by start, then by key. The result no longer depends on the order in which the
        // notes are stored and can be compared with a literal list.
        std::sort (out.begin(), out.end());
        return out;
    }
    NotesAndLinks& notes() { return processor->getNotesAndLinks(); }

    // Declared before the processor, so the temporary home exists when the processor is created
    // and is removed only after it is destroyed.
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
};

TEST_F (StrumAndArpeggio, StrumOffsetsFollowTheCurveAndTheDirection)
{
    struct Case
    {
        bool up;
        int curve;
        // With a spread of 1 beat the outer notes sit at 0 and 1 and only the middle one shows the
        // curve: 0.5 for curve 0, 0.25 for curve 1, 0.75 for curve 2. Curve 7 is expected to act
        // like curve 0.
        float c, e, g; // offsets of C4, E4, G4
    } cases[] = {
        { true, 0, 0.0f, 0.5f, 1.0f },  { false, 0, 1.0f, 0.5f, 0.0f }, { true, 1, 0.0f, 0.25f, 1.0f },
        { true, 2, 0.0f, 0.75f, 1.0f }, { true, 7, 0.0f, 0.5f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.up << " curve " << c.curve);
        notes().clearAllNotes();
        // The ids are passed as E, C, G on purpose: the offsets must follow pitch, not the order
        // of the list. Hence ids[1] is C and ids[0] is E in the checks below.
        const std::vector<int> ids { add (64, 2.0f, 2.0f), add (60, 2.0f, 2.0f), add (67, 2.0f, 2.0f) };
        strum (ids, c.up, 1.0, c.curve);
        EXPECT_FLOAT_EQ (at (ids[1]).startBeat, 2.0f + c.c);
        EXPECT_FLOAT_EQ (at (ids[0]).startBeat, 2.0f + c.e);
        EXPECT_FLOAT_EQ (at (ids[2]).startBeat, 2.0f + c.g);
        EXPECT_FLOAT_EQ (at (ids[2]).lengthBeats, 2.0f) << "lengths stay without shorten";
    }

    notes().clearAllNotes();
    // Four notes give offsets of 0, 0.1, 0.2 and 0.3, which floats can't hold exactly. The check
    // uses exact equality, so it also fixes the order of the rounding.
    const std::vector<int> four { add (60, 0, 1), add (62, 0, 1), add (64, 0, 1), add (65, 0, 1) };
    strum (four, true, 0.3, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (at (four[(std::size_t) i]).startBeat, 0.0f + (float) (0.3 * i / 3.0)) << "rounded to float, then added";
}

TEST_F (StrumAndArpeggio, ShortenKeepsTheEndOfNotesLongerThanTheirDelay)
{
    // The spread of 1 beat delays these notes by 0, 1.0 and 0.5. The middle one shrinks from 2.0
    // to 1.5; the high one would get 0.25 - 1.0, a negative length, so its length stays.
    const int low = add (60, 0.0f, 2.0f), high = add (72, 0.0f, 0.25f), mid = add (64, 0.0f, 2.0f);
    strum ({ low, mid, high }, true, 1.0, 0, true);
    EXPECT_FLOAT_EQ (at (mid).startBeat, 0.5f);
    EXPECT_FLOAT_EQ (at (mid).lengthBeats, 1.5f) << "ends where it ended";
    EXPECT_FLOAT_EQ (at (high).startBeat, 1.0f);
    EXPECT_FLOAT_EQ (at (high).lengthBeats, 0.25f) << "not longer than its delay: kept";

    // One note, or ids that are gone: nothing changes.
    const int alone = add (50, 8.0f, 1.0f);
    // The unknown id drops out, which leaves one note and nothing to spread, even with shorten on.
    strum ({ alone, 987654 }, true, 1.0, 0, true);
    EXPECT_FLOAT_EQ (at (alone).startBeat, 8.0f);
}

TEST_F (StrumAndArpeggio, ArpeggioStepsRepeatThePatternOverTheSpan)
{
    struct Case
    {
        // Patterns 0 and 1 rise and fall, then start over. Patterns 2 and 3 turn round at the end
        // without repeating the turning note, so their fourth step is 64.
        int pattern;
        std::vector<std::pair<float, int>> expected;
    } cases[] = {
        { 0, { { 0.0f, 60 }, { 0.5f, 64 }, { 1.0f, 67 }, { 1.5f, 60 } } },
        { 1, { { 0.0f, 67 }, { 0.5f, 64 }, { 1.0f, 60 }, { 1.5f, 67 } } },
        { 2, { { 0.0f, 60 }, { 0.5f, 64 }, { 1.0f, 67 }, { 1.5f, 64 } } },
        { 3, { { 0.0f, 67 }, { 0.5f, 64 }, { 1.0f, 60 }, { 1.5f, 64 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pattern);
        notes().clearAllNotes();
        const std::vector<int> ids { add (64, 0, 2), add (67, 0, 2), add (60, 0, 2) };
        // Rate 3 gives 0.5 beats, so the span of 2 beats has four steps for three notes and the
        // fourth step needs a copy. The default gate of 0.8 makes each note 0.5 x 0.8 = 0.4 long.
        const auto selection = arpeggiate (ids, c.pattern, NoteTransforms::arpeggioStepBeats (3, 0));
        EXPECT_EQ (layout(), c.expected);
        EXPECT_EQ (selection.size(), 4u) << "the copy is selected";
        for (const auto& n : notes().getNotes())
            EXPECT_FLOAT_EQ (n.lengthBeats, 0.4f);
    }
}

TEST_F (StrumAndArpeggio, RatesTimingsLongNotesAndShortChords)
{
    // The second argument scales the step: 1 makes it half as long again (0.5 to 0.75), 2 makes it
    // two thirds (1 to 0.6667). The first halves it per index, from 4 at 0 to 0.125 at 5. Values
    // outside the range give 0.5.
    EXPECT_FLOAT_EQ (NoteTransforms::arpeggioStepBeats (2, 2), 0.6666667f);
    EXPECT_FLOAT_EQ (NoteTransforms::arpeggioStepBeats (3, 1), 0.75f);
    EXPECT_FLOAT_EQ (NoteTransforms::arpeggioStepBeats (0, 0), 4.0f);
    EXPECT_FLOAT_EQ (NoteTransforms::arpeggioStepBeats (5, 0), 0.125f);
    EXPECT_FLOAT_EQ (NoteTransforms::arpeggioStepBeats (9, 5), 0.5f);

    // One note of 4 beats at 1/8: itself moved, seven copies every half beat.
    const int held = add (62, 1.0f, 4.0f);
    const auto selection = arpeggiate ({ held }, 0, 0.5f);
    // Fatal on a wrong count, because the loop below indexes eight entries.
    ASSERT_EQ (layout().size(), 8u);
    for (int j = 0; j < 8; ++j)
        EXPECT_FLOAT_EQ (layout()[(std::size_t) j].first, 1.0f + 0.5f * (float) j);
    EXPECT_EQ (selection.size(), 8u);
    EXPECT_FLOAT_EQ (at (held).lengthBeats, 0.4f);

    // A chord shorter than a step: one step per note, past its old end.
    notes().clearAllNotes();
    // At 0.3 beats the chord has no room for even one step of 0.5, yet no note is dropped: the
    // step count does not go below the number of notes.
    const std::vector<int> shortChord { add (60, 0, 0.3f), add (64, 0, 0.3f), add (67, 0, 0.3f) };
    arpeggiate (shortChord, 0, 0.5f);
    EXPECT_EQ (layout(), (std::vector<std::pair<float, int>> { { 0.0f, 60 }, { 0.5f, 64 }, { 1.0f, 67 } }));

    // A random order is the engine's: the same seed gives the same order.
    notes().clearAllNotes();
    const std::vector<int> chord { add (60, 0, 2), add (64, 0, 2), add (67, 0, 2), add (71, 0, 2) };
    arpeggiate (chord, 4, 0.5f, 0.8f, 99);
    const auto first = layout();
    notes().clearAllNotes();
    // The same chord is added again after clearing. layout() leaves out ids, so the two runs
    // compare by start and key alone.
    const std::vector<int> again { add (60, 0, 2), add (64, 0, 2), add (67, 0, 2), add (71, 0, 2) };
    arpeggiate (again, 4, 0.5f, 0.8f, 99);
    EXPECT_EQ (layout(), first);
}

TEST_F (StrumAndArpeggio, ASlavesCopiesKeepItsLinkAndAMastersCopiesHaveNone)
{
    const int master = add (48, 0.0f, 2.0f);
    const int slave = add (64, 0.0f, 2.0f);
    // createLink takes the slave first, then the master. A link id below 0 would mean there is no
    // link to follow, so the test stops there.
    ASSERT_GE (notes().createLink (slave, master).linkId, 0);
    // Copied before the arpeggio, so the ratio and octave compared below are those of the
    // untouched link.
    const auto original = notes().getLinks().front();
    arpeggiate ({ master, slave }, 0, 0.5f);
    // Steps: master 0, slave 0.5, master 1, slave 1.5.
    const auto links = notes().getLinks();
    ASSERT_EQ (links.size(), 2u) << "the slave's copy is linked; the master's is not";
    for (const auto& l : links)
    {
        EXPECT_EQ (l.masterNoteId, master);
        EXPECT_EQ (l.slaveHarmonic, original.slaveHarmonic);
        EXPECT_EQ (l.masterHarmonic, original.masterHarmonic);
        EXPECT_EQ (l.octaveTranspose, original.octaveTranspose);
    }
    // The order of the two links is not assumed: the copy is whichever slave is not the original
    // one.
    const int copy = links[0].slaveNoteId == slave ? links[1].slaveNoteId : links[0].slaveNoteId;
    EXPECT_FLOAT_EQ (at (copy).startBeat, 1.5f);
    EXPECT_EQ (at (copy).midiNote, 64);
}
} // namespace
