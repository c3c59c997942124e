/*
 * Checks how free notes and the notes of looped MIDI clips become one timeline list, sorted by
 * start with near-equal starts ordered by id. Small hand-built clips pin the ids, the dropped
 * notes and the copied fields; random projects are compared with a simple walk that places clip
 * notes pass by pass and sorts once. The largest runs also check the render records, their origins
 * and the positions of free notes, with one scratch object kept across builds. The last tests
 * cover when a record needs the whole note beside it, and how a repeat's id leads back to its clip
 * note.
 */
#include "model/TimelineProjection.h"

#include "ClipTestUtil.h"
#include "model/TimelineInputs.h"
#include "model/TimelineScratch.h"
#include "model/ToleranceSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <tuple>

#include <random>
#include <set>

namespace
{
using namespace Sonvale;

// Independent reference of the projected-id hash (byte-free FNV-1a step over
// whole 32-bit values), written out longhand.
int32_t referenceProjectedId (uint32_t clip, uint32_t note, uint32_t pass)
{
    // h stays below 2^32 after each step, so the product with the 25-bit prime fits in 64 bits and
    // the modulo gives the same result as 32-bit wraparound.
    uint64_t h = 2166136261ull;
    for (uint64_t v : { (uint64_t) clip, (uint64_t) note, (uint64_t) pass })
        h = ((h ^ v) * 16777619ull) % 4294967296ull;
    // Keeps the low 30 bits of the hash and flips them below 2^32. Subtracting 2^32 then gives an
    // id from -1073741824 to -1, so a repeat's id is negative whatever the input. Working in 64
    // bits avoids converting an out-of-range unsigned value to int32_t.
    const uint64_t folded = 4294967295ull - (h % 1073741824ull);
    return static_cast<int32_t> (static_cast<int64_t> (folded) - 4294967296ll);
}

using cliptest::clipNote;

// Takes the track's id from the clip, so the two agree. The clip is copied, and later changes to
// the argument do not reach the track.
Track trackWithClip (const Clip& clip)
{
    Track track (clip.trackId);
    track.clips.push_back (clip);
    return track;
}

TEST (TimelineProjection, ProjectedIdGoldens)
{
    // Pass 0 keeps the clip note's own id; only later passes get a hashed one. The literal values
    // pin the result independently of the reference function, so a change made to both in step
    // would still fail.
    EXPECT_EQ (projectedClipNoteId (3, 57, 0), 57);
    EXPECT_EQ (projectedClipNoteId (3, 57, 1), -1043792753);
    EXPECT_EQ (projectedClipNoteId (3, 57, 2), -20383786);
    // Negative ids and INT_MAX are included because the hash works on the 32-bit patterns: -1
    // enters it as 4294967295.
    const struct { int32_t c, k, r; } triples[] = { { 7, 1, 1 }, { 7, 2, 3 }, { -5, 100, 1 }, { 2147483647, -1, 65535 } };
    for (const auto& t : triples)
    {
        const auto id = projectedClipNoteId (t.c, t.k, t.r);
        EXPECT_EQ (id, referenceProjectedId ((uint32_t) t.c, (uint32_t) t.k, (uint32_t) t.r));
        EXPECT_TRUE (isProjectedRepeatNoteId (id));
        EXPECT_FALSE (isLiveInputNoteId (id));
        EXPECT_FALSE (isGhostNoteId (id));
    }
    EXPECT_EQ (projectedClipNoteId (7, 2, 3), -83357118);
}

TEST (TimelineProjection, IdRangesAreDisjoint)
{
    EXPECT_TRUE (isLiveInputNoteId (liveInputNoteId (0, 0)));
    EXPECT_TRUE (isLiveInputNoteId (liveInputNoteId (15, 127)));
    // Together with the next check this places live input ids between the other two kinds: the id
    // for (0, 0) lies below the lowest repeat id, and the id for (15, 127) lies above ghostNoteId
    // (0).
    EXPECT_LT (liveInputNoteId (0, 0), projectedRepeatIdMin);
    EXPECT_GT (liveInputNoteId (15, 127), ghostNoteId (0));
    EXPECT_FALSE (isProjectedRepeatNoteId (ghostNoteId (0)));
    EXPECT_FALSE (isLiveInputNoteId (ghostNoteId (0)));
}

TEST (TimelineProjection, LoopedClipProjectsStableIds)
{
    // A clip at beat 4, length 8, loop [0,2) with notes at 0 and 1.
    Clip clip;
    clip.id = 3;
    clip.trackId = 1;
    clip.startBeat = 4;
    clip.lengthBeats = 8;
    clip.loopCount = 4;
    clip.loopStartBeat = 0;
    clip.loopLengthBeats = 2;
    clip.notes = { clipNote (57, 0, 0.5f), clipNote (58, 1, 0.5f) };
    const std::vector<Track> tracks { trackWithClip (clip) };

    const auto projected = buildTimelineNotesWithClips ({}, tracks);
    // A length of 8 over a loop of 2 gives 4 passes, and 2 notes in each make 8.
    ASSERT_EQ (projected.size(), 8u);
    for (int i = 0; i < 8; ++i)
    {
        const auto& n = projected[static_cast<std::size_t> (i)];
        // Notes one beat apart in a two-beat loop come out evenly spaced. Index 5, for example, is
        // note 58 in pass 2 and starts at 4 + 2 * 2 + 1 = 9.
        EXPECT_FLOAT_EQ (n.startBeat, 4.0f + i);
        EXPECT_EQ (n.fromClipRepeatIndex, i / 2);
        EXPECT_EQ (n.fromClipId, 3);
        EXPECT_EQ (n.trackId, 1);
        const int source = 57 + i % 2;
        EXPECT_EQ (n.sourceNoteId, source);
        // The first pass holds the plain ids 57 and 58. Later passes hash clip, source note and
        // pass, and nothing else, so the ids do not depend on the order or number of rebuilds.
        EXPECT_EQ (n.id, i < 2 ? source : referenceProjectedId (3, (uint32_t) source, (uint32_t) (i / 2)));
    }
    EXPECT_EQ (buildTimelineNotesWithClips ({}, tracks)[6].id, projected[6].id) << "same ids on every rebuild";
}

TEST (TimelineProjection, ProjectionRules)
{
    Clip midi;
    midi.id = 1;
    midi.trackId = 2;
    midi.lengthBeats = 4;
    // Carries a source id that differs from its own id, and edo values away from their defaults.
    // The checks below show that the source id is passed on as given, while the edo step and cents
    // are reset on the timeline note.
    auto withSource = clipNote (5, 0, 1);
    withSource.sourceNoteId = 12;
    withSource.edoStep = 3;
    withSource.edoMicroCents = 4.0f;
    // Note 6 has length 0 and is dropped, so this clip contributes one note.
    midi.notes = { withSource, clipNote (6, 1, 0) };

    Clip audio;
    audio.id = 2;
    audio.trackId = 2;
    audio.kind = Clip::kindAudio;
    audio.lengthBeats = 4;
    audio.notes = { clipNote (9, 0, 1) };

    Track track (2);
    track.muted = true; // projected all the same
    track.clips = { midi, audio };

    Note free;
    free.id = 100;
    free.startBeat = 0.00005f;
    const auto projected = buildTimelineNotesWithClips (std::vector<Note> { free }, { track });
    ASSERT_EQ (projected.size(), 2u) << "zero-length and audio-clip notes are not projected";
    // Starts 0.00005 apart: ordered by id, not by start.
    EXPECT_EQ (projected[0].id, 5);
    EXPECT_EQ (projected[1].id, 100);
    EXPECT_EQ (projected[0].sourceNoteId, 12);
    EXPECT_EQ (projected[0].edoStep, edoStepUnset);
    EXPECT_FLOAT_EQ (projected[0].edoMicroCents, 0.0f);
    // A fromClipId of -1 marks a note that came from no clip.
    EXPECT_EQ (projected[1].fromClipId, -1);
}

TEST (TimelineProjection, ClipNoteRoundTrip)
{
    Note note;
    note.id = 4;
    note.midiNote = 67;
    note.startBeat = 3;
    note.lengthBeats = 2;
    note.velocity = 90;
    note.editDetails().lyrics = "la";
    note.editDetails().userPitchOverrides = { { 0.5f, 440.0f, true } };
    note.sourceNoteId = 2;
    // Cuts the note to 3.5 up to 5.0 and makes it relative to a clip starting at 1.0: the start
    // becomes 3.5 - 1.0 = 2.5 and the length 5.0 - 3.5 = 1.5. The last argument is the new id.
    const auto clipped = makeClipNoteFromTimelineNote (note, 3.5f, 5.0f, 1.0f, 77);
    EXPECT_EQ (clipped.id, 77);
    EXPECT_FLOAT_EQ (clipped.startBeat, 2.5f);
    EXPECT_FLOAT_EQ (clipped.lengthBeats, 1.5f);
    EXPECT_EQ (clipped.velocity, 90);
    EXPECT_EQ (clipped.details().lyrics, juce::String ("la"));
    ASSERT_EQ (clipped.details().userPitchOverrides.size(), 1u);
    EXPECT_TRUE (clipped.details().userPitchOverrides[0].frozen);
    // The existing source id 2 is kept; neither the old id 4 nor the new id 77 replaces it.
    EXPECT_EQ (clipped.sourceNoteId, 2);
}

TEST (TimelineProjection, AddressKeyOrdering)
{
    TimelineNoteAddressKey a, b;
    a.noteId = 1;
    b.noteId = 2;
    EXPECT_TRUE (a < b);
    TimelineNoteAddressKey clipKey;
    clipKey.isClipNote = 1;
    // Both ids are far below those of the free notes, so only the isClipNote flag can put this key
    // after them.
    clipKey.trackId = -50;
    clipKey.noteId = -9;
    EXPECT_TRUE (b < clipKey) << "free notes before every clip note";
    TimelineNoteAddressKey other = clipKey;
    // The lower note id alone would sort this key first. It must come second, which requires
    // clipNoteId to be compared earlier and its default to be below 0.
    other.noteId = -100;
    other.clipNoteId = 0;
    EXPECT_TRUE (clipKey < other) << "clip note id compares before note id";
}

TEST (TimelineProjection, RandomNearEqualStartsSortDeterministically)
{
    std::mt19937 rng (1234);
    std::uniform_int_distribution<int> bucket (0, 40);
    // The jitter is wider than the 0.0001 tolerance, so starts in one bucket fall on both sides of
    // it. Closeness is not transitive: 0, 0.00008 and 0.00016 are close pair by pair, but the ends
    // are not. Such chains are where a careless comparison gives an order that depends on the
    // input.
    std::uniform_real_distribution<float> jitter (0.0f, 0.0003f);
    std::vector<Track> tracks;
    for (int t = 0; t < 20; ++t)
    {
        Track track (t);
        for (int c = 0; c < 150; ++c)
        {
            Clip clip;
            clip.id = t * 1000 + c;
            clip.trackId = t;
            clip.startBeat = static_cast<float> (bucket (rng)) * 0.25f + jitter (rng);
            clip.lengthBeats = 1;
            clip.loopCount = 2;
            // A loop of 0.5 in a clip of length 1 gives two passes, so the 3000 clips yield 6000
            // notes.
            clip.loopLengthBeats = 0.5f;
            clip.notes = { clipNote (c, jitter (rng), 0.1f) };
            track.clips.push_back (clip);
        }
        tracks.push_back (std::move (track));
    }

    const auto first = buildTimelineNotesWithClips ({}, tracks);
    const auto second = buildTimelineNotesWithClips ({}, tracks);
    ASSERT_EQ (first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ (first[i].id, second[i].id);
    for (std::size_t i = 1; i < first.size(); ++i)
    {
        const auto& a = first[i - 1];
        const auto& b = first[i];
        // A start may be slightly smaller than the one before it, because ids decide inside the
        // tolerance. A note at 1.00008 with a lower id may precede one at 1.0, but not one that
        // starts more than 0.0001 earlier.
        ASSERT_FALSE (b.startBeat < a.startBeat - 0.0001f) << "starts more than 0.0001 apart keep start order";
    }
}
} // namespace

namespace
{
// The projection as a plain walk: every clip note of every pass built in
// clip order, then the whole list sorted.
std::vector<Note> projectByWalk (const std::vector<Note>& freeNotes, const std::vector<Track>& tracks)
{
    auto notes = freeNotes;
    for (const auto& track : tracks)
        for (const auto& clip : track.clips)
            if (clip.kind == Clip::kindMidi)
                for (const auto& pass : getClipLoopPasses (clip))
                    for (const auto& n : clip.notes)
                    {
                        // Filled in by the call below and read only when that call returns true,
                        // which means that some of the note sounds in this pass.
                        ClipLoopPassNoteRange range;
                        if (clipNoteRangeInPass (clip, pass, n.startBeat, n.lengthBeats, range))
                            notes.push_back (makeTimelineNoteFromClipLoopPassRange (clip, n, pass, range));
                    }
    sortTimelineNotes (notes);
    return notes;
}
} // namespace

TEST (TimelineProjection, MatchesThePlainWalkOnRandomProjects)
{
    std::mt19937 rng (77);
    std::uniform_int_distribution<int> bucket (0, 30);
    std::uniform_real_distribution<float> jitter (0.0f, 0.0003f);
    std::uniform_int_distribution<int> small (1, 4);
    for (int round = 0; round < 20; ++round)
    {
        std::vector<Note> freeNotes;
        for (int i = 0; i < 60; ++i)
        {
            Note n;
            // Free ids stay within 1 to 400 and clip note ids start at 1000, so the two kinds do
            // not share first-pass ids. Clip note ids do repeat from track to track.
            n.id = 1 + static_cast<int> (rng() % 400); // ids may repeat
            n.startBeat = static_cast<float> (bucket (rng)) * 0.25f + jitter (rng);
            n.lengthBeats = 0.5f;
            freeNotes.push_back (n);
        }
        std::vector<Track> tracks;
        for (int t = 0; t < 3; ++t)
        {
            Track track (t);
            for (int c = 0; c < 6; ++c)
            {
                Clip clip;
                clip.id = 500 + t * 10 + c;
                clip.trackId = t;
                clip.kind = c == 5 ? Clip::kindAudio : Clip::kindMidi;
                clip.startBeat = static_cast<float> (bucket (rng)) * 0.5f + jitter (rng);
                clip.lengthBeats = static_cast<float> (small (rng));
                clip.loopCount = small (rng);
                // Together with the event mode below, the MIDI clips cover both modes with and
                // without a loop length: clip 0 loops with WindowOverlap, 1 has no loop length
                // with StartsOnly, 2 loops with StartsOnly, and 3 has no loop length with
                // WindowOverlap. Clip 5 is audio and must add nothing.
                clip.loopLengthBeats = c % 2 == 0 ? 0.75f : 0.0f;
                clip.loopEventMode = c % 3 == 0 ? Clip::LoopEventMode::WindowOverlap : Clip::LoopEventMode::StartsOnly;
                // Starts reach 3.75 while a loop may be only 0.75 long, so some notes lie outside
                // the window and others are cut at its edge.
                for (int k = 0; k < 5; ++k)
                    clip.notes.edit().push_back (clipNote (1000 + c * 10 + k, static_cast<float> (bucket (rng)) * 0.125f + jitter (rng), 0.4f));
                track.clips.push_back (clip);
            }
            tracks.push_back (std::move (track));
        }

        const auto fast = buildTimelineNotesWithClips (freeNotes, tracks);
        const auto plain = projectByWalk (freeNotes, tracks);
        ASSERT_EQ (fast.size(), plain.size());
        for (std::size_t i = 0; i < fast.size(); ++i)
        {
            // Stops at the first wrong id, since one misplaced note would make the following
            // comparisons fail as well.
            ASSERT_EQ (fast[i].id, plain[i].id) << "round " << round << " at " << i;
            // Exact equality is intended: both sides must arrive at the same float, not merely a
            // close one.
            EXPECT_EQ (fast[i].startBeat, plain[i].startBeat);
            EXPECT_EQ (fast[i].lengthBeats, plain[i].lengthBeats);
            EXPECT_EQ (fast[i].fromClipId, plain[i].fromClipId);
            EXPECT_EQ (fast[i].fromClipRepeatIndex, plain[i].fromClipRepeatIndex);
            EXPECT_EQ (fast[i].sourceNoteId, plain[i].sourceNoteId);
        }
    }
}

namespace
{
// The plain projection with where each note came from: every clip note of
// every pass built whole in clip order, the free notes first, then one
// stable sort by start (starts within the tolerance by id) on one thread.
struct Placed
{
    Note note;
    TimelineOrigin origin;
};

std::vector<Placed> placeByWalk (const std::vector<Note>& freeNotes, const std::vector<Track>& tracks)
{
    std::vector<Placed> placed;
    // For a free note the origin holds the marker value freeOrigin, the index in freeNotes, and
    // pass 0.
    for (size_t i = 0; i < freeNotes.size(); ++i)
        placed.push_back ({ freeNotes[i], { TimelineOrigin::freeOrigin, static_cast<uint32_t> (i), 0 } });
    // Counts only MIDI clips that have notes, and runs on across tracks. With an audio clip, a
    // filled MIDI clip, an empty one and another filled one, the two filled clips get 0 and 1.
    // Moving the increment above the skip would shift the expected origins.
    uint32_t clipIndex = 0;
    for (const auto& track : tracks)
        for (const auto& clip : track.clips)
        {
            if (clip.kind != Clip::kindMidi || clip.notes.empty())
                continue;
            const auto passes = getClipLoopPasses (clip);
            for (uint32_t p = 0; p < passes.size(); ++p)
                for (uint32_t n = 0; n < clip.notes.size(); ++n)
                {
                    ClipLoopPassNoteRange range;
                    if (clipNoteRangeInPass (clip, passes[p], clip.notes[n].startBeat, clip.notes[n].lengthBeats, range))
                        placed.push_back ({ makeTimelineNoteFromClipLoopPassRange (clip, clip.notes[n], passes[p], range),
                                            { clipIndex, n, p } });
                }
            ++clipIndex;
        }
    sortByStartWithinTolerance (placed, [] (const Placed& p) { return p.note.startBeat; }, [] (const Placed& p) { return p.note.id; },
                                timelineStartTolerance);
    return placed;
}

// A project of `notes` timeline notes or more: tracks of clips that loop,
// cut their notes, overlap and start on the same beats (or within the
// tolerance), empty clips, audio clips, muted notes, notes with data beyond
// the record, and free notes among them (ids repeating now and then).
// With `uncut`, every loop pass holds every note of its clip whole (so
// every note the passes could give is planned); at least `leastFree` free notes.
void makeLargeProject (std::mt19937& rng, size_t notes, std::vector<Note>& freeNotes, std::vector<Track>& tracks,
                       bool uncut = false, int leastFree = 0)
{
    // Gives 0 to n - 1. n must be positive, since 0 would make this a modulo by zero.
    const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
    // Starts lie on quarter beats from 0 to 15.75. About one in four is moved by a multiple of
    // 0.00003 up to 0.00012, so that pairs land both inside and outside a tolerance of 0.0001.
    const auto start = [&] { return static_cast<float> (pick (64)) * 0.25f + (pick (4) == 0 ? 0.00003f * static_cast<float> (pick (5)) : 0.0f); };
    int nextId = 1;
    // Counts timeline notes, not clip notes, because a looped note counts once for each pass it
    // sounds in. The loops below stop when this reaches the requested size.
    size_t made = 0;
    const int freeCount = std::max (leastFree, pick (3) == 0 ? 0 : pick (6000));
    for (int i = 0; i < freeCount; ++i)
    {
        Note n;
        // The emptiness test has to come first, because pick must not be called with 0. About one
        // note in fifty reuses the id of an earlier free note.
        n.id = ! freeNotes.empty() && pick (50) == 0 ? freeNotes[static_cast<size_t> (pick (static_cast<int> (freeNotes.size())))].id : nextId++;
        n.startBeat = start();
        n.lengthBeats = 0.25f * static_cast<float> (1 + pick (8));
        n.midiNote = 40 + pick (40);
        n.muted = pick (9) == 0;
        if (pick (20) == 0)
            n.editDetails().lyrics = "la";
        freeNotes.push_back (n);
        ++made;
    }
    // Makes no track at all when the free notes already reach the requested size.
    for (int t = 0; made < notes; ++t)
    {
        Track track (t);
        for (int c = 0; c < 30 && made < notes; ++c)
        {
            Clip clip;
            clip.id = 1000 * t + c;
            clip.trackId = t;
            clip.kind = pick (12) == 0 ? Clip::kindAudio : Clip::kindMidi;
            clip.startBeat = pick (3) == 0 ? 0.0f : start();
            clip.lengthBeats = static_cast<float> (2 + pick (8));
            clip.loopCount = 1 + pick (8);
            clip.loopLengthBeats = pick (3) == 0 ? 0.0f : 0.5f * static_cast<float> (1 + pick (8));
            // One 16-beat window holds each note whole: the latest start is just above 7.75 and
            // the longest note lasts 3 beats, so the last end is near 10.75.
            if (uncut)
                clip.lengthBeats = clip.loopLengthBeats = 16.0f;
            clip.loopEventMode = pick (2) == 0 ? Clip::LoopEventMode::StartsOnly : Clip::LoopEventMode::WindowOverlap;
            const int count = pick (10) == 0 ? 0 : pick (120);
            for (int k = 0; k < count; ++k)
            {
                auto note = cliptest::clipNote (nextId++, static_cast<float> (pick (32)) * 0.25f + (pick (6) == 0 ? 0.00004f : 0.0f),
                                                pick (15) == 0 && ! uncut ? 0.0f : 0.25f * static_cast<float> (1 + pick (12)), 40 + pick (40));
                note.muted = pick (9) == 0;
                note.velocity = 1 + pick (127);
                if (pick (15) == 0)
                    note.pitchBendPoints.push_back ({});
                if (pick (30) == 0)
                    note.sourceNoteId = nextId++;
                clip.notes.edit().push_back (note);
            }
            // Uses the same pass and range calls as the plain walk, so made matches the number of
            // notes the walk will place. This has to happen before the clip is moved into the
            // track.
            if (clip.kind == Clip::kindMidi)
                for (const auto& pass : getClipLoopPasses (clip))
                    for (const auto& n : clip.notes)
                    {
                        ClipLoopPassNoteRange range;
                        made += clipNoteRangeInPass (clip, pass, n.startBeat, n.lengthBeats, range) ? 1 : 0;
                    }
            track.clips.push_back (std::move (clip));
        }
        tracks.push_back (std::move (track));
    }
}
} // namespace

// Large projects, projected in chunks of clips on several threads (and the
// records made in chunks of the timeline), against the plain walk: the same
// records and whole notes, the same order with the same tie-breaks, the
// same origins and free-note positions; a kept scratch gives the same again.
TEST (TimelineProjectionConcurrency, LargeProjectsMatchThePlainWalk)
{
    std::mt19937 rng (2027);
    // One scratch serves all the rounds, so whatever a larger project leaves in it must not leak
    // into the result of a smaller one.
    TimelineScratch scratch;
    // After the six: two with no note cut by a pass, one with a start that
    // is not a number, one with thousands of free notes (their records made
    // beside the sort), one of free notes alone (too many to key on one
    // thread, no clips to split), one with tens of thousands of free notes
    // beside the clips (their records made beside the planning).
    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE (round);
        std::vector<Note> freeNotes;
        std::vector<Track> tracks;
        const int leastFree = round == 9 ? 5000 : round == 10 ? 20000 : round == 11 ? 17000 : 0;
        makeLargeProject (rng, round == 0 || round == 10 ? 17000 : 20000 + static_cast<size_t> (rng() % 30000), freeNotes, tracks,
                          round == 6 || round == 7, leastFree);
        if (round == 10)
        {
            // Round 10 has 20000 free notes for a requested 17000, so no track is made. Round 11
            // has 17000 free notes for at least 20000, so clips have to fill the rest.
            ASSERT_TRUE (tracks.empty());
        }
        if (round == 11)
        {
            ASSERT_FALSE (tracks.empty());
        }
        if (round == 8)
        {
            // The NaN start needs a note to sit on, and some projects draw no free notes.
            if (freeNotes.empty())
                freeNotes.emplace_back().id = 999'999;
            freeNotes[freeNotes.size() / 2].startBeat = std::numeric_limits<float>::quiet_NaN();
        }
        const auto plain = placeByWalk (freeNotes, tracks);
        ASSERT_GE (plain.size(), 16384u);
        if (round == 6 || round == 7)
        {
            // The upper bound: each free note once, and each MIDI clip note once per pass.
            // Reaching it shows that no pass dropped a note.
            size_t every = freeNotes.size();
            for (const auto& track : tracks)
                for (const auto& clip : track.clips)
                    if (clip.kind == Clip::kindMidi)
                        every += clip.notes.size() * getClipLoopPasses (clip).size();
            ASSERT_EQ (plain.size(), every);
        }
        for (int again = 0; again < 2; ++again)
        {
            std::vector<uint32_t> freeAt;
            std::vector<TimelineOrigin> origins;
            const auto records = buildTimelineRecordsWithClips (freeNotes, tracks, freeAt, &origins, scratch);
            ASSERT_EQ (records.size(), plain.size());
            ASSERT_EQ (origins.size(), plain.size());
            // freeAt maps a free note's index to its position on the timeline. The expected map is
            // filled from the walk's origins while the records are checked.
            std::vector<uint32_t> wantFreeAt (freeNotes.size(), 0);
            for (size_t i = 0; i < plain.size(); ++i)
            {
                const auto& want = plain[i];
                const auto& record = records.records()[i];
                // Round 8 contains a NaN start, so this holds only if sameNote treats a NaN as
                // equal to itself.
                ASSERT_TRUE (sameNote (noteOf (record), want.note)) << i;
                // The pointer to the whole note is set exactly when the record's own fields cannot
                // restore the note.
                ASSERT_EQ (record.whole != nullptr, ! recordHoldsWholeNote (want.note)) << i;
                ASSERT_EQ (origins[i].clip, want.origin.clip) << i;
                ASSERT_EQ (origins[i].note, want.origin.note) << i;
                ASSERT_EQ (origins[i].pass, want.origin.pass) << i;
                if (want.origin.clip == TimelineOrigin::freeOrigin)
                    wantFreeAt[want.origin.note] = static_cast<uint32_t> (i);
            }
            ASSERT_EQ (freeAt, wantFreeAt);
        }
    }
}

