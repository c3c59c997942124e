#include "RenderSnapshotBuilderFixture.h"

#include "harmony/FullSnapshotBuild.h"

#include <gtest/gtest.h>

namespace buildertest
{
void expectSameSnapshot (const FrequencySnapshot& got, const FrequencySnapshot& want)
{
    zibrotest::expectSameSnapshot (got, want, zibrotest::GroupOrder::any);
}

std::unique_ptr<FrequencySnapshot> wholeBuild (const Project& p, uint64_t generation)
{
    return buildFrequencySnapshot (
        buildProjectedHarmonicGraph (buildTimelineNotesWithClips (p.freeNotes, p.tracks), p.links), generation);
}

void expectNextBuildIsWhole (RenderSnapshotBuilder& builder, const Project& p, uint64_t generation)
{
    builder.take (p.freeNotes, p.tracks, p.links);
    const auto got = builder.build (generation);
    ASSERT_NE (got, nullptr);
    ASSERT_NO_FATAL_FAILURE (expectSameSnapshot (*got, *wholeBuild (p, generation)));
}

void expectKeptTablesOfAWholeBuild (const RenderSnapshotBuilder& builder, const Project& p)
{
    RenderSnapshotBuilder whole;
    whole.take (p.freeNotes, p.tracks, p.links);
    ASSERT_NE (whole.build (1), nullptr);
    ASSERT_TRUE (builder.keptTablesMatch (whole));
}

RandomProject::RandomProject (uint32_t seed, bool repeatIds) : rng (seed), repeats (repeatIds)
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

void RandomProject::copyClipsUntil (size_t notes)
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

RandomProject::Edit RandomProject::edit()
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
                note.editDetails().samplePath = "x.wav";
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
                    default: note.editDetails().samplePath = note.details().samplePath.isEmpty() ? "y.wav" : ""; break;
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
                case 2: note.editDetails().lyrics = note.details().lyrics.isEmpty() ? "la" : ""; break;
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

void RandomProject::addFreeNote()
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

Clip RandomProject::makeClip (int id, int trackId)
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

Clip& RandomProject::someClip()
{
    auto& track = p.tracks[static_cast<size_t> (pick (static_cast<int> (p.tracks.size())))];
    return track.clips[static_cast<size_t> (pick (static_cast<int> (track.clips.size())))];
}

int32_t RandomProject::someEnd()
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

void RandomProject::addLink (int32_t slave, int32_t master)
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
} // namespace buildertest
