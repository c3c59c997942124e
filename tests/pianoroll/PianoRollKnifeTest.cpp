// The knife through the press handler on a real processor: the two parts and
// their fields, cuts at an end or in empty space (no undo step), the split
// bend and sample, the links carried to the parts (no cycle), one undo step,
// several selected notes, and a cut clip-note instance that every pass plays
// in both halves.

#include "RollFacetCalls.h"
#include "RollGestureRig.h"

#include "model/PitchBend.h"
#include "processor/UndoSteps.h"

#include <functional>
#include <map>
#include <span>

namespace
{
using rolltest::HeldKeys;
using rolltest::RollRig;
using rolltest::undoCount;

constexpr int left = juce::ModifierKeys::leftButtonModifier;

struct KnifeRig : RollRig
{
    KnifeRig()
    {
        roll->setLocalSelectedTrack (0);
        roll->setCurrentTool (PianoRollComponent::Knife);
    }

    int add (int midi, float start, float length)
    {
        return notes().addNoteWithParams (midi, start, length, 100, roll->getEffectiveSelectedTrackId());
    }

    void edit (int id, const std::function<void (Sonvale::Note&)>& change)
    {
        const auto held = notes().lockNotes();
        change (*notes().findNoteForEdit (id));
    }

    Sonvale::Note stored (int id) { return *notes().copyStoredNote (id); }

    // A knife press at this beat on the row of this key.
    void pressAt (float beat, int midi)
    {
        const juce::Point<int> at (roll->beatToX (beat), roll->midiNoteToY (midi) + (int) roll->noteHeight / 2);
        const HeldKeys keys (left);
        roll->mouseDown (rolltest::eventAt (*roll, at, left));
        roll->mouseUp (rolltest::eventAt (*roll, at, 0));
    }

    // The stored notes on this key, by start.
    std::vector<Sonvale::Note> onKey (int midi)
    {
        std::vector<Sonvale::Note> found;
        for (const auto& n : notes().getNotes())
            if (n.midiNote == midi)
                found.push_back (n);
        std::sort (found.begin(), found.end(), [] (const auto& a, const auto& b) { return a.startBeat < b.startBeat; });
        return found;
    }

    const Sonvale::HarmonicLink* linkBetween (int slave, int master)
    {
        return zibrotest::linkBetween (notes(), slave, master);
    }

