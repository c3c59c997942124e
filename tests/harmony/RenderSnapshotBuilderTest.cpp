// The snapshot builder against a fresh whole build, on random projects of
// free notes and looped clips after thousands of random note, clip and link
// edits: every part a reader sees must be the same, bit for bit.

#include "SnapshotComparison.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "model/TimelineInputs.h"
#include "model/TimelineProjection.h"

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <random>

using namespace Sonvale;
using namespace Sonvale::harmony;

namespace
{
struct Project
{
    std::vector<Note> freeNotes;
    std::vector<Track> tracks;
    std::vector<HarmonicLink> links;
    int nextNoteId = 1;
    int nextLinkId = 1;
};

void expectSameSnapshot (const FrequencySnapshot& got, const FrequencySnapshot& want)
{
    zibrotest::expectSameSnapshot (got, want, zibrotest::GroupOrder::any);
}

std::unique_ptr<FrequencySnapshot> wholeBuild (const Project& p, uint64_t generation)
{
    return buildFrequencySnapshot (
        buildProjectedHarmonicGraph (buildTimelineNotesWithClips (p.freeNotes, p.tracks), p.links), generation);
}

class RandomProject
{
public:
    // repeatIds: some free notes share an id, as imported projects can have.
    RandomProject (uint32_t seed, bool repeatIds) : rng (seed), repeats (repeatIds)
    {
        for (int i = 0; i < 40; ++i)
            addFreeNote();
        for (int t = 0; t < 3; ++t)
        {
            Track track (t);
            for (int c = 0; c < 3; ++c)
                track.clips.push_back (makeClip (t * 10 + c, t));
            p.tracks.push_back (std::move (track));
        }
        // One clip is a copy of another: its notes stand for the first one's.
        for (size_t n = 0; n < p.tracks[2].clips[2].notes.size(); ++n)
            p.tracks[2].clips[2].notes.edit()[n].sourceNoteId = p.tracks[0].clips[0].notes.edit()[n].id;
        // Chains (free notes, and clip notes to free notes), where a changed
        // link moves notes it does not name, then links of every kind.
        for (size_t i = 0; i + 1 < 30; ++i)
            addLink (p.freeNotes[i + 1].id, p.freeNotes[i].id);
        for (auto& track : p.tracks)
            for (auto& clip : track.clips)
                addLink (clip.notes[0].id, p.freeNotes[static_cast<size_t> (pick (30))].id);
        for (int i = 0; i < 40; ++i)
            addLink (someEnd(), someEnd());
    }

    Project p;

    // Copies of every clip under new clip and note ids (sources kept) until
    // the timeline holds `notes` notes, so the full build runs in chunks.
    void copyClipsUntil (size_t notes)
    {
        const auto original = p.tracks;
        const auto perCopy = buildTimelineNotesWithClips ({}, original).size();
        for (size_t copy = 1; copy * perCopy < notes; ++copy)
            for (size_t t = 0; t < original.size(); ++t)
                for (auto clip : original[t].clips)
                {
                    clip.id += 1000 * static_cast<int> (copy);
                    for (auto& note : clip.notes.edit())
                        note.id = p.nextNoteId++;
                    p.tracks[t].clips.push_back (std::move (clip));
                }
    }

    enum class Edit
    {
        links,   // only links
        inPlace, // notes' fields, leaving every note where it was
        moves,   // starts, lengths, clip places: the same timeline notes elsewhere
        freeNotes, // free notes added or deleted
        clips,     // clips added or removed, loop settings
        clipNotes, // clip notes added or deleted
        other
    };

    Edit edit()
    {
        constexpr auto links = Edit::links;
        switch (pick (19))
        {
            case 0: addLink (someEnd(), someEnd()); return links;
            case 1:
                if (! p.links.empty())
                    p.links.erase (p.links.begin() + pick (static_cast<int> (p.links.size())));
                return links;
            case 2:
            case 3:
                if (! p.links.empty())
                {
                    auto& link = p.links[static_cast<size_t> (pick (static_cast<int> (p.links.size())))];
                    link.slaveHarmonic = pick (10) == 0 ? 0 : 1 + pick (7);
                    link.masterHarmonic = 1 + pick (6);
                    link.octaveTranspose = pick (3) - 1;
                    if (pick (6) == 0)
                        link.masterNoteId = someEnd(); // the same link now joins another note
                }
                return links;
            case 4:
            {
                auto& note = p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))];
                note.startBeat = start();
                note.centsOffset = static_cast<float> (pick (41) - 20);
                return Edit::moves;
            }
            case 5:
                addFreeNote();
                return Edit::freeNotes;
            case 6:
            {
                auto& clip = someClip();
                auto& note = clip.notes.edit()[static_cast<size_t> (pick (static_cast<int> (clip.notes.size())))];
                note.midiNote = 40 + pick (40);
                if (pick (4) == 0)
                    note.samplePath = "x.wav";
                return Edit::inPlace;
            }
            case 7:
            {
                auto& clip = someClip();
                clip.loopCount = 1 + pick (4);
                clip.loopEventMode = pick (2) == 0 ? Clip::LoopEventMode::StartsOnly : Clip::LoopEventMode::WindowOverlap;
                return Edit::clips;
            }
            case 8:
            {
                // Free notes changed where they stand: pitch, cents, root,
                // velocity, a bend, a sample, length; sometimes two at once.
                for (int n = 1 + pick (2); n-- > 0;)
                {
                    auto& note = p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))];
                    switch (pick (6))
                    {
                        case 0: note.midiNote = 40 + pick (40); break;
                        case 1: note.centsOffset = static_cast<float> (pick (41) - 20); break;
                        case 2: note.isRoot = ! note.isRoot; break;
                        case 3: note.velocity = 1 + pick (127), note.lengthBeats = 0.25f * static_cast<float> (1 + pick (8)); break;
                        case 4:
                            if (note.pitchBendPoints.empty())
                                note.pitchBendPoints.push_back ({});
                            else
                                note.pitchBendPoints.clear();
                            break;
                        default: note.samplePath = note.samplePath.isEmpty() ? "y.wav" : ""; break;
                    }
                }
                return Edit::inPlace;
            }
            case 9:
            {
                // Clip notes changed where they stand, with a link edit at times.
                auto& clip = someClip();
                auto& note = clip.notes.edit()[static_cast<size_t> (pick (static_cast<int> (clip.notes.size())))];
                switch (pick (4))
                {
                    case 0: note.centsOffset = static_cast<float> (pick (41) - 20); break;
                    case 1: note.velocity = 1 + pick (127); break;
                    case 2: note.lyrics = note.lyrics.isEmpty() ? "la" : ""; break;
                    default:
                        if (note.pitchBendPoints.empty())
                            note.pitchBendPoints.push_back ({});
                        else
                            note.pitchBendPoints.clear();
                        break;
                }
                if (pick (4) == 0)
                    addLink (someEnd(), someEnd());
                return Edit::inPlace;
            }
            case 11:
            case 12:
            {
                // A clip note moved or made longer or shorter, at times with
                // its pitch; sometimes near another note's start.
                auto& clip = someClip();
                auto& note = clip.notes.edit()[static_cast<size_t> (pick (static_cast<int> (clip.notes.size())))];
                if (pick (3) == 0)
                    note.lengthBeats = 0.5f + static_cast<float> (pick (4)) * 0.5f;
                else
                    note.startBeat = static_cast<float> (pick (8)) * 0.25f + (pick (5) == 0 ? 0.00005f : 0.0f);
                if (pick (3) == 0)
                    note.midiNote = 40 + pick (40);
                return Edit::moves;
            }
            case 13:
            {
                // A clip moved along its track, or its loop region shifted.
                auto& clip = someClip();
                if (pick (3) == 0)
                    clip.loopStartBeat = static_cast<float> (pick (3)) * 0.25f;
                else
                    clip.startBeat = static_cast<float> (pick (8) * 4) + (pick (5) == 0 ? 0.00005f : 0.0f);
                return Edit::moves;
            }
            case 14:
                // A clip put back as it was some edits ago, as undo does: a
                // copy carrying the revision of its notes then.
                if (! savedClip)
                    savedClip = someClip();
                else
                {
                    for (auto& track : p.tracks)
                        for (auto& clip : track.clips)
                            if (clip.id == savedClip->id)
                                clip = *savedClip;
                    savedClip.reset();
                }
                return Edit::other;
            case 15:
                // A free note deleted (its links left dangling, as a link store may hold them).
                if (p.freeNotes.size() > 30)
                {
                    const auto gone = p.freeNotes.begin() + 30 + pick (static_cast<int> (p.freeNotes.size()) - 30);
                    freedIds.push_back (gone->id);
                    p.freeNotes.erase (gone);
                }
                return Edit::freeNotes;
            case 16:
            {
                // A clip added to a track or removed from it, or its loop count changed.
                auto& track = p.tracks[static_cast<size_t> (pick (static_cast<int> (p.tracks.size())))];
                if (pick (3) == 0)
                    someClip().loopCount = 1 + pick (5);
                else if (track.clips.size() > 3 || (track.clips.size() > 1 && pick (2) == 0))
                    track.clips.erase (track.clips.begin() + pick (static_cast<int> (track.clips.size())));
                else
                    track.clips.push_back (makeClip (nextClipId++, track.id));
                return Edit::clips;
            }
            case 17:
            {
                // A clip note added anywhere in its clip, or deleted.
                auto& clip = someClip();
                if (clip.notes.size() > 6 && pick (2) == 0)
                    clip.notes.edit().erase (clip.notes.begin() + 6 + pick (static_cast<int> (clip.notes.size()) - 6));
                else
                {
                    ClipNote note;
                    note.id = p.nextNoteId++;
                    note.startBeat = static_cast<float> (pick (8)) * 0.25f;
                    note.midiNote = 50 + pick (20);
                    // At times a copy of another clip's note: it joins that note's group.
                    if (pick (4) == 0)
                        note.sourceNoteId = someClip().notes[static_cast<size_t> (pick (6))].id;
                    clip.notes.edit().insert (clip.notes.begin() + pick (static_cast<int> (clip.notes.size()) + 1), note);
                }
                return Edit::clipNotes;
            }
            case 18:
                // Links built one on another: each new one names an end of the last.
                if (! p.links.empty())
                {
                    const auto last = p.links.back();
                    if (pick (2) == 0)
                        addLink (someEnd(), last.slaveNoteId);
                    else
                        addLink (last.masterNoteId, someEnd());
                }
                return links;
            default:
            {
                auto& clip = someClip();
                clip.notes.edit()[static_cast<size_t> (pick (static_cast<int> (clip.notes.size())))].isRoot = pick (2) == 0;
                return Edit::inPlace;
            }
        }
    }