// A note that differs from a default note in one field only: the record
// alone gives it back exactly when that field is one of the record's. The
// quick check (and the comparisons with a record, which use it) against the
// whole comparison of every field, and the projection keeping the whole
// note of each note that is not plain.
TEST (TimelineProjection, NotesPlainInAllButOneField)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row gives a name, whether the record alone can restore the note, and the change made to
    // a default note. The negative zero rows matter because -0.0 == 0.0 is true, so a check by
    // plain comparison could miss the difference. Lists count as soon as they hold an entry, even
    // a default one such as a false in blobMuted.
    const std::vector<std::tuple<const char*, bool, std::function<void (Note&)>>> cases {
        { "default", true, [] (Note&) {} },
        { "every record field", true,
          [] (Note& n) {
              n.id = 9, n.midiNote = 20, n.startBeat = -0.0f, n.lengthBeats = 3.0f, n.velocity = 1, n.pan = 0;
              n.expression = 2, n.trackId = 4, n.centsOffset = -0.0f, n.rootPathSplitGroupId = 6, n.sourceNoteId = 3;
              n.fromClipId = 8, n.fromClipRepeatIndex = 2, n.muted = true, n.isRoot = true, n.rootPathGeneratedAnchor = true;
          } },
        { "swing base start", false, [] (Note& n) { n.swingBaseStartBeat = 1.0f; } },
        { "swing base start negative zero", false, [] (Note& n) { n.swingBaseStartBeat = -0.0f; } },
        { "edo step", false, [] (Note& n) { n.edoStep = 0; } },
        { "edo micro cents", false, [] (Note& n) { n.edoMicroCents = 0.5f; } },
        { "has swing base", false, [] (Note& n) { n.hasSwingBase = true; } },
        { "sample loop", false, [] (Note& n) { n.sampleLoop = true; } },
        { "bounced", false, [] (Note& n) { n.bounced = true; } },
        { "vocal mode", false, [] (Note& n) { n.vocalMode = true; } },
        { "scratch", false, [] (Note& n) { n.clipProjectionScratch = true; } },
        { "blob kind", false, [] (Note& n) { n.blobKind = 1; } },
        { "vibrato drift", false, [] (Note& n) { n.editDetails().vibrato.drift = 1.0f; } },
        { "porta start not a number", false, [nan] (Note& n) { n.editDetails().portaStartMs = nan; } },
        { "sample playback rate", false, [] (Note& n) { n.editDetails().samplePlaybackRate = 2.0f; } },
        { "formant shift", false, [] (Note& n) { n.editDetails().formantShiftCents = 1.0f; } },
        { "loop vertical octave", false, [] (Note& n) { n.loopVerticalOctave = 1; } },
        { "sample offset", false, [] (Note& n) { n.editDetails().sampleOffsetSec = 0.5; } },
        { "slice duration negative zero", false, [] (Note& n) { n.editDetails().originalSliceDurationSec = -0.0; } },
        { "lyrics", false, [] (Note& n) { n.editDetails().lyrics = "la"; } },
        { "phonemes", false, [] (Note& n) { n.editDetails().phonemes = "l a"; } },
        { "language", false, [] (Note& n) { n.editDetails().language = "en"; } },
        { "utau flags", false, [] (Note& n) { n.editDetails().utauFlags = "g"; } },
        { "voice colour", false, [] (Note& n) { n.editDetails().utauVoiceColor = "soft"; } },
        { "sample path", false, [] (Note& n) { n.editDetails().samplePath = "/tmp/a.wav"; } },
        { "bend", false, [] (Note& n) { n.pitchBendPoints.push_back ({}); } },
        { "original bend", false, [] (Note& n) { n.editDetails().originalPitchBendPoints.push_back ({}); } },
        { "phoneme durations", false, [] (Note& n) { n.editDetails().phonemeDurations.push_back (0.1f); } },
        { "pitch overrides", false, [] (Note& n) { n.editDetails().userPitchOverrides.push_back ({}); } },
        { "gain envelopes", false, [] (Note& n) { n.editDetails().blobGainEnvelopes.push_back ({}); } },
        { "blob muted", false, [] (Note& n) { n.editDetails().blobMuted.push_back (false); } },
        { "blob timescales", false, [] (Note& n) { n.editDetails().blobTimescales.push_back (1.0f); } },
        { "warp markers", false, [] (Note& n) { n.editDetails().warpMarkers.push_back ({}); } },
    };
    std::vector<Note> notes;
    for (const auto& [name, plain, change] : cases)
    {
        SCOPED_TRACE (name);
        Note n;
        change (n);
        const auto record = renderRecordOf (n);
        // Restores the note from the record and compares all fields. The quick checks that follow
        // must give the same answer for each row.
        EXPECT_EQ (sameNote (n, noteOf (record)), plain); // every field compared
        EXPECT_EQ (onlyRecordFields (n), plain);
        EXPECT_EQ (recordHoldsWholeNote (n), plain);
        EXPECT_EQ (sameNote (n, record), plain);
        // Set after the checks, so they see the row's change alone. Id and start are both record
        // fields, so this does not alter whether the note is plain, and distinct whole-beat starts
        // keep the sort free of ties.
        n.id = static_cast<int32_t> (notes.size() + 1);
        n.startBeat = static_cast<float> (notes.size());
        notes.push_back (std::move (n));
    }
    std::vector<uint32_t> freeAt;
    const auto list = buildTimelineRecordsWithClips (notes, {}, freeAt);
    ASSERT_EQ (list.size(), notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
    {
        // Looks the record up by the free note's position. Each row added one note, so notes[i]
        // and cases[i] belong together.
        const auto& record = list.records()[freeAt[i]];
        EXPECT_EQ (record.whole == nullptr, std::get<1> (cases[i])) << std::get<0> (cases[i]);
        EXPECT_TRUE (sameNote (notes[i], record)) << std::get<0> (cases[i]);
        EXPECT_TRUE (sameNote (noteOf (record), notes[i])) << std::get<0> (cases[i]);
    }
}

