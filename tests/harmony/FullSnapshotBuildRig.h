/*
 * Draws random projects from a seed and states the id groups by a direct rule, for tests to hold
 * the full build against. Maker takes all its draws from one generator, so adding, dropping or
 * moving a draw changes everything drawn after it. Free notes come first, then tracks with their
 * clips, then links, because links pick their ends among ids already given. plainGroupsOf() reads
 * a timeline and the graph notes made from it side by side, by index.
 */
#pragma once

// The full build tests' random projects, with every kind of note data, loop
// cuts, near-equal starts, repeated and scattered ids and links of every kind.

#include "SnapshotComparison.h"
#include "harmony/FullSnapshotBuild.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "model/ProjectedGraphNodes.h"
#include "model/TimelineInputs.h"
#include "model/TimelineProjection.h"
#include "model/TimelineScratch.h"
#include "model/ToleranceSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>

namespace fullbuild
{
using namespace Sonvale;
using namespace Sonvale::harmony;

// Compares floats by representation: 0.0f and -0.0f differ here though == calls them equal, and a
// NaN matches itself.
inline uint32_t bits (float f) { return std::bit_cast<uint32_t> (f); }

struct Project
{
    std::vector<Note> freeNotes;
    std::vector<Track> tracks;
    std::vector<HarmonicLink> links;
};

class Maker
{
public:
    explicit Maker (uint32_t seed) : rng (seed) {}

    Project make()
    {
        Project p;
        const bool scattered = pick (4) == 0; // ids far apart: the solver's hash layout
        const bool repeats = pick (3) == 0;
        const bool sources = pick (2) == 0; // clip notes standing for another note
        int nextId = scattered ? 1 + pick (1000) : 1;
        // Ids only grow, so no two calls give the same one. Scattered ids still fit an int: at
        // most 39 free notes and 96 clip notes with a source each take 231 ids, which stays below
        // 463 million.
        const auto newId = [&] {
            const int id = nextId;
            nextId += scattered ? 1 + pick (2'000'000) : 1;
            return id;
        };
        for (int i = pick (40); i-- > 0;)
        {
            Note note;
            // The empty check must come before the draw, since pick (0) would divide by zero.
            note.id = repeats && ! p.freeNotes.empty() && pick (5) == 0 ? p.freeNotes[static_cast<size_t> (pick (static_cast<int> (p.freeNotes.size())))].id
                                                                        : newId();
            // One in twelve lies at 130 to 134, above the MIDI range.
            note.midiNote = pick (12) == 0 ? 130 + pick (5) : 40 + pick (40);
            note.startBeat = start();
            note.lengthBeats = 0.25f * static_cast<float> (1 + pick (8));
            note.centsOffset = cents();
            note.isRoot = pick (5) == 0;
            note.trackId = pick (3);
            decorate (note);
            p.freeNotes.push_back (note);
        }
        // The bound is drawn again at each check, so there are one to three tracks: t = 1 passes
        // on a draw of 1 or 2, t = 2 only on 2, t = 3 never.
        for (int t = 0; t < 1 + pick (3); ++t)
        {
            Track track (t);
            for (int c = pick (5); c-- > 0;)
            {
                Clip clip;
                // Unique across tracks, as c stays below 4. c counts down, so three clips on track
                // 1 are listed as 102, 101, 100.
                clip.id = 100 * t + c;
                clip.trackId = t;
                clip.kind = pick (8) == 0 ? Clip::kindAudio : Clip::kindMidi;
                clip.startBeat = start();
                clip.lengthBeats = static_cast<float> (2 + pick (8));
                clip.loopCount = 1 + pick (4);
                clip.loopLengthBeats = pick (3) == 0 ? 0.0f : 0.5f * static_cast<float> (1 + pick (6));
                clip.loopEventMode = pick (2) == 0 ? Clip::LoopEventMode::StartsOnly : Clip::LoopEventMode::WindowOverlap;
                for (int n = pick (9); n-- > 0;)
                {
                    ClipNote note;
                    note.id = newId();
                    // Starts reach 3.75 beats while a clip may be only 2 long, so some notes lie
                    // outside their clip's length.
                    note.startBeat = static_cast<float> (pick (16)) * 0.25f + (pick (6) == 0 ? 0.00004f : 0.0f);
                    note.lengthBeats = pick (10) == 0 ? 0.0f : 0.25f * static_cast<float> (1 + pick (12));
                    note.midiNote = 40 + pick (40);
                    note.centsOffset = cents();
                    note.isRoot = pick (6) == 0;
                    note.velocity = 1 + pick (127);
                    // The source is a fresh id, so it names no note in the project.
                    if (sources && pick (6) == 0)
                        note.sourceNoteId = newId();
                    decorate (note);
                    clip.notes.edit().push_back (note);
                }
                track.clips.push_back (std::move (clip));
            }
            p.tracks.push_back (std::move (track));
        }
        std::vector<int32_t> ends;
        for (const auto& n : p.freeNotes)
            ends.push_back (n.id);
        for (const auto& track : p.tracks)
            for (const auto& clip : track.clips)
                for (const auto& n : clip.notes)
                {
                    ends.push_back (n.id);
                    ends.push_back (projectedClipNoteId (clip.id, n.id, 1 + pick (2)));
                }
        // It also keeps the list from being empty, which the draws below need when a project has
        // no notes.
        ends.push_back (nextId + 7); // names no note
        for (int i = pick (50); i-- > 0;)
        {
            HarmonicLink link;
            link.id = i + 1;
            // Both ends are drawn independently, so a link may join a note to itself and links may
            // form cycles.
            link.slaveNoteId = ends[static_cast<size_t> (pick (static_cast<int> (ends.size())))];
            link.masterNoteId = ends[static_cast<size_t> (pick (static_cast<int> (ends.size())))];
            link.slaveHarmonic = pick (10) == 0 ? 0 : 1 + pick (7);
            link.masterHarmonic = 1 + pick (7);
            link.octaveTranspose = pick (3) - 1;
            p.links.push_back (link);
        }
        return p;
    }

private:
    std::mt19937 rng;