private:
    std::mt19937 rng;
    bool repeats;
    int nextClipId = 100;
    std::vector<int32_t> freedIds; // of free notes deleted
    std::optional<Clip> savedClip;

    int pick (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); }
    // Starts on a coarse grid, some within the timeline's tolerance of each other.
    float start() { return static_cast<float> (pick (64)) * 0.25f + (pick (5) == 0 ? 0.00005f : 0.0f); }

public:
    // Edits of their own for tests that pick theirs.
    void addFreeNote()
    {
        Note note;
        // At times a deleted note comes back with its id (an undo), mostly
        // below the largest, so no graph id moves.
        if (! freedIds.empty() && pick (2) == 0)
        {
            note.id = freedIds.back();
            freedIds.pop_back();
        }
        else
            note.id = repeats && pick (12) == 0 && ! p.freeNotes.empty() ? p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))].id
                                                               : p.nextNoteId++;
        note.midiNote = 48 + pick (24);
        note.startBeat = start();
        // At times just off a run of starts within the tolerance, so the run
        // splits or joins another and notes there change order.
        if (pick (3) == 0)
            note.startBeat += pick (2) == 0 ? -0.00007f : 0.00008f;
        note.isRoot = pick (6) == 0;
        p.freeNotes.push_back (note);
    }

    Clip makeClip (int id, int trackId)
    {
        Clip clip;
        clip.id = id;
        clip.trackId = trackId;
        clip.startBeat = static_cast<float> (pick (8) * 4);
        clip.lengthBeats = 8;
        clip.loopCount = 1 + pick (4);
        clip.loopLengthBeats = 2;
        for (int n = 0; n < 6; ++n)
        {
            ClipNote note;
            note.id = p.nextNoteId++;
            note.startBeat = static_cast<float> (pick (8)) * 0.25f;
            note.lengthBeats = 0.5f + static_cast<float> (pick (4)) * 0.5f;
            note.midiNote = 50 + pick (20);
            clip.notes.edit().push_back (note);
        }
        return clip;
    }

    Clip& someClip()
    {
        auto& track = p.tracks[static_cast<size_t> (pick (static_cast<int> (p.tracks.size())))];
        return track.clips[static_cast<size_t> (pick (static_cast<int> (track.clips.size())))];
    }

    // Ends among free notes, clip notes, repeat-pass ids and ids of no note.
    int32_t someEnd()
    {
        switch (pick (6))
        {
            case 0:
            case 1: return p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))].id;
            case 2:
            case 3: return someClip().notes[static_cast<size_t> (pick (6))].id;
            case 4:
            {
                const auto& clip = someClip();
                return projectedClipNoteId (clip.id, clip.notes[static_cast<size_t> (pick (6))].id, 1 + pick (2));
            }
            default: return 5000 + pick (3);
        }
    }

    void addLink (int32_t slave, int32_t master)
    {
        HarmonicLink link;
        link.id = p.nextLinkId++;
        link.slaveNoteId = slave;
        link.masterNoteId = master;
        link.slaveHarmonic = pick (10) == 0 ? 0 : 1 + pick (7);
        link.masterHarmonic = 1 + pick (7);
        link.octaveTranspose = pick (3) - 1;
        p.links.push_back (link);
    }
};
} // namespace

TEST (RenderSnapshotBuilder, MatchesAWholeBuildAfterRandomEdits)
{
    int reused = 0, linkEdits = 0;
    int reusedInPlace = 0, inPlaceEdits = 0;
    int reusedMoves = 0, moveEdits = 0;
    int reusedFree = 0, freeEdits = 0;
    int reusedClips = 0, clipEdits = 0;
    int reusedClipNotes = 0, clipNoteEdits = 0;
    for (const uint32_t seed : { 1u, 2u, 3u })
    {
        RandomProject project (seed, seed == 3);
        RenderSnapshotBuilder builder;
        for (int step = 0; step < 1000; ++step)
        {
            const auto kind = step > 0 ? project.edit() : RandomProject::Edit::other;
            builder.take (project.p.freeNotes, project.p.tracks, project.p.links);
            const auto got = builder.build (static_cast<uint64_t> (step + 1));
            ASSERT_NE (got, nullptr);
            const auto want = wholeBuild (project.p, static_cast<uint64_t> (step + 1));
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *want));
            EXPECT_EQ (got->generation, want->generation);
            if (kind == RandomProject::Edit::links)
            {
                ++linkEdits;
                reused += builder.lastBuildReused() ? 1 : 0;
            }
            else if (kind == RandomProject::Edit::inPlace)
            {
                ++inPlaceEdits;
                reusedInPlace += builder.lastBuildReused() ? 1 : 0;
            }
            else if (kind == RandomProject::Edit::moves)
            {
                ++moveEdits;
                reusedMoves += builder.lastBuildReused() ? 1 : 0;
            }
            else if (kind == RandomProject::Edit::freeNotes)
            {
                ++freeEdits;
                reusedFree += builder.lastBuildReused() ? 1 : 0;
            }
            else if (kind == RandomProject::Edit::clips)
            {
                ++clipEdits;
                reusedClips += builder.lastBuildReused() ? 1 : 0;
            }
            else if (kind == RandomProject::Edit::clipNotes)
            {
                ++clipNoteEdits;
                reusedClipNotes += builder.lastBuildReused() ? 1 : 0;
            }
        }
    }
    // Link edits keep the projected notes unless a link names an id above
    // every note's; in-place note edits keep the graph unless ids repeat.
    EXPECT_GT (reused, linkEdits / 2);
    EXPECT_GT (reusedInPlace, inPlaceEdits / 2);
    // Moves keep the graph unless a loop pass gains or loses a note, or ids repeat.
    EXPECT_GT (reusedMoves, moveEdits / 2);
    // Free notes added or deleted keep the graph unless ids repeat.
    EXPECT_GT (reusedFree, freeEdits / 2);
    // Clips added or removed, loop changes and clip notes added or deleted
    // keep the graph unless ids repeat.
    EXPECT_GT (reusedClips, clipEdits / 2);
    EXPECT_GT (reusedClipNotes, clipNoteEdits / 2);
}

// Edits that rename clip notes by rank, on a project of a few thousand
// notes (several chunks of frequencies and pages of groups, so what stays
// shared below a rename and what is written above it both show): clip notes
// drawn and erased anywhere, loop counts changed, clips added and removed,
// free notes with the next id added and the newest deleted again (every clip
// note's graph id moves by one), with link edits between; each build the
// same as a whole build.
TEST (RenderSnapshotBuilder, RenamesByRankMatchAWholeBuild)
{
    for (const uint32_t seed : { 21u, 22u })
    {
        RandomProject project (seed, false);
        project.copyClipsUntil (3000);
        std::mt19937 rng (seed);
        const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
        std::vector<int32_t> newest; // free notes added with the next id, newest last
        RenderSnapshotBuilder builder;
        int renames = 0, reused = 0;
        for (int step = 0; step < 600; ++step)
        {
            auto& p = project.p;
            bool rename = true;
            switch (step == 0 ? -1 : pick (9))
            {
                case -1: rename = false; break;
                case 0:
                case 1:
                {
                    auto& clip = project.someClip();
                    ClipNote note;
                    // With the second seed, at times an id far above the rest
                    // (every graph id moves, and one source lies far from the
                    // others; free notes added then no longer take the next id).
                    note.id = seed == 22 && pick (8) == 0 ? 1'000'000 + step : p.nextNoteId++;
                    note.startBeat = static_cast<float> (pick (8)) * 0.25f;
                    note.midiNote = 50 + pick (20);
                    clip.notes.edit().insert (clip.notes.begin() + pick (static_cast<int> (clip.notes.size()) + 1), note);
                    break;
                }
                case 2:
                {
                    auto& clip = project.someClip();
                    if (clip.notes.size() > 6)
                        clip.notes.edit().erase (clip.notes.begin() + 6 + pick (static_cast<int> (clip.notes.size()) - 6));
                    break;
                }
                case 3: project.someClip().loopCount = 1 + pick (5); break;
                case 4:
                {
                    auto& track = p.tracks[static_cast<size_t> (pick (static_cast<int> (p.tracks.size())))];
                    if (track.clips.size() > 4 && pick (2) == 0)
                        track.clips.erase (track.clips.begin() + pick (static_cast<int> (track.clips.size())));
                    else
                        track.clips.push_back (project.makeClip (5000 + step, track.id));
                    break;
                }
                case 5:
                case 6:
                {
                    Note note;
                    note.id = p.nextNoteId++;
                    note.midiNote = 48 + pick (24);
                    note.startBeat = static_cast<float> (pick (64)) * 0.25f;
                    p.freeNotes.push_back (note);
                    newest.push_back (note.id);
                    break;
                }
                case 7:
                    // The newest free note deleted: the next id is free again.
                    if (! newest.empty())
                    {
                        const auto id = newest.back();
                        newest.pop_back();
                        std::erase_if (p.freeNotes, [id] (const Note& n) { return n.id == id; });
                        if (id + 1 == p.nextNoteId)
                            --p.nextNoteId;
                    }
                    break;
                default:
                    rename = false;
                    project.addLink (project.someEnd(), project.someEnd());
                    break;
            }
            builder.take (p.freeNotes, p.tracks, p.links);
            const auto got = builder.build (static_cast<uint64_t> (step + 1));
            ASSERT_NE (got, nullptr);
            const auto want = wholeBuild (p, static_cast<uint64_t> (step + 1));
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *want));
            if (rename)
            {
                ++renames;
                reused += builder.lastBuildReused() ? 1 : 0;
            }
        }
        // The renames build on what the last build kept.
        EXPECT_GT (reused, renames * 3 / 4);
    }
}