// The same of clip notes: a clip note plain beyond its record's fields is
// projected without its whole note, and one that is not has it kept exactly
// when the timeline note it makes is not plain.
TEST (TimelineProjection, ClipNotesPlainInAllButOneField)
{
    const std::vector<std::tuple<const char*, bool, std::function<void (ClipNote&)>>> cases {
        { "default", true, [] (ClipNote&) {} },
        { "every record field", true,
          [] (ClipNote& n) {
              n.midiNote = 20, n.velocity = 1, n.pan = 0, n.expression = 2, n.centsOffset = -0.0f;
              n.rootPathSplitGroupId = 6, n.sourceNoteId = 3, n.muted = true, n.isRoot = true, n.rootPathGeneratedAnchor = true;
          } },
        { "edo step", false, [] (ClipNote& n) { n.edoStep = 0; } },
        { "edo micro cents", false, [] (ClipNote& n) { n.edoMicroCents = 0.5f; } },
        { "sample loop", false, [] (ClipNote& n) { n.sampleLoop = true; } },
        { "vocal mode", false, [] (ClipNote& n) { n.vocalMode = true; } },
        { "bounced", false, [] (ClipNote& n) { n.bounced = true; } },
        { "blob kind", false, [] (ClipNote& n) { n.blobKind = 1; } },
        { "vibrato drift negative zero", false, [] (ClipNote& n) { n.editDetails().vibrato.drift = -0.0f; } },
        { "loop vertical octave", false, [] (ClipNote& n) { n.loopVerticalOctave = 1; } },
        { "sample offset", false, [] (ClipNote& n) { n.editDetails().sampleOffsetSec = 0.5; } },
        { "slice duration", false, [] (ClipNote& n) { n.editDetails().originalSliceDurationSec = 1.0; } },
        { "lyrics", false, [] (ClipNote& n) { n.editDetails().lyrics = "la"; } },
        { "sample path", false, [] (ClipNote& n) { n.editDetails().samplePath = "/tmp/a.wav"; } },
        { "bend", false, [] (ClipNote& n) { n.pitchBendPoints.push_back ({}); } },
        { "warp markers", false, [] (ClipNote& n) { n.editDetails().warpMarkers.push_back ({}); } },
    };
    Clip clip;
    clip.id = 1;
    clip.trackId = 2;
    // One beat per row: each note starts on its own beat and lasts half of one, so none is cut and
    // the projection has exactly one note per row.
    clip.lengthBeats = static_cast<float> (cases.size());
    std::vector<ClipNote> notes;
    for (const auto& [name, plain, change] : cases)
    {
        auto n = clipNote (static_cast<int> (notes.size() + 1), static_cast<float> (notes.size()), 0.5f);
        change (n);
        EXPECT_EQ (onlyRecordFields (n), plain) << name;
        notes.push_back (std::move (n));
    }
    // The vector is moved from here, so the checks below read the notes through clip.notes.
    clip.notes = std::move (notes);
    Track track (2);
    track.clips = { clip };
    std::vector<uint32_t> freeAt;
    std::vector<TimelineOrigin> origins;
    const auto list = buildTimelineRecordsWithClips ({}, { track }, freeAt, &origins);
    ASSERT_EQ (list.size(), cases.size());
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& record = list.records()[i];
        // The origin's note index leads back to the clip note, and so to its row in the table.
        const auto c = origins[i].note;
        const auto made = makeTimelineNoteFromClipNote (clip, clip.notes[c], 0);
        // Judges the timeline note, not the row's flag. The projection resets some fields, the edo
        // step among them, so a clip note that is not plain can still make a timeline note that
        // is.
        EXPECT_EQ (record.whole == nullptr, recordHoldsWholeNote (made)) << std::get<0> (cases[c]);
        EXPECT_TRUE (sameNote (made, record)) << std::get<0> (cases[c]);
    }
}

