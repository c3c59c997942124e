// A timeline note looked up by id answers as the whole projection's first
// note with that id: on random projects of stored notes and looped clips
// (notes past the loop window, later passes' hashed ids, source notes),
// with the clips edited between lookups so the locator's tables go stale,
// for every id the timeline holds and some it does not. Where ids are shared
// the lookup may decline, never answer wrongly; with unique ids it never
// declines.

#include "editing/ClipNoteLocator.h"
#include "editing/NoteStore.h"
#include "editing/TimelineNoteLookup.h"
#include "model/TimelineProjection.h"
#include "processor/ProjectedTimeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>

namespace
{
using Sonvale::editing::TimelineNoteFound;

struct RandomProject
{
    std::atomic<std::uint64_t> generation { 0 };
    Sonvale::editing::NoteStore store { generation };
    std::vector<Sonvale::Track> tracks;
};

void expectSameNote (const Sonvale::Note& got, const Sonvale::Note& want)
{
    EXPECT_EQ (got.id, want.id);
    EXPECT_EQ (got.midiNote, want.midiNote);
    EXPECT_EQ (got.startBeat, want.startBeat);
    EXPECT_EQ (got.lengthBeats, want.lengthBeats);
    EXPECT_EQ (got.trackId, want.trackId);
    EXPECT_EQ (got.fromClipId, want.fromClipId);
    EXPECT_EQ (got.fromClipRepeatIndex, want.fromClipRepeatIndex);
    EXPECT_EQ (got.sourceNoteId, want.sourceNoteId);
    EXPECT_EQ (got.centsOffset, want.centsOffset);
}

// What the lookups met, so the cases are known to have been reached.
struct Met
{
    int laterPass = 0, firstPass = 0, stored = 0, absent = 0, declined = 0;
};

void runRandomProjects (unsigned seed, bool sharedIds, Met& met)
{
    std::mt19937 rng (seed);
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    int nextId = 1;
    // A clip note's id: fresh, or with shared ids now and then one given
    // before (a stored note's too).
    const auto idFor = [&] { return sharedIds && nextId > 1 && pick (8) == 0 ? 1 + pick (nextId - 1) : nextId++; };

    RandomProject pr;
    Sonvale::editing::ClipNoteLocator locator;
    for (int i = 0; i < 40; ++i)
    {
        Sonvale::Note n;
        n.id = nextId++;
        n.midiNote = 40 + pick (40);
        n.startBeat = 0.5f * (float) pick (40);
        n.lengthBeats = 1.0f;
        pr.store.appendIndexed (n);
    }
    pr.store.rebuildNoteIdIndex();
    for (int t = 0; t < 2; ++t)
    {
        Sonvale::Track track (100 + t);
        for (int c = 0; c < 3; ++c)
        {
            Sonvale::Clip clip;
            clip.id = 200 + t * 10 + c;
            clip.trackId = track.id;
            clip.kind = pick (6) == 0 ? Sonvale::Clip::kindAudio : Sonvale::Clip::kindMidi;
            clip.startBeat = (float) pick (16);
            clip.lengthBeats = 4.0f + (float) pick (9);
            clip.loopCount = 1 + pick (3);
            clip.loopLengthBeats = 2.0f + (float) pick (3);
            clip.loopEventMode = pick (2) == 0 ? Sonvale::Clip::LoopEventMode::StartsOnly : Sonvale::Clip::LoopEventMode::WindowOverlap;
            for (int k = pick (8); k > 0; --k)
            {
                Sonvale::ClipNote cn;
                cn.id = idFor();
                cn.midiNote = 48 + pick (24);
                cn.startBeat = 0.25f * (float) pick (24);
                cn.lengthBeats = 0.25f * (float) (1 + pick (8));
                if (pick (5) == 0)
                    cn.sourceNoteId = 1 + pick (nextId);
                clip.notes.edit().push_back (cn);
            }
            track.clips.push_back (std::move (clip));
        }
        pr.tracks.push_back (std::move (track));
    }

    for (int round = 0; round < 30; ++round)
    {
        // An edit between lookups: a note added, one dropped, or one moved.
        auto& clip = pr.tracks[(size_t) pick (2)].clips[(size_t) pick (3)];
        auto& notes = clip.notes.edit();
        if (pick (3) == 0 || notes.empty())
        {
            Sonvale::ClipNote cn;
            cn.id = idFor();
            cn.midiNote = 60;
            cn.startBeat = 0.25f * (float) pick (24);
            cn.lengthBeats = 0.5f;
            notes.push_back (cn);
        }
        else if (pick (2) == 0)
            notes.erase (notes.begin() + pick ((int) notes.size()));
        else
            notes[(size_t) pick ((int) notes.size())].startBeat = 0.25f * (float) pick (24);

        const Sonvale::ProjectedTimeline whole (pr.store.notes(), pr.tracks);
        std::set<int> ids;
        for (const auto& n : whole.notes)
            ids.insert (n.id);
        for (int k = 0; k < 8; ++k)
            ids.insert (pick (nextId + 4) - 2);
        for (const int id : ids)
        {
            SCOPED_TRACE (::testing::Message() << "seed " << seed << " round " << round << " id " << id);
            Sonvale::Note got;
            const auto found = Sonvale::editing::findTimelineNote (pr.store, pr.tracks, locator, id, got);
            const auto* want = whole.find (id);
            if (found == TimelineNoteFound::unsure)
            {
                EXPECT_TRUE (sharedIds);
                ++met.declined;
                continue;
            }
            ASSERT_EQ (found == TimelineNoteFound::one, want != nullptr);
            if (want == nullptr)
                ++met.absent;
            else
            {
                expectSameNote (got, *want);
                ++(want->fromClipId < 0 ? met.stored : want->fromClipRepeatIndex > 0 ? met.laterPass : met.firstPass);
            }
        }
    }
}
} // namespace

