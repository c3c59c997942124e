// The roll's one-shot transforms on a real processor: each is one undo step
// back to the serialized state; double, halve, reverse, legato and swing move
// starts and lengths as the musician expects, a bounced sample keeps spanning
// its note, the lyric split cuts a note by its words' phoneme counts, the ids
// without a transform only refresh, and an empty selection or a refused
// clip-repeat preparation leaves no step behind.

#include "RollEditRig.h"
#include "RollFacetCalls.h"
#include "RollGestureRig.h"

#include "pianoroll/NoteTransformSteps.h"
#include "vocal/MultiLangPhonemizer.h"

#include "processor/UndoSteps.h"

#include <map>

namespace
{
using rolltest::RollRig;
using rolltest::selectAnUnpreparableRepeat;
using rolltest::undoCount;

struct Placed
{
    int midi;
    float start, length;
};

std::vector<int> place (RollRig& r, const std::vector<Placed>& notes)
{
    std::vector<int> ids;
    for (const auto& n : notes)
        ids.push_back (zibrotest::addStoredNote (*r.p, n.midi, n.start, n.length).id);
    return ids;
}

// Runs the transform on `selected` as one undo step that undoes back to the serialized state; the notes after it.
std::map<int, Sonvale::Note> transformOnce (RollRig& r, int id, const std::set<int>& selected)
{
    r.roll->selectedNoteIds = selected;
    const auto before = rolltest::hostStateText (*r.p);
    const auto steps = undoCount (*r.p);
    const auto generation = r.notes().getNoteLinkGeneration();
    r.roll->applyTransform (id);
    // Written under the note lock, then marked: the render copies see the change.
    EXPECT_GT (r.notes().getNoteLinkGeneration(), generation);
    std::map<int, Sonvale::Note> after;
    for (const auto& n : r.notes().getNotes())
        after[n.id] = n;
    EXPECT_EQ (undoCount (*r.p), steps + 1);
    r.p->getUndoSteps().undo();
    const auto undone = rolltest::hostStateText (*r.p);
    EXPECT_EQ (undone, before) << rolltest::firstDifference (before, undone);
    return after;
}

struct CountingPhonemizer final : MultiLangPhonemizer
{
    juce::String phonemize (const juce::String& lyric, const juce::String&, const juce::String&) const override
    {
        return lyric == "a" ? "a a a" : lyric == "b" ? "b" : "";
    }
};

} // namespace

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

TEST (PianoRollTransforms, QuantizeSnapsEachStartToTheGrid)
{
    RollRig r;
    r.roll->setSnapDivision (4);
    const auto ids = place (r, { { 60, 0.3f, 1 }, { 62, 1.1f, 1 } });
    const auto after = transformOnce (r, 0, { ids[0], ids[1] });
    EXPECT_NEAR (after.at (ids[0]).startBeat, r.roll->snapBeatToGridOnly (0.3f), 1e-6);
    EXPECT_NEAR (after.at (ids[0]).startBeat, 0.25f, 1e-6);
    EXPECT_NEAR (after.at (ids[1]).startBeat, 1.0f, 1e-6);
}

TEST (PianoRollTransforms, LyricSplitCutsANoteByItsWordsPhonemeCounts)
{
    const auto previous = MultiLangPhonemizer::install (std::make_shared<CountingPhonemizer>());
    RollRig r;
    const auto ids = place (r, { { 60, 2, 1 }, { 62, 4, 1 }, { 64, 6, 0 } });
    {
        const auto held = r.notes().lockNotes();
        auto& split = *r.notes().findNoteForEdit (ids[0]);
        split.editDetails().lyrics = "a \tb";
        split.editDetails().language = "en";
        split.centsOffset = 12.0f;
        r.notes().findNoteForEdit (ids[1])->editDetails().lyrics = "single";
        r.notes().findNoteForEdit (ids[2])->editDetails().lyrics = "a b"; // no length: stays whole
    }
    r.notes().markNoteLinkDataChanged (true);
    r.roll->selectedNoteIds = { ids[0], ids[1], ids[2] };
    const auto steps = undoCount (*r.p);
    r.roll->applyTransform (5);
    EXPECT_EQ (undoCount (*r.p), steps + 1);

    EXPECT_EQ (r.notes().findNoteById (ids[0]), nullptr);
    EXPECT_EQ (r.roll->selectedNoteIds.count (ids[0]), 0u);
    EXPECT_NE (r.notes().findNoteById (ids[1]), nullptr);
    EXPECT_NE (r.notes().findNoteById (ids[2]), nullptr);
    std::vector<Sonvale::Note> pieces;
    for (const auto& n : r.notes().getNotes())
        if (n.midiNote == 60)
            pieces.push_back (n);
    ASSERT_EQ (pieces.size(), 2u);
    std::sort (pieces.begin(), pieces.end(), [] (auto& a, auto& b) { return a.startBeat < b.startBeat; });
    EXPECT_EQ (pieces[0].details().lyrics, "a");
    EXPECT_EQ (pieces[1].details().lyrics, "b");
    EXPECT_NEAR (pieces[0].startBeat, 2.0f, 1e-6);
    EXPECT_NEAR (pieces[0].lengthBeats, 0.75f, 1e-6);
    EXPECT_NEAR (pieces[1].startBeat, 2.75f, 1e-6);
    EXPECT_NEAR (pieces[1].lengthBeats, 0.25f, 1e-6);
    for (const auto& piece : pieces)
    {
        EXPECT_EQ (piece.details().language, "en");
        EXPECT_FLOAT_EQ (piece.centsOffset, 12.0f);
        EXPECT_EQ (r.roll->selectedNoteIds.count (piece.id), 1u);
    }
    EXPECT_EQ (pieces[0].details().phonemes, "a a a");
    MultiLangPhonemizer::install (previous);
}

TEST (PianoRollTransforms, IdsWithoutATransformOnlyRefreshAndRefusalsLeaveNoStep)
{
    for (const int id : { 6, 99, -1 })
    {
        SCOPED_TRACE (id);
        RollRig r;
        const auto ids = place (r, { { 60, 0.3f, 1 } });
        const auto after = transformOnce (r, id, { ids[0] });
        EXPECT_NEAR (after.at (ids[0]).startBeat, 0.3f, 1e-6);
    }

    RollRig r;
    const auto ids = place (r, { { 60, 0.3f, 1 } });
    const auto steps = undoCount (*r.p);
    r.roll->selectedNoteIds.clear();
    r.roll->applyTransform (1);
    EXPECT_EQ (undoCount (*r.p), steps) << "empty selection";

    r.roll->selectedNoteIds = { ids[0] };
    selectAnUnpreparableRepeat (r);
    r.roll->applyTransform (1);
    EXPECT_EQ (undoCount (*r.p), steps) << "refused preparation";
    EXPECT_EQ (r.roll->lastClipRepeatPreparation, "the selected transform");
    EXPECT_NEAR (r.notes().findNoteById (ids[0])->lengthBeats, 1.0f, 1e-6);

    // Ids without a stored note: the snapshot stays, nothing else happens.
    RollRig gone;
    gone.roll->selectedNoteIds = { 4242 };
    const auto before = undoCount (*gone.p);
    gone.roll->applyTransform (1);
    EXPECT_EQ (undoCount (*gone.p), before + 1);
}