// Clip changes on a project of a few thousand notes, as the clip path takes
// them: clip notes drawn at any rank (some copies of other clips' notes, some
// with ids far above the rest) and erased, loop counts changed, loop regions
// shifted, clips added and removed, with links to and from clip notes and
// their passes; between them edits that leave the kept graph nodes patched
// or renamed (free notes with the next id, clips moved), so the next clip
// change starts from those. Each build the same as a whole build.
TEST (RenderSnapshotBuilder, ClipChangesMatchAWholeBuild)
{
    for (const uint32_t seed : { 31u, 32u })
    {
        RandomProject project (seed, false);
        project.copyClipsUntil (3000);
        std::mt19937 rng (seed);
        const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
        RenderSnapshotBuilder builder;
        int clipEdits = 0, reused = 0;
        for (int step = 0; step < 700; ++step)
        {
            auto& p = project.p;
            bool clipEdit = true;
            switch (step == 0 ? -1 : pick (12))
            {
                case -1: clipEdit = false; break;
                case 0:
                case 1:
                {
                    auto& clip = project.someClip();
                    ClipNote note;
                    note.id = pick (10) == 0 ? 2'000'000 + step : p.nextNoteId++;
                    note.startBeat = static_cast<float> (pick (8)) * 0.25f + (pick (6) == 0 ? 0.00005f : 0.0f);
                    note.lengthBeats = 0.25f * static_cast<float> (1 + pick (4));
                    note.midiNote = 50 + pick (20);
                    if (pick (5) == 0)
                        note.sourceNoteId = project.someClip().notes[static_cast<size_t> (pick (6))].id;
                    if (pick (8) == 0)
                        note.lyrics = "la"; // a whole note renamed along
                    clip.notes.edit().insert (clip.notes.begin() + pick (static_cast<int> (clip.notes.size()) + 1), note);
                    if (pick (3) == 0)
                        project.addLink (note.id, project.someEnd());
                    break;
                }
                case 2:
                case 3:
                {
                    auto& clip = project.someClip();
                    if (clip.notes.size() > 6)
                        clip.notes.edit().erase (clip.notes.begin() + 6 + pick (static_cast<int> (clip.notes.size()) - 6));
                    break;
                }
                case 4: project.someClip().loopCount = 1 + pick (6); break;
                case 5: project.someClip().loopStartBeat = static_cast<float> (pick (4)) * 0.25f; break;
                case 6:
                {
                    auto& track = p.tracks[static_cast<size_t> (pick (static_cast<int> (p.tracks.size())))];
                    if (track.clips.size() > 4 && pick (2) == 0)
                        track.clips.erase (track.clips.begin() + pick (static_cast<int> (track.clips.size())));
                    else
                        track.clips.push_back (project.makeClip (7000 + step, track.id));
                    break;
                }
                case 7:
                {
                    // A link from a clip note or one of its passes to another.
                    const auto& clip = project.someClip();
                    const auto& note = clip.notes[static_cast<size_t> (pick (static_cast<int> (clip.notes.size())))];
                    const auto end = pick (2) == 0 ? note.id : projectedClipNoteId (clip.id, note.id, 1 + pick (2));
                    if (pick (2) == 0)
                        project.addLink (end, project.someEnd());
                    else
                        project.addLink (project.someEnd(), end);
                    clipEdit = false;
                    break;
                }
                case 8:
                    if (! p.links.empty())
                        p.links.erase (p.links.begin() + pick (static_cast<int> (p.links.size())));
                    clipEdit = false;
                    break;
                case 9:
                {
                    // A free note with the next id: every clip note's graph id moves.
                    Note note;
                    note.id = p.nextNoteId++;
                    note.midiNote = 48 + pick (24);
                    note.startBeat = static_cast<float> (pick (64)) * 0.25f;
                    p.freeNotes.push_back (note);
                    clipEdit = false;
                    break;
                }
                case 10:
                    // A clip moved along its track: graph ids renamed on the same nodes.
                    project.someClip().startBeat = static_cast<float> (pick (8) * 4);
                    clipEdit = false;
                    break;
                default:
                {
                    // Two clips changed at once.
                    project.someClip().loopCount = 1 + pick (4);
                    auto& clip = project.someClip();
                    if (clip.notes.size() > 6)
                        clip.notes.edit().erase (clip.notes.begin() + pick (static_cast<int> (clip.notes.size())));
                    break;
                }
            }
            builder.take (p.freeNotes, p.tracks, p.links);
            const auto got = builder.build (static_cast<uint64_t> (step + 1));
            ASSERT_NE (got, nullptr);
            const auto want = wholeBuild (p, static_cast<uint64_t> (step + 1));
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *want));
            if (clipEdit)
            {
                ++clipEdits;
                reused += builder.lastBuildReused() ? 1 : 0;
            }
        }
        // The clip changes build on what the last build kept.
        EXPECT_GT (reused, clipEdits * 3 / 4);
    }
}

// The clips a clip change took over, edited again: their notes rewritten as
// they were (a new revision, the same notes), fields the projection does not
// read, clip notes changed in place or moved, clip notes drawn and erased in
// the same clip or the one beside it, an earlier copy put back as undo does,
// free notes drawn between. The kept copies of those clips are what every
// later compare reads. Each build the same as a whole build; the edits that
// change nothing keep the projected notes.
TEST (RenderSnapshotBuilder, ClipsTakenOverByAClipChangeCompareAsTheyAre)
{
    for (const uint32_t seed : { 51u, 52u })
    {
        RandomProject project (seed, false);
        project.copyClipsUntil (3000);
        auto& p = project.p;
        std::mt19937 rng (seed);
        const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
        // Two neighbouring clips of one track take most edits.
        auto& track = p.tracks[1];
        const auto clipAt = [&] { return &track.clips[static_cast<size_t> (2 + pick (2))]; };
        std::optional<Clip> saved;
        RenderSnapshotBuilder builder;
        builder.take (p.freeNotes, p.tracks, p.links);
        auto last = builder.build (1);
        int clipChanges = 0, reused = 0;
        for (int step = 0; step < 400; ++step)
        {
            auto& clip = *clipAt();
            auto& notes = clip.notes;
            bool nothing = false; // the timeline stays as it is
            bool clipChange = false;
            switch (pick (11))
            {
                case 0:
                case 1:
                {
                    ClipNote note;
                    note.id = p.nextNoteId++;
                    note.startBeat = static_cast<float> (pick (8)) * 0.25f;
                    note.midiNote = 50 + pick (20);
                    if (pick (4) == 0)
                        note.lyrics = "la";
                    notes.edit().insert (notes.begin() + pick (static_cast<int> (notes.size()) + 1), note);
                    clipChange = true;
                    break;
                }
                case 2:
                    if (notes.size() > 6)
                        notes.edit().erase (notes.begin() + pick (static_cast<int> (notes.size())));
                    clipChange = true;
                    break;
                case 3:
                    clip.loopCount = 1 + pick (4);
                    clipChange = true;
                    break;
                case 4: (void) notes.edit(); nothing = true; break; // a new revision of the same notes
                case 5:
                    clip.name = clip.name == "a" ? "b" : "a"; // not read by the projection
                    nothing = true;
                    break;
                case 6:
                {
                    auto& note = notes.edit()[static_cast<size_t> (pick (static_cast<int> (notes.size())))];
                    if (pick (2) == 0)
                        note.velocity = 1 + pick (127);
                    else
                        note.lyrics = note.lyrics.isEmpty() ? "lo" : "";
                    break;
                }
                case 7:
                    notes.edit()[static_cast<size_t> (pick (static_cast<int> (notes.size())))].startBeat
                        = static_cast<float> (pick (8)) * 0.25f;
                    break;
                case 8:
                    // A copy of the clip as it was put back, with its notes' revision then.
                    if (! saved)
                        saved = clip;
                    else
                    {
                        for (auto& c : track.clips)
                            if (c.id == saved->id)
                                c = *saved;
                        saved.reset();
                    }
                    break;
                case 9:
                {
                    Note note;
                    note.id = p.nextNoteId++;
                    note.midiNote = 48 + pick (24);
                    note.startBeat = static_cast<float> (pick (64)) * 0.25f;
                    p.freeNotes.push_back (note);
                    break;
                }
                default:
                    // Both clips at once.
                    track.clips[2].loopCount = 1 + pick (4);
                    if (track.clips[3].notes.size() > 6)
                        track.clips[3].notes.edit().pop_back();
                    clipChange = true;
                    break;
            }
            builder.take (p.freeNotes, p.tracks, p.links);
            auto got = builder.build (static_cast<uint64_t> (step + 2));
            ASSERT_NE (got, nullptr);
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (p, static_cast<uint64_t> (step + 2))));
            // What the edit keeps for the next one is what a whole build keeps.
            RenderSnapshotBuilder whole;
            whole.take (p.freeNotes, p.tracks, p.links);
            ASSERT_NE (whole.build (1), nullptr);
            ASSERT_TRUE (builder.keptTablesMatch (whole));
            if (nothing)
            {
                EXPECT_TRUE (builder.lastBuildReused());
                EXPECT_EQ (got->projected.get(), last->projected.get());
            }
            if (clipChange)
            {
                ++clipChanges;
                reused += builder.lastBuildReused() ? 1 : 0;
            }
            last = std::move (got);
        }
        EXPECT_GT (reused, clipChanges * 3 / 4);
    }
}

