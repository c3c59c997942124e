// The roll's one-shot transforms on a real processor: each is one undo step
// back to the serialized state; double, halve, reverse, legato and swing move
// starts and lengths as the musician expects, a bounced sample keeps spanning
// its note, the lyric split cuts a note by its words' phoneme counts, the ids
// without a transform only refresh, and an empty selection or a refused
// clip-repeat preparation leaves no step behind.

#include "TransformsTestRig.h"

using namespace transformstest;

TEST (PianoRollTransforms, DoubleHalveReverseAndLegatoMoveStartsAndLengths)
{
    struct Case
    {
        const char* name;
        int transform;
        std::vector<Placed> notes;
        std::vector<Placed> want; // the same notes afterwards
    };
    const Case cases[] = {
        { "doubled", 1, { { 60, 2, 1 }, { 62, 3, 1 } }, { { 60, 2, 2 }, { 62, 4, 2 } } },
        { "halved", 2, { { 60, 2, 1 }, { 62, 3, 1 } }, { { 60, 2, 0.5f }, { 62, 2.5f, 0.5f } } },
        { "halved to the floor", 2, { { 60, 1, 0.015f } }, { { 60, 1, 0.01f } } },
        { "reversed", 3, { { 60, 0, 1 }, { 62, 3, 2 } }, { { 60, 4, 1 }, { 62, 0, 2 } } },
        { "legato", 4, { { 60, 0, 0.25f }, { 60, 1, 2 }, { 60, 4, 1 }, { 62, 0.5f, 1 } },
          { { 60, 0, 1 }, { 60, 1, 3 }, { 60, 4, 1 }, { 62, 0.5f, 1 } } },
        { "legato of two starting together", 4, { { 60, 1, 0.5f }, { 60, 1, 2 } }, { { 60, 1, 0.5f }, { 60, 1, 2 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RollRig r;
        const auto ids = place (r, c.notes);
        const auto after = transformOnce (r, c.transform, std::set<int> (ids.begin(), ids.end()));
        ASSERT_EQ (after.size(), c.want.size());
        for (size_t i = 0; i < ids.size(); ++i)
        {
            const auto& n = after.at (ids[i]);
            EXPECT_EQ (n.midiNote, c.want[i].midi) << i;
            EXPECT_NEAR (n.startBeat, c.want[i].start, 1e-6) << i;
            EXPECT_NEAR (n.lengthBeats, c.want[i].length, 1e-6) << i;
        }
    }
}

TEST (PianoRollTransforms, ABouncedNoteDoubledPlaysAtHalfRateAndAPlainOneKeepsItsRate)
{
    RollRig r;
    const auto ids = place (r, { { 60, 0, 1 }, { 64, 0, 1 } });
    {
        const auto held = r.notes().lockNotes();
        auto* n = r.notes().findNoteForEdit (ids[0]);
        n->bounced = true;
        n->editDetails().samplePath = "/tmp/bounced.wav";
        n->editDetails().samplePlaybackRate = 1.5f;
    }
    r.notes().markNoteLinkDataChanged (true);
    const auto after = transformOnce (r, 1, { ids[0], ids[1] });
    EXPECT_FLOAT_EQ (after.at (ids[0]).details().samplePlaybackRate, 0.75f);
    EXPECT_FLOAT_EQ (after.at (ids[1]).details().samplePlaybackRate, 1.0f);

    // The note's own rule: nothing without both lengths positive.
    Sonvale::Note n;
    n.bounced = true;
    n.editDetails().samplePath = "x.wav";
    n.adjustSampleRateForResize (0.0f, 2.0f);
    n.adjustSampleRateForResize (1.0f, 0.0f);
    EXPECT_EQ (n.details().samplePlaybackRate, 1.0f);
    n.adjustSampleRateForResize (1.0f, 0.5f);
    EXPECT_EQ (n.details().samplePlaybackRate, 2.0f);
}

TEST (PianoRollTransforms, SwingSnapsToTheSwungGridAndSwingsAtAHalfWhenTheRollDoesNot)
{
    struct Case
    {
        float amount;
        int division, denominator;
        float start, want;
    };
    const Case cases[] = {
        { 0.0f, 4, 4, 0.3f, 0.3125f },  // g = 0.25, step 1 at 0.25 + 0.5 * 0.25 * 0.5
        { 0.0f, 4, 4, 0.1f, 0.0f },     // step 0
        { 1.0f, 4, 4, 0.3f, 0.375f },   // full swing
        { 0.5f, 3, 4, 0.3f, 0.3125f },  // a division outside the list becomes 4
        { 0.5f, 4, 8, 0.17f, 0.15625f }, // g = 0.125: step 1 at 0.125 + 0.5 * 0.125 * 0.5
        { 0.5f, 4, 4, -0.3f, 0.0f },    // never before 0
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.amount) + " " + juce::String (c.division) + "/" + juce::String (c.denominator) + " at "
                      + juce::String (c.start));
        RollRig r;
        r.roll->setGridSwingSettings (false, c.amount, c.division);
        r.roll->setBeatDenominator (c.denominator);
        const auto ids = place (r, { { 60, c.start, 0.1f } });
        const auto after = transformOnce (r, 7, { ids[0] });
        EXPECT_NEAR (after.at (ids[0]).startBeat, c.want, 1e-6);
    }
    EXPECT_EQ (pianoroll::transforms::swingStep (4, 0), 0.0f);
    std::vector<Sonvale::Note> n (1);
    n[0].startBeat = -2.0f;
    pianoroll::transforms::swing (n, 0.0f, 0.5f);
    EXPECT_EQ (n[0].startBeat, 0.0f);
}