    // Gives 0 to n - 1; n must be positive. The remainder is taken unsigned, so it can't be
    // negative.
    int pick (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); }
    // Quarter beats from 0 to 7.75, with one in five nudged by 0, 0.00005 or 0.0001 to give starts
    // that nearly tie.
    float start() { return static_cast<float> (pick (32)) * 0.25f + (pick (5) == 0 ? 0.00005f * static_cast<float> (pick (3)) : 0.0f); }
    float cents()
    {
        switch (pick (5))
        {
            case 0: return static_cast<float> (pick (41) - 20);
            // Equal to 0.0f by value but not by bits, so a lost sign shows in a bitwise
            // comparison.
            case 1: return -0.0f;
            default: return 0.0f;
        }
    }

    // Data beyond the render record on some notes.
    template <typename AnyNote>
    void decorate (AnyNote& note)
    {
        // Half of the draws leave the note plain, and no note gets more than one kind.
        switch (pick (10))
        {
            case 0: note.pitchBendPoints.push_back ({}); break;
            case 1: note.editDetails().lyrics = "la"; break;
            case 2: note.fadeInBeats = 0.125f; break;
            case 3: note.editDetails().samplePath = "s.wav"; break;
            case 4: note.editDetails().userPitchOverrides.push_back ({}); break;
            default: break;
        }
    }
};

// The groups by the plain rule: each free note under its id, each clip
// note's graph id under its source and under its own timeline id.
inline IdGroups plainGroupsOf (const std::vector<Note>& timeline, const std::vector<Note>& graphNotes)
{
    IdGroups::Builder groups;
    for (size_t i = 0; i < timeline.size(); ++i)
    {
        const auto& t = timeline[i];
        if (t.fromClipId < 0)
        {
            groups.reset (t.id);
            groups.add (t.id, t.id);
            continue;
        }
        // A negative source means none, and the note's own id stands in. With id 900 and source
        // 5000 the graph id goes under both; without a source the check below keeps it from being
        // added twice under 900.
        const auto source = t.sourceNoteId >= 0 ? t.sourceNoteId : t.id;
        groups.add (source, graphNotes[i].id);
        if (t.id != source)
            groups.add (t.id, graphNotes[i].id);
    }
    return groups.build();
}
} // namespace fullbuild