// Clip notes drawn with the next id (the largest timeline id, every later
// clip note's graph id moves) and erased again, mostly the largest first,
// among loop count changes: the largest id left after a departure held it
// is told by the kept list of the largest ones.
TEST (RenderSnapshotBuilder, ClipNotesAtTheLargestIdMatchAWholeBuild)
{
    for (const uint32_t seed : { 61u, 62u })
    {
        RandomProject project (seed, false);
        project.copyClipsUntil (3000);
        auto& p = project.p;
        std::mt19937 rng (seed);
        const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
        const auto someClip = [&]() -> Clip& {
            auto& track = p.tracks[static_cast<size_t> (pick (static_cast<int> (p.tracks.size())))];
            return track.clips[static_cast<size_t> (pick (static_cast<int> (track.clips.size())))];
        };
        // Above every id a link names, so the largest note id sets the first graph id.
        p.nextNoteId = std::max (p.nextNoteId, 10000);
        std::vector<std::pair<int, int>> drawn; // (clip id, note id), oldest first
        const auto erase = [&] (size_t which) {
            const auto [clipId, noteId] = drawn[which];
            drawn.erase (drawn.begin() + static_cast<std::ptrdiff_t> (which));
            for (auto& track : p.tracks)
                for (auto& clip : track.clips)
                    if (clip.id == clipId)
                    {
                        auto& notes = clip.notes.edit();
                        notes.erase (std::find_if (notes.begin(), notes.end(), [id = noteId] (const ClipNote& n) { return n.id == id; }));
                    }
        };
        RenderSnapshotBuilder builder;
        builder.take (p.freeNotes, p.tracks, p.links);
        ASSERT_NE (builder.build (1), nullptr);
        int reused = 0;
        for (int step = 0; step < 200; ++step)
        {
            const auto kind = pick (8);
            if (kind < 3 || drawn.empty())
            {
                auto& clip = someClip();
                ClipNote note;
                note.id = p.nextNoteId++;
                note.startBeat = static_cast<float> (pick (16)) * 0.25f;
                note.midiNote = 50 + pick (20);
                clip.notes.edit().insert (clip.notes.begin() + pick (static_cast<int> (clip.notes.size()) + 1), note);
                drawn.emplace_back (clip.id, note.id);
            }
            else if (kind < 6)
                erase (drawn.size() - 1); // the largest id
            else if (kind == 6)
                erase (static_cast<size_t> (pick (static_cast<int> (drawn.size()))));
            else
                someClip().loopCount = 1 + pick (4);
            builder.take (p.freeNotes, p.tracks, p.links);
            auto got = builder.build (static_cast<uint64_t> (step + 2));
            ASSERT_NE (got, nullptr);
            reused += builder.lastBuildReused() ? 1 : 0;
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (p, static_cast<uint64_t> (step + 2))));
            RenderSnapshotBuilder whole;
            whole.take (p.freeNotes, p.tracks, p.links);
            ASSERT_NE (whole.build (1), nullptr);
            ASSERT_TRUE (builder.keptTablesMatch (whole));
        }
        EXPECT_GT (reused, 150);
    }
}

// The same on projects large enough that the full build's stages and its
// bookkeeping run on several threads at once.
TEST (RenderSnapshotBuilderConcurrency, LargeProjectsMatchAWholeBuildAfterEdits)
{
    for (const uint32_t seed : { 4u, 5u })
    {
        RandomProject project (seed, seed == 5);
        project.copyClipsUntil (20000);
        RenderSnapshotBuilder builder;
        int reused = 0, reusedClips = 0;
        for (int step = 0; step < 20; ++step)
        {
            const auto kind = step > 0 ? project.edit() : RandomProject::Edit::other;
            builder.take (project.p.freeNotes, project.p.tracks, project.p.links);
            const auto got = builder.build (static_cast<uint64_t> (step + 1));
            ASSERT_NE (got, nullptr);
            ASSERT_GE (got->notes.size(), 16384u);
            reused += builder.lastBuildReused() ? 1 : 0;
            if (kind == RandomProject::Edit::clips || kind == RandomProject::Edit::clipNotes)
                reusedClips += builder.lastBuildReused() ? 1 : 0;
            const auto want = wholeBuild (project.p, static_cast<uint64_t> (step + 1));
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *want));
        }
        // What the full build kept is what the later edits build on.
        EXPECT_GT (reused, 2);
        // Without repeated ids, clip edits build on it too (side by side there).
        if (seed == 4)
        {
            EXPECT_GT (reusedClips, 0);
        }
    }
}

// Clip changes one after another on a project large enough that the clip
// path's tasks run side by side: each builds on the per-note tables, places
// and instances the last one brought along, and so do the clip moves, clip
// note edits in place (both on the clip changed last) and free notes added
// between them.
TEST (RenderSnapshotBuilderConcurrency, ClipChangesInARowMatchAWholeBuild)
{
    RandomProject project (41, false);
    project.copyClipsUntil (20000);
    std::mt19937 rng (41);
    const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
    RenderSnapshotBuilder builder;
    int clipEdits = 0, reused = 0;
    int lastChanged = -1; // the id of the clip changed last
    for (int step = 0; step < 80; ++step)
    {
        auto& p = project.p;
        // Runs of clip changes, now and then another edit between them.
        const int kind = step == 0 ? -1 : (step % 3 == 2 ? 6 + pick (3) : pick (6));
        Clip* changed = nullptr;
        for (auto& track : p.tracks)
            for (auto& c : track.clips)
                if (c.id == lastChanged && kind >= 6)
                    changed = &c;
        auto& clip = changed != nullptr ? *changed : project.someClip();
        if (kind >= 0 && kind < 6 && kind != 4)
            lastChanged = clip.id;
        switch (kind)
        {
            case -1: break;
            case 0:
            {
                ClipNote note;
                note.id = p.nextNoteId++;
                note.startBeat = static_cast<float> (pick (8)) * 0.25f;
                note.lengthBeats = 0.25f * static_cast<float> (1 + pick (4));
                note.midiNote = 50 + pick (20);
                clip.notes.edit().insert (clip.notes.begin() + pick (static_cast<int> (clip.notes.size()) + 1), note);
                if (pick (2) == 0)
                    project.addLink (note.id, project.someEnd());
                break;
            }
            case 1:
                if (clip.notes.size() > 6)
                    clip.notes.edit().erase (clip.notes.begin() + 6 + pick (static_cast<int> (clip.notes.size()) - 6));
                break;
            case 2: clip.loopCount = 1 + pick (6); break;
            case 3: clip.loopStartBeat = static_cast<float> (pick (4)) * 0.25f; break;
            case 4:
            {
                auto& track = p.tracks[static_cast<size_t> (pick (static_cast<int> (p.tracks.size())))];
                if (track.clips.size() > 4 && pick (2) == 0)
                    track.clips.erase (track.clips.begin() + pick (static_cast<int> (track.clips.size())));
                else
                    track.clips.push_back (project.makeClip (7000 + step, track.id));
                break;
            }
            case 5:
                // Two clips at once, far apart in the projection's order.
                clip.loopCount = 1 + pick (4);
                p.tracks.back().clips.back().loopCount = 1 + pick (4);
                break;
            case 6: clip.startBeat = static_cast<float> (pick (8) * 4); break; // moved: renamed on the same nodes
            case 7: clip.notes.edit()[static_cast<size_t> (pick (static_cast<int> (clip.notes.size())))].midiNote = 40 + pick (40); break;
            default:
            {
                Note note;
                note.id = p.nextNoteId++;
                note.midiNote = 48 + pick (24);
                note.startBeat = static_cast<float> (pick (64)) * 0.25f;
                p.freeNotes.push_back (note);
                break;
            }
        }
        builder.take (p.freeNotes, p.tracks, p.links);
        const auto got = builder.build (static_cast<uint64_t> (step + 1));
        ASSERT_NE (got, nullptr);
        ASSERT_GE (got->notes.size(), 16384u);
        const auto want = wholeBuild (p, static_cast<uint64_t> (step + 1));
        SCOPED_TRACE (testing::Message() << "step " << step << " edit " << kind);
        ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *want));
        RenderSnapshotBuilder whole;
        whole.take (p.freeNotes, p.tracks, p.links);
        ASSERT_NE (whole.build (1), nullptr);
        ASSERT_TRUE (builder.keptTablesMatch (whole));
        if (kind >= 0 && kind < 6)
        {
            ++clipEdits;
            reused += builder.lastBuildReused() ? 1 : 0;
        }
    }
    // The clip changes build on what the last build kept.
    EXPECT_GT (reused, clipEdits * 3 / 4);
}