TEST (TimelineNoteLookup, AnswersAsTheWholeProjection)
{
    for (const bool shared : { false, true })
    {
        Met met;
        for (const unsigned seed : { 1u, 2u, 3u, 4u, 5u, 6u })
        {
            runRandomProjects (seed, shared, met);
            if (::testing::Test::HasFatalFailure())
                return;
        }
        EXPECT_GT (met.laterPass, 50);
        EXPECT_GT (met.firstPass, 50);
        EXPECT_GT (met.stored, 50);
        EXPECT_GT (met.absent, 50);
        EXPECT_EQ (met.declined > 0, shared);
    }
}

// Two clip notes whose ids differ in the top bits only carry the same id in
// a later pass: the lookup declines (the whole projection picks the first);
// with one of them it answers.
TEST (TimelineNoteLookup, LaterPassIdsThatCollide)
{
    for (const bool both : { false, true })
    {
        RandomProject pr;
        Sonvale::editing::ClipNoteLocator locator;
        Sonvale::Track track (100);
        Sonvale::Clip clip;
        clip.id = 300;
        clip.trackId = track.id;
        clip.kind = Sonvale::Clip::kindMidi;
        clip.lengthBeats = 8.0f;
        clip.loopCount = 2;
        clip.loopLengthBeats = 4.0f;
        for (const int id : { 11, 11 + 0x40000000 })
        {
            if (id != 11 && ! both)
                continue;
            Sonvale::ClipNote cn;
            cn.id = id;
            cn.midiNote = 60;
            cn.startBeat = id == 11 ? 0.0f : 1.0f;
            cn.lengthBeats = 0.5f;
            clip.notes.edit().push_back (cn);
        }
        track.clips.push_back (std::move (clip));
        pr.tracks.push_back (std::move (track));

        const int id = Sonvale::projectedClipNoteId (300, 11, 1);
        const Sonvale::ProjectedTimeline whole (pr.store.notes(), pr.tracks);
        ASSERT_NE (whole.find (id), nullptr);
        Sonvale::Note got;
        const auto found = Sonvale::editing::findTimelineNote (pr.store, pr.tracks, locator, id, got);
        if (both)
            EXPECT_EQ (found, TimelineNoteFound::unsure);
        else
        {
            ASSERT_EQ (found, TimelineNoteFound::one);
            expectSameNote (got, *whole.find (id));
        }
    }
}
