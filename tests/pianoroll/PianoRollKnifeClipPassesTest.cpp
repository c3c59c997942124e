// A knife cut of a clip-note instance: both halves in every pass of the clip.

#include "KnifeTestRig.h"

using namespace knifetest;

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
    rolltest::undo (*r.p);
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