// Loop settings of one clip at a time changed again and again: counts up and
// down (to one pass and back, and below one), no passes at all (no length)
// and back, the loop window moved and resized, on the first clip of the
// timeline, the last one and any other, with links on the changed clip's
// notes and on their passes. Every build is a whole build's, kept tables
// too, on a project whose clip path runs its tasks one after another and on
// one large enough to run them side by side.
TEST (RenderSnapshotBuilderConcurrency, LoopChangesInARowMatchAWholeBuild)
{
    for (const size_t size : { size_t { 3000 }, size_t { 20000 } })
    {
        RandomProject project (53, false);
        project.copyClipsUntil (size);
        auto& p = project.p;
        // The first clip starts the timeline, the last one ends it.
        p.tracks.front().clips.front().startBeat = 0.0f;
        p.tracks.back().clips.back().startBeat = 200.0f;
        std::mt19937 rng (53 + static_cast<uint32_t> (size));
        const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
        RenderSnapshotBuilder builder;
        int loopEdits = 0, reused = 0;
        const int steps = size > 10000 ? 60 : 300;
        for (int step = 0; step < steps; ++step)
        {
            const int where = pick (4);
            auto& clip = where == 0 ? p.tracks.front().clips.front() : where == 1 ? p.tracks.back().clips.back() : project.someClip();
            const int kind = step == 0 ? -1 : pick (8);
            switch (kind)
            {
                case -1: break;
                case 0: clip.loopCount = std::min (12, clip.loopCount + 1 + pick (4)); break;
                case 1: clip.loopCount = std::max (-1, clip.loopCount - 1 - pick (4)); break;
                case 2: clip.loopCount = clip.loopCount == 1 ? 8 : 1; break;
                case 3: clip.lengthBeats = clip.lengthBeats > 0.0f ? 0.0f : 8.0f; break;
                case 4: clip.loopStartBeat = static_cast<float> (pick (6)) * 0.25f; break;
                case 5: clip.loopLengthBeats = 0.5f * static_cast<float> (pick (7)); break;
                default:
                {
                    // A link on one of the clip's notes or passes, and its count changed too.
                    const auto& note = clip.notes[static_cast<size_t> (pick (static_cast<int> (clip.notes.size())))];
                    const auto end = pick (2) == 0 ? note.id : projectedClipNoteId (clip.id, note.id, 1 + pick (4));
                    if (pick (2) == 0)
                        project.addLink (end, project.someEnd());
                    else
                        project.addLink (project.someEnd(), end);
                    clip.loopCount = 1 + pick (8);
                    break;
                }
            }
            builder.take (p.freeNotes, p.tracks, p.links);
            const auto got = builder.build (static_cast<uint64_t> (step + 1));
            ASSERT_NE (got, nullptr);
            const auto want = wholeBuild (p, static_cast<uint64_t> (step + 1));
            SCOPED_TRACE (testing::Message() << "size " << size << " step " << step << " edit " << kind << " clip " << clip.id);
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *want));
            RenderSnapshotBuilder whole;
            whole.take (p.freeNotes, p.tracks, p.links);
            ASSERT_NE (whole.build (1), nullptr);
            ASSERT_TRUE (builder.keptTablesMatch (whole));
            if (kind >= 0)
            {
                ++loopEdits;
                reused += builder.lastBuildReused() ? 1 : 0;
            }
        }
        // The loop changes build on what the last build kept.
        EXPECT_GT (reused, loopEdits * 3 / 4) << "size " << size;
    }
}

// Clip changes in a row with link edits between them (ratios, links dropped
// and added, a chain of links in scrambled order that clip notes reach),
// clip moves and free notes drawn, on a project large enough that the clip
// path's tasks run side by side: each edit reads the link ends and
// neighbours the last one left, and every build equals a whole build.
TEST (RenderSnapshotBuilderConcurrency, ClipChangesBetweenLinkEditsMatchAWholeBuild)
{
    RandomProject project (43, false);
    project.copyClipsUntil (20000);
    auto& p = project.p;
    std::mt19937 rng (43);
    const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
    for (int i = 0; i < 40; ++i)
        project.addFreeNote();
    const auto chainFrom = p.links.size();
    for (size_t i = 40; i + 1 < 80; ++i)
    {
        project.addLink (p.freeNotes[i + 1].id, p.freeNotes[i].id);
        p.links.back().slaveHarmonic = 1 + pick (7);
    }
    std::shuffle (p.links.begin() + static_cast<std::ptrdiff_t> (chainFrom), p.links.end(), rng);
    const auto chainNote = [&] { return p.freeNotes[static_cast<size_t> (40 + pick (40))].id; };
    // Half the clips reach the chain through their second note.
    for (const auto& track : p.tracks)
        for (const auto& clip : track.clips)
            if (pick (2) == 0)
            {
                project.addLink (clip.notes[1].id, chainNote());
                p.links.back().slaveHarmonic = 1 + pick (7);
            }

    RenderSnapshotBuilder builder;
    int clipEdits = 0, reused = 0;
    for (int step = 0; step < 60; ++step)
    {
        const bool clipEdit = step % 2 == 1;
        const int kind = step == 0 ? -1 : pick (clipEdit ? 4 : 6);
        if (clipEdit)
        {
            auto& clip = project.someClip();
            switch (kind)
            {
                case 0:
                {
                    ClipNote note;
                    note.id = p.nextNoteId++;
                    note.startBeat = static_cast<float> (pick (8)) * 0.25f;
                    note.lengthBeats = 0.25f * static_cast<float> (1 + pick (4));
                    note.midiNote = 50 + pick (20);
                    clip.notes.edit().insert (clip.notes.begin() + pick (static_cast<int> (clip.notes.size()) + 1), note);
                    if (pick (2) == 0)
                        project.addLink (note.id, pick (2) == 0 ? chainNote() : project.someEnd());
                    break;
                }
                case 1:
                    if (clip.notes.size() > 6)
                        clip.notes.edit().erase (clip.notes.begin() + 6 + pick (static_cast<int> (clip.notes.size()) - 6));
                    else
                        clip.loopCount = 1 + pick (6);
                    break;
                case 2: clip.loopStartBeat = clip.loopStartBeat == 0.0f ? 0.25f : 0.0f; break; // the same count of notes
                default: clip.loopCount = 1 + pick (6); break;
            }
        }
        else
            switch (kind)
            {
                case -1: break;
                case 0:
                {
                    // A ratio edit: the same ends, another ratio (or none usable).
                    auto& link = p.links[static_cast<size_t> (pick (static_cast<int> (p.links.size())))];
                    link.slaveHarmonic = pick (8) == 0 ? 0 : 1 + pick (7);
                    link.masterHarmonic = 1 + pick (6);
                    link.octaveTranspose = pick (3) - 1;
                    break;
                }
                case 1: p.links.erase (p.links.begin() + pick (static_cast<int> (p.links.size()))); break;
                case 2: project.addLink (project.someEnd(), pick (2) == 0 ? chainNote() : project.someEnd()); break;
                case 3: project.someClip().startBeat = static_cast<float> (pick (8) * 4); break;
                case 4: project.addFreeNote(); break;
                default:
                    // Two ratio edits and a clip change in one take.
                    for (int n = 0; n < 2; ++n)
                        p.links[static_cast<size_t> (pick (static_cast<int> (p.links.size())))].masterHarmonic = 1 + pick (6);
                    project.someClip().loopCount = 1 + pick (6);
                    break;
            }
        builder.take (p.freeNotes, p.tracks, p.links);
        const auto got = builder.build (static_cast<uint64_t> (step + 1));
        ASSERT_NE (got, nullptr);
        ASSERT_GE (got->notes.size(), 16384u);
        const auto want = wholeBuild (p, static_cast<uint64_t> (step + 1));
        SCOPED_TRACE (testing::Message() << "step " << step << " edit " << kind << (clipEdit ? " (clip)" : ""));
        ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *want));
        if (clipEdit)
        {
            ++clipEdits;
            reused += builder.lastBuildReused() ? 1 : 0;
        }
    }
    // The clip changes build on what the last build kept.
    EXPECT_GT (reused, clipEdits * 3 / 4);
}

// Clip changes whose walk meets a cycle of links inside a clip whose ratios
// cannot all hold, and a clip whose every note hangs on one free note of a
// chain (one wide group the walk takes at once), with clip notes as masters
// of free notes too: each build against a whole build.
TEST (RenderSnapshotBuilderConcurrency, ClipChangesThroughCyclesAndWideGroupsMatchAWholeBuild)
{
    RandomProject project (47, false);
    project.copyClipsUntil (20000);
    auto& p = project.p;
    std::mt19937 rng (47);
    const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
    const auto clipAt = [&p] (size_t track, size_t clip) -> Clip& { return p.tracks[track].clips[clip]; };
    const auto link = [&] (int32_t slave, int32_t master) {
        project.addLink (slave, master);
        p.links.back().slaveHarmonic = 1 + pick (7);
    };
    // The cycle: each of the first notes slave of the one before, the first of the last.
    const auto cycle = [&] (const Clip& clip) {
        const auto n = std::min<size_t> (clip.notes.size(), 5);
        for (size_t i = 0; i + 1 < n; ++i)
            link (clip.notes[i + 1].id, clip.notes[i].id);
        link (clip.notes[0].id, clip.notes[n - 1].id);
    };
    cycle (clipAt (0, 4));
    cycle (clipAt (2, 7));
    const auto hub = p.freeNotes[5].id; // in the constructor's chain of free notes
    for (const auto& note : clipAt (1, 5).notes)
        link (note.id, hub);
    link (p.freeNotes[31].id, clipAt (1, 5).notes[2].id);
    link (p.freeNotes[32].id, clipAt (0, 4).notes[1].id);

    RenderSnapshotBuilder builder;
    int reused = 0;
    for (int step = 0; step < 40; ++step)
    {
        const int kind = step == 0 ? -1 : pick (7);
        auto& cycled = clipAt (pick (2) == 0 ? 0 : 2, pick (2) == 0 ? 4 : 7);
        auto& wide = clipAt (1, 5);
        switch (kind)
        {
            case -1: break;
            case 0:
            case 1:
            {
                // A note drawn into the cycle or onto the hub.
                auto& clip = kind == 0 ? cycled : wide;
                ClipNote note;
                note.id = p.nextNoteId++;
                note.startBeat = static_cast<float> (pick (8)) * 0.25f;
                note.lengthBeats = 0.25f * static_cast<float> (1 + pick (4));
                note.midiNote = 50 + pick (20);
                const auto at = clip.notes.begin() + pick (static_cast<int> (clip.notes.size()) + 1);
                clip.notes.edit().insert (at, note);
                if (kind == 0)
                {
                    link (note.id, clip.notes[0].id);
                    link (clip.notes[1].id, note.id);
                }
                else
                    link (note.id, hub);
                break;
            }
            case 2:
                // A note erased (at times one the cycle runs through).
                if (auto& clip = pick (2) == 0 ? cycled : wide; clip.notes.size() > 3)
                    clip.notes.edit().erase (clip.notes.begin() + 1 + pick (static_cast<int> (clip.notes.size()) - 1));
                break;
            case 3: (pick (2) == 0 ? cycled : wide).loopCount = 1 + pick (6); break;
            case 4: wide.loopStartBeat = wide.loopStartBeat == 0.0f ? 0.25f : 0.0f; break;
            case 5:
            {
                // A ratio of the newest links (the cycles and the hub's) changed, then a clip change.
                auto& edited = p.links[p.links.size() - 1 - static_cast<size_t> (pick (std::min (20, static_cast<int> (p.links.size()))))];
                edited.slaveHarmonic = 1 + pick (7);
                edited.masterHarmonic = 1 + pick (7);
                cycled.loopCount = 1 + pick (6);
                break;
            }
            default:
                cycled.startBeat = static_cast<float> (pick (8) * 4); // a clip moved
                break;
        }
        builder.take (p.freeNotes, p.tracks, p.links);
        const auto got = builder.build (static_cast<uint64_t> (step + 1));
        ASSERT_NE (got, nullptr);
        ASSERT_GE (got->notes.size(), 16384u);
        const auto want = wholeBuild (p, static_cast<uint64_t> (step + 1));
        SCOPED_TRACE (testing::Message() << "step " << step << " edit " << kind);
        ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *want));
        reused += step > 0 && builder.lastBuildReused() ? 1 : 0;
    }
    EXPECT_GT (reused, 30);
}