// The clip note ids a later-pass id may stand for hold every id that hashes
// to it, the top two bits of the id included (negative ids of loaded data).
TEST (TimelineProjection, LaterPassIdNamesItsClipNote)
{
    struct Case
    {
        int clipId, noteId, repeat;
    };
    // Repeats start at 1 because pass 0 does not hash. The hash keeps 30 bits, so note ids that
    // differ only in their top two bits share an id: 5 and 0x40000005 collide for the same clip
    // and repeat. That is why the lookup returns several candidates, and why the rows include ids
    // with those bits set.
    const Case cases[] = {
        { 1, 1, 1 },
        { 7001, 42, 2 },
        { 0, 0, 9 },
        { -3, 5, 1 },
        { 200, 0x3FFFFFFF, 3 },
        { 201, 0x40000005, 1 },
        { 202, -7, 4 },
        { 9, -0x7FFFFFFF - 1, 1 },
        { 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF },
    };
    for (const auto& c : cases)
    {
        const auto id = Sonvale::projectedClipNoteId (c.clipId, c.noteId, c.repeat);
        const auto named = Sonvale::clipNoteIdsNamedBy (c.clipId, c.repeat, id);
        // The real note id must be among the candidates. The loop below checks the other
        // direction, that each candidate really hashes to this id.
        EXPECT_NE (std::find (named.begin(), named.end(), c.noteId), named.end()) << "clip " << c.clipId << " note " << c.noteId;
        for (const auto other : named)
            EXPECT_EQ (Sonvale::projectedClipNoteId (c.clipId, other, c.repeat), id);
    }
}