    bool linksAcyclic()
    {
        std::map<int, std::vector<int>> slavesOf;
        for (const auto& l : notes().getLinks())
            slavesOf[l.masterNoteId].push_back (l.slaveNoteId);
        std::map<int, int> state; // 1 on the path, 2 done
        std::function<bool (int)> visit = [&] (int id) {
            if (state[id] == 1)
                return false;
            if (state[id] == 2)
                return true;
            state[id] = 1;
            for (const int s : slavesOf[id])
                if (! visit (s))
                    return false;
            state[id] = 2;
            return true;
        };
        for (const auto& [master, slaves] : slavesOf)
            if (! visit (master))
                return false;
        return true;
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

TEST (PianoRollKnife, AFourBeatNoteCutOneBeatInGivesOneAndThreeBeatsWithItsFieldsAndTheRightPartSelected)
{
    KnifeRig r;
    const int id = r.add (64, 1.0f, 4.0f);
    r.edit (id, [] (Sonvale::Note& n) {
        n.velocity = 77;
        n.centsOffset = -13.5f;
        n.muted = true;
        n.editDetails().language = "ja";
        n.editDetails().lyrics = "la";
        n.editDetails().phonemes = "l a";
    });
    const auto steps = undoCount (*r.p);

    r.pressAt (2.0f, 64);

    const auto parts = r.onKey (64);
    ASSERT_EQ (parts.size(), 2u);
    EXPECT_EQ (parts[0].id, id);
    EXPECT_FLOAT_EQ (parts[0].startBeat, 1.0f);
    EXPECT_FLOAT_EQ (parts[0].lengthBeats, 1.0f);
    EXPECT_FLOAT_EQ (parts[1].startBeat, 2.0f);
    EXPECT_FLOAT_EQ (parts[1].lengthBeats, 3.0f);
    for (const auto& n : parts)
    {
        EXPECT_EQ (n.velocity, 77);
        EXPECT_EQ (n.trackId, parts[0].trackId);
        EXPECT_FLOAT_EQ (n.centsOffset, -13.5f);
        EXPECT_TRUE (n.muted);
        EXPECT_EQ (n.details().language, "ja");
        EXPECT_TRUE (n.pitchBendPoints.empty()); // no bend gives no bend
    }
    EXPECT_EQ (parts[0].details().lyrics, "la"); // the lyric stays on the left part only
    EXPECT_EQ (parts[0].details().phonemes, "l a");
    EXPECT_TRUE (parts[1].details().lyrics.isEmpty());
    EXPECT_TRUE (parts[1].details().phonemes.isEmpty());
    EXPECT_EQ (r.roll->selectedNoteIds.count (parts[1].id), 1u);
    EXPECT_EQ (undoCount (*r.p), steps + 1);

    r.p->getUndoSteps().undo();
    const auto back = r.onKey (64);
    ASSERT_EQ (back.size(), 1u);
    EXPECT_FLOAT_EQ (back[0].lengthBeats, 4.0f);
}

TEST (PianoRollKnife, ACutAtANotesEndOrInEmptySpaceChangesNothingAndTakesNoUndoStep)
{
    KnifeRig r;
    const int id = r.add (64, 1.0f, 4.0f);
    const auto steps = undoCount (*r.p);
    const juce::Point<int> inside (r.roll->beatToX (3.0f), r.roll->midiNoteToY (64) + 5);
    for (const float beat : { 1.0f, 5.0f, 0.5f, 6.0f })
    {
        r.roll->handleKnifeMouseDown (inside, beat);
        EXPECT_EQ (r.onKey (64).size(), 1u) << beat;
    }
    r.pressAt (8.0f, 64); // past the note: nothing under the knife
    r.pressAt (3.0f, 70);
    EXPECT_EQ (r.onKey (64).size(), 1u);
    EXPECT_FLOAT_EQ (r.stored (id).lengthBeats, 4.0f);
    EXPECT_EQ (undoCount (*r.p), steps);
}

TEST (PianoRollKnife, ABendFromZeroToTwoCutInTheMiddleMeetsAtOneOnBothSides)
{
    KnifeRig r;
    const int id = r.add (60, 0.0f, 4.0f);
    r.edit (id, [] (Sonvale::Note& n) {
        n.pitchBendPoints = { point (0.0f, 0.0f), point (1.0f, 2.0f) };
        n.editDetails().originalPitchBendPoints = { point (0.0f, 0.0f), point (0.25f, 1.0f), point (1.0f, 1.0f) };
        n.editDetails().samplePath = "/tmp/none.wav"; // the second list is carried with a sample only
        n.editDetails().originalSliceDurationSec = 2.0;
    });
    r.pressAt (2.0f, 61); // drawn a semitone up there
    const auto parts = r.onKey (60);
    ASSERT_EQ (parts.size(), 2u);
    const auto& l = parts[0].pitchBendPoints;
    const auto& rt = parts[1].pitchBendPoints;
    ASSERT_EQ (l.size(), 2u);
    ASSERT_EQ (rt.size(), 2u);
    EXPECT_FLOAT_EQ (l[0].pos, 0.0f);
    EXPECT_FLOAT_EQ (l[1].pos, 1.0f);
    EXPECT_NEAR (l[1].semi, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ (rt[0].pos, 0.0f);
    EXPECT_NEAR (rt[0].semi, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ (rt[1].pos, 1.0f);
    EXPECT_FLOAT_EQ (rt[1].semi, 2.0f);

    // The second list: (0, 0), (0.5, 1) | (0, 1), (1, 1); the slice halves.
    const auto& ol = parts[0].details().originalPitchBendPoints;
    const auto& orr = parts[1].details().originalPitchBendPoints;
    ASSERT_EQ (ol.size(), 3u);
    EXPECT_FLOAT_EQ (ol[1].pos, 0.5f);
    EXPECT_FLOAT_EQ (ol[2].pos, 1.0f);
    EXPECT_FLOAT_EQ (ol[2].semi, 1.0f);
    ASSERT_EQ (orr.size(), 2u);
    EXPECT_FLOAT_EQ (orr[0].pos, 0.0f);
    EXPECT_FLOAT_EQ (orr[0].semi, 1.0f);
    EXPECT_DOUBLE_EQ (parts[0].details().originalSliceDurationSec, 1.0);
    EXPECT_DOUBLE_EQ (parts[1].details().originalSliceDurationSec, 1.0);
}

TEST (PianoRollKnife, ASampleGoesOnInTheRightPartWhereTheLeftPartStops)
{
    KnifeRig r;
    rolltest::transportOf (*r.p).setPreviewBpm (120.0);
    const int id = r.add (60, 0.0f, 4.0f);
    r.edit (id, [] (Sonvale::Note& n) {
        n.editDetails().samplePath = "/tmp/none.wav";
        n.editDetails().sampleOffsetSec = 0.25;
        n.editDetails().samplePlaybackRate = 1.0f;
        n.editDetails().sampleReferencePitch = 57;
        n.editDetails().sampleMode = 1;
        n.editDetails().originalDetectedPitch = 58;
        n.blobKind = 3;
    });
    r.pressAt (1.0f, 60);
    const auto parts = r.onKey (60);
    ASSERT_EQ (parts.size(), 2u);
    EXPECT_DOUBLE_EQ (parts[0].details().sampleOffsetSec, 0.25);
    EXPECT_DOUBLE_EQ (parts[1].details().sampleOffsetSec, 0.75); // one beat at 120 bpm: 0.5 s on
    EXPECT_EQ (parts[1].details().samplePath, "/tmp/none.wav");
    EXPECT_EQ (parts[1].details().sampleReferencePitch, 57);
    EXPECT_EQ (parts[1].details().sampleMode, 1);
    EXPECT_EQ (parts[1].details().originalDetectedPitch, 58);
    EXPECT_EQ (parts[1].blobKind, 3);
}

TEST (PianoRollKnife, LinksReachTheCutNotesPartsWithTheirRatiosAndMakeNoCycle)
{
    KnifeRig r;
    const int master = r.add (48, 0.0f, 8.0f);  // cut
    const int early = r.add (55, 1.0f, 1.0f);   // before the cut: stays on the left part
    const int late = r.add (67, 5.0f, 1.0f);    // after the cut: follows the right part
    const int outside = r.add (40, 0.0f, 2.0f); // the uncut master of a cut slave
    const int slave = r.add (64, 2.0f, 4.0f);   // cut
    const int above = r.add (36, 0.0f, 1.0f);   // the cut master's own master
    for (const auto& [s, m, sh, mh, oct] : { std::tuple { early, master, 3, 2, 0 }, std::tuple { late, master, 3, 1, 0 },
                                             std::tuple { slave, outside, 1, 1, 2 }, std::tuple { master, above, 2, 1, 0 } })
        zibrotest::addLink (r.notes(), s, m, sh, mh, oct);
    r.roll->selectedNoteIds = { master, slave };

    r.pressAt (4.0f, 48);

    const auto masters = r.onKey (48);
    const auto slaves = r.onKey (64);
    ASSERT_EQ (masters.size(), 2u);
    ASSERT_EQ (slaves.size(), 2u);
    const int rightMaster = masters[1].id, rightSlave = slaves[1].id;
    EXPECT_NE (r.linkBetween (early, master), nullptr);
    EXPECT_EQ (r.linkBetween (late, master), nullptr);
    const auto* moved = r.linkBetween (late, rightMaster);
    ASSERT_NE (moved, nullptr);
    EXPECT_EQ (moved->slaveHarmonic, 3);
    EXPECT_EQ (moved->masterHarmonic, 1);
    EXPECT_EQ (moved->octaveTranspose, 0);
    // The cut slave: both parts are slaves of the uncut master, with its ratio.
    for (const int part : { slave, rightSlave })
    {
        const auto* l = r.linkBetween (part, outside);
        ASSERT_NE (l, nullptr) << part;
        EXPECT_EQ (l->slaveHarmonic, 1);
        EXPECT_EQ (l->masterHarmonic, 1);
        EXPECT_EQ (l->octaveTranspose, 2);
    }
    // The cut master is the slave of an uncut note: so is its right part.
    EXPECT_NE (r.linkBetween (master, above), nullptr);
    EXPECT_NE (r.linkBetween (rightMaster, above), nullptr);
    EXPECT_TRUE (r.linksAcyclic());
    EXPECT_EQ (r.roll->selectedNoteIds, (std::set<int> { master, slave, rightMaster, rightSlave }));

    r.p->getUndoSteps().undo();
    EXPECT_EQ (r.onKey (48).size(), 1u);
    EXPECT_EQ (r.onKey (64).size(), 1u);
    EXPECT_EQ (r.notes().getLinks().size(), 4u);
    EXPECT_NE (r.linkBetween (late, master), nullptr);
}

TEST (PianoRollKnife, OnlyThePressedNoteIsCutWhenItIsNotSelected)
{
    KnifeRig r;
    const int a = r.add (60, 0.0f, 4.0f);
    const int b = r.add (62, 0.0f, 4.0f);
    r.roll->selectedNoteIds = { b };
    r.pressAt (2.0f, 60);
    EXPECT_EQ (r.onKey (60).size(), 2u);
    EXPECT_EQ (r.onKey (62).size(), 1u);
    r.roll->selectedNoteIds = { a, b };
    r.pressAt (3.0f, 62);
    EXPECT_EQ (r.onKey (62).size(), 2u);
    EXPECT_EQ (r.onKey (60).size(), 2u); // a ends at 2 now: the cut at 3 misses it
}

TEST (PianoRollKnife, ACutClipNoteInstanceKeepsBothHalvesInEveryPass)
{
    KnifeRig r;
    std::vector<int> ids;
    rolltest::addLoopingClip (*r.p, 0, 1, 0.0f, 4.0f, 3, { 60 }, &ids);
    {
        const auto held = r.notes().lockNotes();
        r.p->getTrackSettings().getTracksForEdit()[0].clips[0].notes.edit()[0].lengthBeats = 4.0f;
    }
    r.notes().markNoteLinkDataChanged (true);
    const int freeMaster = r.add (48, 4.0f, 4.0f);
    const auto steps = undoCount (*r.p);

    r.pressAt (6.0f, 60); // pass 1, two beats in

    std::vector<std::pair<float, float>> spans;
    for (const auto& n : r.notes().getTimelineNotes())
        if (n.midiNote == 60)
        {
            EXPECT_GE (n.fromClipId, 0) << "a free note stayed at " << n.startBeat;
            spans.emplace_back (n.startBeat, n.lengthBeats);
        }
    std::sort (spans.begin(), spans.end());
    const std::vector<std::pair<float, float>> expected { { 0.0f, 2.0f }, { 2.0f, 2.0f }, { 4.0f, 2.0f },
                                                          { 6.0f, 2.0f }, { 8.0f, 2.0f }, { 10.0f, 2.0f } };
    EXPECT_EQ (spans, expected);
    EXPECT_EQ (r.notes().getNotes().size(), 1u); // the free master alone
    EXPECT_EQ (undoCount (*r.p), steps + 1);
    // The right half of pass 1 is selected as the instance it became.
    const auto right = rolltest::instance (*r.p, 1, r.p->getTrackSettings().getTracks()[0].clips[0].notes[1].id, 1);
    ASSERT_TRUE (right);
    EXPECT_FLOAT_EQ (right->startBeat, 6.0f);
    EXPECT_EQ (r.roll->selectedNoteIds.count (right->id), 1u);
    juce::ignoreUnused (freeMaster);

    // One undo puts the clip note back whole in every pass.
    r.p->getUndoSteps().undo();
    const auto* clip = rolltest::clipOf (*r.p, 0, 1);
    ASSERT_NE (clip, nullptr);
    ASSERT_EQ (clip->notes.size(), 1u);
    EXPECT_FLOAT_EQ (clip->notes[0].lengthBeats, 4.0f);
    int instances = 0;
    for (const auto& n : r.notes().getTimelineNotes())
        if (n.midiNote == 60)
        {
            EXPECT_FALSE (n.clipProjectionScratch) << "undo brought back the pressed instance's scratch note";
            instances += n.fromClipId == 1 ? 1 : 0;
        }
    EXPECT_EQ (instances, 3);
    EXPECT_EQ (r.notes().getNotes().size(), 1u);

    // A press on an instance that cuts nothing leaves no scratch note and no undo step.
    const auto before = undoCount (*r.p);
    r.roll->handleKnifeMouseDown ({ r.roll->beatToX (6.0f), r.roll->midiNoteToY (60) + 5 }, 4.0f);
    EXPECT_EQ (undoCount (*r.p), before);
    EXPECT_EQ (r.notes().getNotes().size(), 1u);
    EXPECT_FALSE (r.roll->editableClipProjectionStands());
}