TEST (RenderSnapshotBuilder, LinkEditSharesTheProjectedNotes)
{
    RandomProject project (7, false);
    RenderSnapshotBuilder builder;
    builder.take (project.p.freeNotes, project.p.tracks, project.p.links);
    const auto first = builder.build (1);
    project.p.links.front().slaveHarmonic = 5;
    builder.take (project.p.freeNotes, project.p.tracks, project.p.links);
    const auto second = builder.build (2);
    ASSERT_TRUE (builder.lastBuildReused());
    EXPECT_EQ (first->projected.get(), second->projected.get());

    // A note changed in place or moved gets new records on the kept graph,
    // and so does a new free note; a note sharing another's id projects
    // again, and so does a new build after reset().
    project.p.tracks[1].clips[0].notes.edit()[2].velocity = 3;
    builder.take (project.p.freeNotes, project.p.tracks, project.p.links);
    const auto inPlace = builder.build (3);
    EXPECT_TRUE (builder.lastBuildReused());
    EXPECT_NE (inPlace->projected.get(), second->projected.get());
    project.p.freeNotes[3].startBeat += 0.5f;
    builder.take (project.p.freeNotes, project.p.tracks, project.p.links);
    const auto moved = builder.build (3);
    EXPECT_TRUE (builder.lastBuildReused());
    EXPECT_NE (moved->projected.get(), inPlace->projected.get());
    project.p.tracks[0].clips[1].startBeat += 4.0f; // a clip moved
    builder.take (project.p.freeNotes, project.p.tracks, project.p.links);
    EXPECT_NE (builder.build (3), nullptr);
    EXPECT_TRUE (builder.lastBuildReused());
    project.p.freeNotes.push_back (project.p.freeNotes.back());
    project.p.freeNotes.back().id = project.p.nextNoteId++;
    builder.take (project.p.freeNotes, project.p.tracks, project.p.links);
    const auto added = builder.build (3);
    EXPECT_TRUE (builder.lastBuildReused());
    ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*added, *wholeBuild (project.p, 3)));
    project.p.freeNotes.push_back (project.p.freeNotes.front()); // the same id twice
    builder.take (project.p.freeNotes, project.p.tracks, project.p.links);
    const auto third = builder.build (3);
    EXPECT_FALSE (builder.lastBuildReused());
    EXPECT_NE (third->projected.get(), moved->projected.get());
    builder.reset();
    builder.take (project.p.freeNotes, project.p.tracks, project.p.links);
    EXPECT_NE (builder.build (4)->projected.get(), third->projected.get());
    EXPECT_FALSE (builder.lastBuildReused());
    EXPECT_EQ (builder.build (5), nullptr); // nothing taken
}

// The linked notes' neighbours kept from one build to the next follow a link
// that comes to join other notes, or becomes usable, while the number of
// links stays: a later edit of a group's master solves the whole group again.
TEST (RenderSnapshotBuilder, KeptNeighboursFollowLinksThatJoinOtherNotes)
{
    RandomProject project (7, false);
    auto& p = project.p;
    const auto id = [&p] (size_t i) { return p.freeNotes[i].id; };
    const auto link = [&p] (int32_t slave, int32_t master, int32_t slaveHarmonic) {
        HarmonicLink l;
        l.id = p.nextLinkId++;
        l.slaveNoteId = slave;
        l.masterNoteId = master;
        l.slaveHarmonic = slaveHarmonic;
        l.masterHarmonic = 2;
        return l;
    };
    RenderSnapshotBuilder builder;
    uint64_t generation = 0;
    const auto buildAndCompare = [&] (const char* what) {
        builder.take (p.freeNotes, p.tracks, p.links);
        const auto got = builder.build (++generation);
        ASSERT_NE (got, nullptr);
        SCOPED_TRACE (what);
        ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (p, generation)));
    };
    // Each edited master also comes first in time in its group.
    const std::pair<size_t, float> starts[] { { 3, 0.001f }, { 2, 0.002f }, { 0, 0.003f }, { 1, 0.004f } };
    for (const auto& [at, start] : starts)
        p.freeNotes[at].startBeat = start;
    p.links = { link (id (0), id (1), 3), link (id (2), id (3), 0) };
    buildAndCompare ("first");
    p.links[1].masterHarmonic = 3; // the neighbours are made here and kept
    buildAndCompare ("ratio edit");
    p.links[0].masterNoteId = id (2); // now joins note 0 to note 2's group
    p.links[0].slaveHarmonic = 5;
    buildAndCompare ("link joins other notes");
    EXPECT_TRUE (builder.lastBuildReused());
    p.freeNotes[2].midiNote += 1; // the master: note 0 follows it
    buildAndCompare ("edit in the joined group");
    p.links[1].slaveHarmonic = 3; // becomes usable
    buildAndCompare ("link becomes usable");
    p.freeNotes[3].midiNote += 1; // now the master of notes 2 and 0
    buildAndCompare ("edit in the group the usable link makes");
    EXPECT_TRUE (builder.lastBuildReused());
}

// A new free note just before a run of starts within the tolerance splits
// the run, so two linked notes there change order: their group is solved
// again from its new first note. A deleted note joins the runs back.
TEST (RenderSnapshotBuilder, NewFreeNoteThatReordersLinkedNotes)
{
    Project p;
    const auto note = [] (int32_t id, float start, int32_t pitch) {
        Note n;
        n.id = id;
        n.startBeat = start;
        n.midiNote = pitch;
        return n;
    };
    p.freeNotes = { note (1, 1.00005f, 60), note (2, 1.0f, 67), note (4, 3.0f, 50), note (5, 2.0f, 64) };
    Track track (0);
    Clip clip;
    clip.id = 10;
    clip.trackId = 0;
    clip.lengthBeats = 8;
    clip.loopCount = 2;
    clip.loopLengthBeats = 4;
    for (int32_t n = 0; n < 3; ++n)
    {
        ClipNote c;
        c.id = 20 + n;
        c.startBeat = static_cast<float> (n);
        c.midiNote = 55 + n;
        clip.notes.edit().push_back (c);
    }
    track.clips.push_back (clip);
    p.tracks.push_back (std::move (track));
    HarmonicLink link;
    link.id = 1;
    link.slaveNoteId = 1;
    link.masterNoteId = 2;
    link.slaveHarmonic = 2;
    link.masterHarmonic = 3;
    p.links = { link };
    // A cycle that contradicts itself: the edges met first decide.
    link.id = 3;
    link.slaveNoteId = 5;
    link.masterNoteId = 2;
    link.slaveHarmonic = 5;
    link.masterHarmonic = 4;
    p.links.push_back (link);
    link.id = 4;
    link.slaveNoteId = 5;
    link.masterNoteId = 1;
    link.slaveHarmonic = 7;
    link.masterHarmonic = 4;
    p.links.push_back (link);
    link.id = 2;
    link.slaveNoteId = 21;
    link.masterNoteId = 4;
    p.links.push_back (link);

    RenderSnapshotBuilder builder;
    builder.take (p.freeNotes, p.tracks, p.links);
    ASSERT_NE (builder.build (1), nullptr);
    const auto expectWhole = [&] (uint64_t generation) {
        builder.take (p.freeNotes, p.tracks, p.links);
        const auto got = builder.build (generation);
        ASSERT_NE (got, nullptr);
        EXPECT_TRUE (builder.lastBuildReused());
        expectSameSnapshot (*got, *wholeBuild (p, generation));
    };
    p.freeNotes.push_back (note (30, 0.99993f, 62)); // the largest id: every clip note's graph id moves
    ASSERT_NO_FATAL_FAILURE (expectWhole (2));
    p.freeNotes.erase (p.freeNotes.begin() + 4);
    ASSERT_NO_FATAL_FAILURE (expectWhole (3));
    p.freeNotes.erase (p.freeNotes.begin() + 2); // a linked note: its link dangles
    ASSERT_NO_FATAL_FAILURE (expectWhole (4));
    p.freeNotes.insert (p.freeNotes.begin() + 1, note (4, 3.0f, 52)); // back, elsewhere in the list
    ASSERT_NO_FATAL_FAILURE (expectWhole (5));
}

