/*
 * Checks how one pass of a looped clip is split off into a clip of its own, and how clips and
 * loose notes are turned into other forms: detected audio events into notes, looped CC into a flat
 * list, notes and clips into arranger items, video beats into source seconds. Each test builds
 * small clips by hand and compares the result with figures that can be worked out from the inputs.
 * Functions that create clips or notes draw ids from a counter passed by reference, so the tests
 * read the counter back to see how many were taken.
 */
#include "model/ClipConversions.h"
#include "model/LoopPassDivergence.h"

#include "ClipTestUtil.h"

#include <gtest/gtest.h>

namespace
{
using namespace Sonvale;

using cliptest::clipNote;

Clip threeFullPasses()
{
    Clip clip;
    clip.id = 1;
    clip.startBeat = 10;
    clip.lengthBeats = 12;
    clip.loopCount = 3;
    clip.loopLengthBeats = 4;
    clip.notes = { clipNote (1, 0, 1), clipNote (2, 3.5f, 1) };
    clip.ccAutomation = { { 1, 2.0f, 64 } };
    clip.crossLinks = { { 1, 2, 3, 2, 0 } };
    return clip;
}

TEST (LoopPassDivergence, MiddlePassOfThree)
{
    int nextClipId = 50;
    const auto clip = threeFullPasses();
    // Pass indices count from 0, so pass 1 begins at 10 + 1 * 4 = 14. Three ids are taken in a
    // fixed order: 50 for the split-off pass, 51 for the clip before it and 52 for the one after,
    // which leaves the counter at 53.
    const auto result = divergeLoopRepeat (clip, 1, clip.notes.toVector(), nextClipId);
    EXPECT_EQ (nextClipId, 53);
    EXPECT_EQ (result.divergedClip.id, 50);
    EXPECT_FLOAT_EQ (result.divergedClip.startBeat, 14);
    EXPECT_FLOAT_EQ (result.divergedClip.lengthBeats, 4);
    EXPECT_EQ (result.divergedClip.loopCount, 1);
    EXPECT_TRUE (result.divergedClip.crossLinks.empty());
    EXPECT_EQ (result.divergedClip.notes.size(), 2u);
    EXPECT_EQ (result.divergedClip.ccAutomation.size(), 1u) << "CC kept at the source positions";

    ASSERT_EQ (result.remainderClips.size(), 2u);
    const auto& before = result.remainderClips[0];
    EXPECT_EQ (before.id, 51);
    EXPECT_FLOAT_EQ (before.startBeat, 10);
    EXPECT_FLOAT_EQ (before.lengthBeats, 4);
    EXPECT_EQ (before.loopCount, 1);
    // A remainder of one pass no longer loops, so its loop length goes back to 0.
    EXPECT_FLOAT_EQ (before.loopLengthBeats, 0);
    const auto& after = result.remainderClips[1];
    EXPECT_EQ (after.id, 52);
    EXPECT_FLOAT_EQ (after.startBeat, 18);
    EXPECT_FLOAT_EQ (after.lengthBeats, 4);
    EXPECT_EQ (after.loopCount, 1);
    EXPECT_TRUE (after.crossLinks.empty());
}

TEST (LoopPassDivergence, EndsAndOutOfRangeIndices)
{
    // The index is clamped to the passes that exist: 99 becomes 2 and starts at 10 + 2 * 4 = 18,
    // while -3 becomes 0 and starts at 10.
    const auto clip = threeFullPasses();
    int id = 0;
    EXPECT_EQ (divergeLoopRepeat (clip, 0, clip.notes.toVector(), id).remainderClips.size(), 1u) << "first: no clip before";
    const auto last = divergeLoopRepeat (clip, 99, clip.notes.toVector(), id);
    EXPECT_FLOAT_EQ (last.divergedClip.startBeat, 18) << "beyond the last pass diverges the last";
    ASSERT_EQ (last.remainderClips.size(), 1u);
    EXPECT_EQ (last.remainderClips[0].loopCount, 2);
    EXPECT_FLOAT_EQ (last.remainderClips[0].loopLengthBeats, 4) << "two passes before keep looping";
    EXPECT_FLOAT_EQ (divergeLoopRepeat (clip, -3, clip.notes.toVector(), id).divergedClip.startBeat, 10);

    // Without repeats the single pass is the whole clip, so nothing is left over on either side.
    Clip plain;
    plain.lengthBeats = 4;
    EXPECT_TRUE (divergeLoopRepeat (plain, 0, {}, id).remainderClips.empty());

    // A clip left at its defaults has no pass to split off: the result keeps id 0 and the counter
    // must not move.
    Clip empty;
    const int before = id;
    EXPECT_EQ (divergeLoopRepeat (empty, 0, {}, id).divergedClip.id, 0);
    EXPECT_EQ (id, before);
}

TEST (LoopPassDivergence, WindowOverlapNoteIsCutToTheNewClipStart)
{
    // The loop window is source beats 2 to 4 and the note sounds from 1 to 5. Measured from the
    // window it would start at 1 - 2 = -1, so it is cut to start at 0 and to last the window's 2
    // beats.
    Clip clip;
    clip.lengthBeats = 8;
    clip.loopCount = 2;
    clip.loopStartBeat = 2;
    clip.loopLengthBeats = 2;
    clip.loopEventMode = Clip::LoopEventMode::WindowOverlap;
    clip.notes = { clipNote (7, 1, 4) };
    int id = 1;
    const auto result = divergeLoopRepeat (clip, 1, clip.notes.toVector(), id);
    ASSERT_EQ (result.divergedClip.notes.size(), 1u);
    EXPECT_FLOAT_EQ (result.divergedClip.notes[0].startBeat, 0.0f);
    EXPECT_FLOAT_EQ (result.divergedClip.notes[0].lengthBeats, 2.0f);
}

TEST (ClipConversions, AudioToMidi)
{
    Clip audio;
    audio.kind = Clip::kindAudio;
    audio.audioFilePath = "/x/take.wav";
    audio.audioOffsetSeconds = 0.25f;
    audio.lengthBeats = 4;
    int nextId = 10;
    // At 120 bpm a second is two beats, so the first event, 0.5 s to 1.0 s, becomes beat 1 with
    // length 1. The second starts at 2.0 s, beat 4, which is already the end of the clip.
    // Velocities 0 and 200 are brought to 1 and 127.
    const auto midi = convertAudioClipToMidiClip (
        audio, { { 62, 0.5, 1.0, 0 }, { 64, 2.0, 3.0, 100 }, { 65, 1.5, 1.0, 200 } }, nextId, 120.0);
    EXPECT_EQ (midi.kind, Clip::kindMidi);
    EXPECT_TRUE (midi.audioFilePath.isEmpty());
    ASSERT_EQ (midi.notes.size(), 2u) << "the event at beat 4 is dropped";
    EXPECT_FLOAT_EQ (midi.notes[0].startBeat, 1.0f);
    EXPECT_FLOAT_EQ (midi.notes[0].lengthBeats, 1.0f);
    EXPECT_EQ (midi.notes[0].velocity, 1);
    EXPECT_EQ (midi.notes[0].details().samplePath, juce::String ("/x/take.wav"));
    // The clip's own offset into the audio is added to the start of the event: 0.25 + 0.5 = 0.75
    // s.
    EXPECT_DOUBLE_EQ (midi.notes[0].details().sampleOffsetSec, 0.75);
    EXPECT_EQ (midi.notes[0].details().sampleMode, 2);
    EXPECT_NEAR (midi.notes[1].details().originalSliceDurationSec, 0.001, 1e-12) << "end before start gets 0.001 s";
    EXPECT_EQ (midi.notes[1].velocity, 127);
    // Two ids for three events: the dropped one takes none.
    EXPECT_EQ (nextId, 12);

    // With a tempo of zero seconds cannot be turned into beats, so no notes come out.
    EXPECT_TRUE (convertAudioClipToMidiClip (audio, { { 62, 0.5, 1.0, 90 } }, nextId, 0.0).notes.empty());
}

TEST (ClipConversions, UnrollAndArrangerItems)
{
    Clip clip;
    clip.startBeat = 10;
    clip.lengthBeats = 4;
    clip.loopCount = 3;
    clip.ccAutomation = { { 1, 1.0f, 5 } };
    // The pass length comes out as 4 beats though no loop length is set here. The event at beat 1
    // of the clip lands at 10 + 1, then 4 and 8 beats later.
    const auto unrolled = unrollClipCCAutomation (clip);
    ASSERT_EQ (unrolled.size(), 3u);
    EXPECT_FLOAT_EQ (unrolled[0].beat, 11);
    EXPECT_FLOAT_EQ (unrolled[1].beat, 15);
    EXPECT_FLOAT_EQ (unrolled[2].beat, 19);

    std::vector<Note> notes (3);
    notes[0].trackId = notes[1].trackId = notes[2].trackId = 4;
    notes[0].startBeat = 0;
    notes[0].lengthBeats = 1;
    // The first note ends at 1.0, so this one follows after a gap of 0.0005 and extends the region
    // to 2.0005. The third starts at 2.0055, a gap of 0.005, which is too wide to join.
    notes[1].startBeat = 1.0005f;
    notes[1].lengthBeats = 1;
    notes[2].startBeat = 2.0055f;
    notes[2].lengthBeats = 1;
    Track track (4);
    clip.id = 9;
    clip.trackId = 4;
    clip.name = "Verse";
    track.clips = { clip };
    const auto items = buildArrangerTimelineItems (notes, { track });
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[0].noteCount, 2) << "0.0005 after the region joins it";
    EXPECT_EQ (items[0].name, juce::String ("Freeform MIDI"));
    EXPECT_EQ (items[1].noteCount, 1) << "0.002 after opens a new region";
    EXPECT_EQ (items[2].clipId, 9);
    EXPECT_FLOAT_EQ (items[2].loopLengthBeats, 4);
}