// A linked free note erased and drawn again under its id in one edit (an
// undo step, a redraw): its link is the same, but its end now stands at the
// new note's place, so the new note and its partner solve linked.
TEST (RenderSnapshotBuilder, LinkedNoteErasedAndDrawnBackInOneEdit)
{
    const auto note = [] (int32_t id, float start, int32_t pitch) {
        Note n;
        n.id = id;
        n.startBeat = start;
        n.midiNote = pitch;
        return n;
    };
    struct Case
    {
        const char* name;
        int32_t slave, master;
        size_t erasedAt; // the list position of the note erased and drawn again
        float newStart;
        bool withClip; // a clip after the free notes: its graph ids move by the change of the largest id
    };
    const Case cases[] = {
        { "slave, drawn later", 2, 1, 1, 5.0f, false },
        { "slave, drawn earlier", 2, 1, 1, 0.5f, false },
        { "master, drawn later", 1, 2, 1, 5.0f, false },
        { "master at the list's end", 1, 3, 2, 2.0f, false },
        { "slave, with a clip", 2, 1, 1, 5.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Project p;
        p.freeNotes = { note (1, 1.0f, 60), note (2, 2.0f, 46), note (3, 3.0f, 52) };
        if (c.withClip)
        {
            Track track (0);
            Clip clip;
            clip.id = 10;
            clip.trackId = 0;
            clip.lengthBeats = 4;
            ClipNote n;
            n.id = 5; // below the new note's id
            n.startBeat = 1.0f;
            n.midiNote = 57;
            clip.notes.edit().push_back (n);
            track.clips.push_back (clip);
            p.tracks.push_back (std::move (track));
        }
        HarmonicLink link;
        link.id = 1;
        link.slaveNoteId = c.slave;
        link.masterNoteId = c.master;
        link.slaveHarmonic = 3;
        link.masterHarmonic = 2;
        p.links = { link };

        RenderSnapshotBuilder builder;
        builder.take (p.freeNotes, p.tracks, p.links);
        ASSERT_NE (builder.build (1), nullptr);
        auto again = p.freeNotes[c.erasedAt];
        again.startBeat = c.newStart;
        again.midiNote += 5;
        p.freeNotes.erase (p.freeNotes.begin() + static_cast<std::ptrdiff_t> (c.erasedAt));
        p.freeNotes.push_back (again);
        p.freeNotes.push_back (note (9, 7.0f, 64)); // the count changes: notes came and went
        builder.take (p.freeNotes, p.tracks, p.links);
        const auto got = builder.build (2);
        ASSERT_NE (got, nullptr);
        EXPECT_TRUE (builder.lastBuildReused());
        expectSameSnapshot (*got, *wholeBuild (p, 2));
    }
}

// Free notes only, so no graph id moves: notes drawn after every other note
// (also into an empty project) and erased from the end.
TEST (RenderSnapshotBuilder, FreeNotesDrawnAfterEveryOtherNote)
{
    Project p;
    const auto note = [] (int32_t id, float start) {
        Note n;
        n.id = id;
        n.startBeat = start;
        n.midiNote = 60 + id;
        return n;
    };
    HarmonicLink link;
    link.id = 1;
    link.slaveNoteId = 2;
    link.masterNoteId = 1;
    link.slaveHarmonic = 3;
    link.masterHarmonic = 2;
    p.links = { link };

    RenderSnapshotBuilder builder;
    builder.take (p.freeNotes, p.tracks, p.links);
    ASSERT_NE (builder.build (1), nullptr);
    uint64_t generation = 1;
    const auto expectWhole = [&] {
        builder.take (p.freeNotes, p.tracks, p.links);
        const auto got = builder.build (++generation);
        ASSERT_NE (got, nullptr);
        expectSameSnapshot (*got, *wholeBuild (p, generation));
    };
    for (int32_t id = 1; id <= 4; ++id)
    {
        p.freeNotes.push_back (note (id, static_cast<float> (id)));
        ASSERT_NO_FATAL_FAILURE (expectWhole()) << "note " << id;
    }
    EXPECT_TRUE (builder.lastBuildReused());
    p.freeNotes.push_back (note (6, 9.0f));
    p.freeNotes.push_back (note (5, 8.0f));
    ASSERT_NO_FATAL_FAILURE (expectWhole());
    p.freeNotes.pop_back();
    ASSERT_NO_FATAL_FAILURE (expectWhole());
    p.freeNotes.clear();
    ASSERT_NO_FATAL_FAILURE (expectWhole());

    // Then drawn and erased anywhere, a few at a time, as a player draws.
    std::mt19937 rng (7);
    int32_t nextId = 10;
    for (int step = 0; step < 300; ++step)
    {
        const auto edits = 1 + static_cast<int> (rng() % 3);
        for (int e = 0; e < edits; ++e)
            if (p.freeNotes.size() > 3 && rng() % 3 == 0)
                p.freeNotes.erase (p.freeNotes.begin() + static_cast<std::ptrdiff_t> (rng() % p.freeNotes.size()));
            else
                p.freeNotes.push_back (note (nextId++, static_cast<float> (rng() % 64) * 0.25f));
        ASSERT_NO_FATAL_FAILURE (expectWhole()) << "step " << step;
    }
}

// Free notes drawn and erased (ids above and below the largest, the note with
// the largest id among those erased), free notes, clip notes, clips and loop
// starts moved, with links made to and from the notes just changed and edits
// in place between: each snapshot equals a whole build.
TEST (RenderSnapshotBuilder, FreeNoteChangesAndMovesMatchAWholeBuild)
{
    int freeEdits = 0, reusedFree = 0, moveEdits = 0, reusedMoves = 0;
    for (const uint32_t seed : { 11u, 12u, 13u })
    {
        RandomProject project (seed, false);
        project.copyClipsUntil (1500);
        auto& p = project.p;
        if (seed == 13)
        {
            // No loop passes and no link to an id above every note's: the
            // free note with the largest id sets the first graph id.
            for (auto& track : p.tracks)
                for (auto& clip : track.clips)
                    clip.loopCount = 1;
            std::erase_if (p.links, [] (const HarmonicLink& l) { return l.slaveNoteId >= 5000 || l.masterNoteId >= 5000; });
        }
        std::mt19937 rng (seed);
        const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
        const auto someStart = [&] {
            const auto grid = static_cast<float> (pick (64)) * 0.25f;
            switch (pick (5))
            {
                case 0: return grid + 0.00005f;
                case 1: return grid - 0.00007f;
                case 2: return grid + 0.00045f;
                default: return grid;
            }
        };
        const auto someClip = [&]() -> Clip& {
            auto& track = p.tracks[static_cast<size_t> (pick (static_cast<int> (p.tracks.size())))];
            return track.clips[static_cast<size_t> (pick (static_cast<int> (track.clips.size())))];
        };
        std::vector<int32_t> freed;
        int32_t changed = p.freeNotes.front().id;
        RenderSnapshotBuilder builder;
        for (int step = 0; step < 1500; ++step)
        {
            enum { free, move, other } kind = other;
            switch (step == 0 ? -1 : pick (11))
            {
                case 0:
                case 1:
                {
                    // Drawn: the next id, or an id erased before (below the largest).
                    Note note = p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))];
                    note.id = ! freed.empty() && pick (2) == 0 ? freed.back() : p.nextNoteId++;
                    if (! freed.empty() && note.id == freed.back())
                        freed.pop_back();
                    note.startBeat = someStart();
                    note.midiNote = 48 + pick (24);
                    p.freeNotes.insert (p.freeNotes.begin() + pick (static_cast<int> (p.freeNotes.size()) + 1), note);
                    changed = note.id;
                    kind = free;
                    break;
                }
                case 2:
                case 3:
                    if (p.freeNotes.size() > 20)
                    {
                        // Erased: at times the note with the largest id.
                        auto gone = p.freeNotes.begin() + pick (static_cast<int> (p.freeNotes.size()));
                        if (pick (3) == 0)
                            gone = std::max_element (p.freeNotes.begin(), p.freeNotes.end(),
                                                     [] (const Note& a, const Note& b) { return a.id < b.id; });
                        freed.push_back (gone->id);
                        p.freeNotes.erase (gone);
                        kind = free;
                    }
                    break;
                case 4:
                {
                    auto& note = p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))];
                    note.startBeat = someStart();
                    changed = note.id;
                    kind = move;
                    break;
                }
                case 5:
                    someClip().startBeat = static_cast<float> (pick (8) * 4) + (pick (4) == 0 ? 0.00005f : 0.0f);
                    kind = move;
                    break;
                case 6:
                    someClip().loopStartBeat = static_cast<float> (pick (3)) * 0.25f;
                    kind = move;
                    break;
                case 7:
                {
                    auto& clip = someClip();
                    auto& note = clip.notes.edit()[static_cast<size_t> (pick (static_cast<int> (clip.notes.size())))];
                    note.startBeat = static_cast<float> (pick (8)) * 0.25f + (pick (5) == 0 ? 0.00005f : 0.0f);
                    changed = note.id;
                    kind = move;
                    break;
                }
                case 8:
                {
                    // A link to or from the note just changed; at times its
                    // other end a clip note that has copies (so the link does too).
                    HarmonicLink link;
                    link.id = p.nextLinkId++;
                    const auto other = pick (3) == 0 ? p.tracks[0].clips[0].notes[static_cast<size_t> (pick (6))].id
                                                     : p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))].id;
                    link.slaveNoteId = pick (2) == 0 ? changed : other;
                    link.masterNoteId = link.slaveNoteId == changed ? other : changed;
                    link.slaveHarmonic = 1 + pick (7);
                    link.masterHarmonic = 1 + pick (6);
                    p.links.push_back (link);
                    break;
                }
                case 9:
                    // In place: a pitch.
                    p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))].midiNote = 40 + pick (40);
                    break;
                case 10:
                {
                    // One erased and one drawn at once.
                    if (p.freeNotes.size() > 20)
                    {
                        freed.push_back (p.freeNotes[10].id);
                        p.freeNotes.erase (p.freeNotes.begin() + 10);
                    }
                    Note note = p.freeNotes.back();
                    note.id = p.nextNoteId++;
                    note.startBeat = someStart();
                    p.freeNotes.push_back (note);
                    changed = note.id;
                    kind = free;
                    break;
                }
                default: break;
            }
            builder.take (p.freeNotes, p.tracks, p.links);
            const auto got = builder.build (static_cast<uint64_t> (step + 1));
            ASSERT_NE (got, nullptr);
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (p, static_cast<uint64_t> (step + 1))));
            // What the edit keeps for the next one (free notes' origins and
            // positions too) is what a whole build keeps.
            RenderSnapshotBuilder whole;
            whole.take (p.freeNotes, p.tracks, p.links);
            ASSERT_NE (whole.build (1), nullptr);
            ASSERT_TRUE (builder.keptTablesMatch (whole)) << "kind " << kind;
            if (kind == free)
            {
                ++freeEdits;
                reusedFree += builder.lastBuildReused() ? 1 : 0;
            }
            else if (kind == move)
            {
                ++moveEdits;
                reusedMoves += builder.lastBuildReused() ? 1 : 0;
            }
        }
    }
    EXPECT_GT (reusedFree, freeEdits / 2);
    EXPECT_GT (reusedMoves, moveEdits / 2);
}