TEST (ClipConversions, VideoBeatMappingCrossfadeAndCut)
{
    Clip video;
    video.kind = Clip::kindVideo;
    video.videoStretchMode = 2;
    video.videoManualBpm = 60;
    video.videoSourceDurationSec = 10;
    video.videoInPointSec = 1.5f;
    // In this mode the manual 60 bpm sets the speed and the 140 passed in is ignored: 2 beats are
    // 2 s, plus the in point of 1.5 s.
    EXPECT_DOUBLE_EQ (video.mapDisplayBeatToVideoSourceSec (2.0, 140.0), 3.5);
    video.videoStretchMode = 0;
    // Here the tempo passed in counts instead: 2 beats at 120 bpm are 1 s, plus 1.5 s.
    EXPECT_DOUBLE_EQ (video.mapDisplayBeatToVideoSourceSec (2.0, 120.0), 2.5);

    Clip a, b;
    a.id = 1;
    b.id = 2;
    a.kind = b.kind = Clip::kindVideo;
    a.startBeat = 0;
    a.lengthBeats = 4;
    b.startBeat = 2;
    b.lengthBeats = 2; // ends exactly where the candidate ends
    auto region = findIncomingMediaCrossfadeRegion ({ a, b }, b, MediaCrossfadeMode::Video);
    ASSERT_TRUE (region.found);
    EXPECT_EQ (region.outgoingClipId, 1);
    EXPECT_FLOAT_EQ (region.startBeat, 2);
    EXPECT_FLOAT_EQ (region.endBeat, 4);
    // Now the earlier clip outlasts the later one, which lies wholly inside it, so there is no
    // handover to fade.
    a.lengthBeats = 4.01f;
    EXPECT_FALSE (findIncomingMediaCrossfadeRegion ({ a, b }, b, MediaCrossfadeMode::Video).found);

    std::vector<Note> notes (2);
    notes[0].id = 1;
    notes[0].startBeat = 0;
    notes[0].lengthBeats = 2;
    notes[1].id = 2;
    notes[1].startBeat = 3;
    notes[1].lengthBeats = 2;
    int nextId = 40;
    // The second note spans beats 3 to 5 and is split at 4. The left part keeps one beat, and the
    // right part starts at 0 of the new clip under a fresh id, the only one drawn from the
    // counter.
    const auto cut = cutNotesAtBeat (notes, 0, 4.0f, 100, 101, nextId);
    ASSERT_TRUE (cut.has_value());
    EXPECT_FLOAT_EQ (cut->first.lengthBeats, 4);
    ASSERT_EQ (cut->first.notes.size(), 2u);
    EXPECT_FLOAT_EQ (cut->first.notes[1].startBeat, 3);
    EXPECT_FLOAT_EQ (cut->first.notes[1].lengthBeats, 1);
    ASSERT_EQ (cut->second.notes.size(), 1u);
    EXPECT_EQ (cut->second.notes[0].id, 40);
    EXPECT_FLOAT_EQ (cut->second.notes[0].startBeat, 0);
    EXPECT_EQ (nextId, 41);
    // The notes span beats 0 to 5. A cut on either edge would leave one side empty, so nothing is
    // returned.
    EXPECT_FALSE (cutNotesAtBeat (notes, 0, 0.0f, 1, 2, nextId).has_value());
    EXPECT_FALSE (cutNotesAtBeat (notes, 0, 5.0f, 1, 2, nextId).has_value());
}
} // namespace