// Thousands of free notes, so the id index and start order span many runs
// and chunks: notes drawn, erased (also in long stretches), drawn back under
// their old ids and moved, each build against a whole one.
TEST (RenderSnapshotBuilder, ManyFreeNotesDrawnAndErasedMatchAWholeBuild)
{
    std::mt19937 rng (11);
    const auto pick = [&rng] (size_t n) { return static_cast<size_t> (rng() % n); };
    Project p;
    const auto note = [&] (int32_t id) {
        Note n;
        n.id = id;
        n.startBeat = static_cast<float> (pick (400)) * 0.25f;
        n.midiNote = 40 + static_cast<int> (pick (40));
        return n;
    };
    int32_t nextId = 1;
    for (int i = 0; i < 3000; ++i)
        p.freeNotes.push_back (note (nextId++));
    for (int i = 0; i < 200; ++i)
    {
        HarmonicLink link;
        link.id = 100000 + i;
        link.slaveNoteId = p.freeNotes[pick (p.freeNotes.size())].id;
        link.masterNoteId = p.freeNotes[pick (p.freeNotes.size())].id;
        link.slaveHarmonic = 3;
        link.masterHarmonic = 2;
        if (link.slaveNoteId != link.masterNoteId)
            p.links.push_back (link);
    }
    RenderSnapshotBuilder builder;
    std::vector<int32_t> erased;
    int reused = 0;
    for (int step = 0; step < 300; ++step)
    {
        const auto kind = pick (10);
        if (kind == 0 && p.freeNotes.size() > 600)
        {
            // A stretch of the list taken out.
            const auto from = pick (p.freeNotes.size() - 400);
            for (auto i = from; i < from + 300; ++i)
                erased.push_back (p.freeNotes[i].id);
            p.freeNotes.erase (p.freeNotes.begin() + static_cast<std::ptrdiff_t> (from),
                               p.freeNotes.begin() + static_cast<std::ptrdiff_t> (from + 300));
        }
        else if (kind == 1)
        {
            // Many drawn at once, some under ids erased before.
            for (int i = 0; i < 300; ++i)
                if (! erased.empty() && pick (2) == 0)
                {
                    p.freeNotes.push_back (note (erased.back()));
                    erased.pop_back();
                }
                else
                    p.freeNotes.push_back (note (nextId++));
        }
        else if (kind == 2)
            p.freeNotes[pick (p.freeNotes.size())].startBeat = static_cast<float> (pick (400)) * 0.25f;
        else
            for (auto e = 1 + pick (3); e-- > 0;)
                if (pick (2) == 0 && p.freeNotes.size() > 10)
                {
                    const auto at = pick (p.freeNotes.size());
                    erased.push_back (p.freeNotes[at].id);
                    p.freeNotes.erase (p.freeNotes.begin() + static_cast<std::ptrdiff_t> (at));
                }
                else if (! erased.empty() && pick (2) == 0)
                {
                    p.freeNotes.push_back (note (erased.back()));
                    erased.pop_back();
                }
                else
                    p.freeNotes.push_back (note (nextId++));
        builder.take (p.freeNotes, p.tracks, p.links);
        const auto got = builder.build (static_cast<uint64_t> (step + 1));
        ASSERT_NE (got, nullptr);
        reused += builder.lastBuildReused() ? 1 : 0;
        SCOPED_TRACE (testing::Message() << "step " << step << " kind " << kind);
        ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (p, static_cast<uint64_t> (step + 1))));
        RenderSnapshotBuilder whole;
        whole.take (p.freeNotes, p.tracks, p.links);
        ASSERT_NE (whole.build (1), nullptr);
        ASSERT_TRUE (builder.keptTablesMatch (whole));
    }
    EXPECT_GT (reused, 100);
}

// Free notes drawn with the next id (or ids further up) and erased with the
// largest id, so the first graph id and every clip note's graph id move up
// or down, by one or by the gap down to the next largest id; mixed with
// notes drawn back under freed ids below the largest, links from the new
// notes to clip notes, their loop passes and free notes, and at times a link
// to an id above every note, which holds the first graph id where it is.
// Every build against a whole one.
TEST (RenderSnapshotBuilder, FreeNotesAtTheLargestIdMatchAWholeBuild)
{
    int moved = 0, movedReused = 0;
    for (const uint32_t seed : { 21u, 22u })
    {
        RandomProject project (seed, false);
        project.copyClipsUntil (2500);
        auto& p = project.p;
        std::erase_if (p.links, [] (const HarmonicLink& l) { return l.slaveNoteId >= 5000 || l.masterNoteId >= 5000; });
        std::mt19937 rng (seed);
        const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
        const auto someStart = [&] { return static_cast<float> (pick (64)) * 0.25f + (pick (5) == 0 ? 0.00005f : 0.0f); };
        const auto largestFree = [&p] {
            return std::max_element (p.freeNotes.begin(), p.freeNotes.end(), [] (const Note& a, const Note& b) { return a.id < b.id; });
        };
        const auto firstClipGraphId = [] (const FrequencySnapshot& s) {
            int32_t first = INT32_MAX;
            for (const auto& n : s.notes)
                if (n.fromClipId >= 0)
                    first = std::min (first, n.id);
            return first;
        };
        const auto linkTo = [&] (int32_t from) {
            HarmonicLink link;
            link.id = p.nextLinkId++;
            const auto& clip = p.tracks[static_cast<size_t> (pick (3))].clips[static_cast<size_t> (pick (3))];
            const auto clipNote = clip.notes[static_cast<size_t> (pick (6))].id;
            switch (pick (3))
            {
                case 0: link.masterNoteId = clipNote; break;
                case 1: link.masterNoteId = projectedClipNoteId (clip.id, clipNote, 1); break;
                default: link.masterNoteId = p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))].id; break;
            }
            link.slaveNoteId = from;
            if (pick (2) == 0)
                std::swap (link.slaveNoteId, link.masterNoteId);
            link.slaveHarmonic = 1 + pick (7);
            link.masterHarmonic = 1 + pick (6);
            if (link.slaveNoteId != link.masterNoteId)
                p.links.push_back (link);
        };
        std::vector<int32_t> freed;
        int32_t highLink = -1; // the id of the link above every note, while there is one
        RenderSnapshotBuilder builder;
        int32_t firstBefore = 0;
        for (int step = 0; step < 1200; ++step)
        {
            switch (step == 0 ? -1 : pick (12))
            {
                case 0:
                case 1:
                case 2:
                {
                    // The next id, at times a few further up.
                    Note note = p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))];
                    p.nextNoteId += pick (4) == 0 ? pick (40) : 0;
                    note.id = p.nextNoteId++;
                    note.startBeat = someStart();
                    note.midiNote = 48 + pick (24);
                    p.freeNotes.insert (p.freeNotes.begin() + pick (static_cast<int> (p.freeNotes.size()) + 1), note);
                    if (pick (3) == 0)
                        linkTo (note.id);
                    break;
                }
                case 3:
                case 4:
                case 5:
                    // The largest id erased (its links stay, naming no note).
                    if (p.freeNotes.size() > 20)
                    {
                        const auto gone = largestFree();
                        freed.push_back (gone->id);
                        p.freeNotes.erase (gone);
                    }
                    break;
                case 6:
                    // Any one erased, or one drawn back under a freed id.
                    if (! freed.empty() && pick (2) == 0)
                    {
                        Note note = p.freeNotes.front();
                        note.id = freed.back();
                        freed.pop_back();
                        note.startBeat = someStart();
                        p.freeNotes.push_back (note);
                    }
                    else if (p.freeNotes.size() > 20)
                    {
                        const auto at = pick (static_cast<int> (p.freeNotes.size()));
                        freed.push_back (p.freeNotes[static_cast<size_t> (at)].id);
                        p.freeNotes.erase (p.freeNotes.begin() + at);
                    }
                    break;
                case 7:
                {
                    // One drawn with the next id and the largest erased at once.
                    if (p.freeNotes.size() > 20)
                    {
                        const auto gone = largestFree();
                        freed.push_back (gone->id);
                        p.freeNotes.erase (gone);
                    }
                    Note note = p.freeNotes.back();
                    note.id = p.nextNoteId++;
                    note.startBeat = someStart();
                    p.freeNotes.push_back (note);
                    break;
                }
                case 8:
                    linkTo (largestFree()->id);
                    break;
                case 9:
                    if (! p.links.empty())
                        p.links.erase (p.links.begin() + pick (static_cast<int> (p.links.size())));
                    break;
                case 10:
                    // A link to an id above every note comes or goes.
                    if (highLink < 0)
                    {
                        HarmonicLink link;
                        link.id = highLink = p.nextLinkId++;
                        link.slaveNoteId = p.nextNoteId + 50;
                        link.masterNoteId = p.freeNotes.front().id;
                        link.slaveHarmonic = 3;
                        link.masterHarmonic = 2;
                        p.links.push_back (link);
                    }
                    else
                    {
                        std::erase_if (p.links, [highLink] (const HarmonicLink& l) { return l.id == highLink; });
                        highLink = -1;
                    }
                    break;
                default:
                    p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))].midiNote = 40 + pick (40);
                    break;
            }
            builder.take (p.freeNotes, p.tracks, p.links);
            const auto got = builder.build (static_cast<uint64_t> (step + 1));
            ASSERT_NE (got, nullptr);
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (p, static_cast<uint64_t> (step + 1))));
            const auto first = firstClipGraphId (*got);
            if (step > 0 && first != firstBefore)
            {
                ++moved;
                movedReused += builder.lastBuildReused() ? 1 : 0;
            }
            firstBefore = first;
        }
    }
    EXPECT_GT (moved, 600);
    EXPECT_GT (movedReused, moved * 3 / 4);
}
