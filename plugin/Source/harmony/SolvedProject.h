#pragma once

// One projection and solve of the whole project, for an editing operation
// that asks many frequency and timeline questions about the same state
// (cascades, deletion, link creation). Answers exactly what the processor's
// exact frequency query would for that state, without projecting and solving
// again per question. Rebuild it after links or the anchors of a component
// change; writing the key of a linked slave does not change its solved
// frequency.
//
// Pure; any thread, on lists no other thread changes while it is built.

#include "harmony/ClipNoteSources.h"
#include "harmony/HarmonicGraphSolver.h"
#include "harmony/LinkStore.h"
#include "harmony/StoredNoteStarts.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/Track.h"

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Sonvale::harmony
{
class SolvedProject
{
public:
    SolvedProject (NoteListView storedNotes, const std::vector<Track>& tracks,
                   const std::vector<HarmonicLink>& links);

    // How a solve of part of the project finds its notes. freeNote: the
    // stored note with the id when it is a free note (not projected from a
    // clip), else null. namesOtherNote: true when the id may name a clip note
    // or a projected note (the link graph then reaches into the clips).
    // clipNotes: the clip notes by id and source, up to date with the
    // tracks; when set, groups that reach clip notes are solved alone too.
    struct PartSource
    {
        std::function<const Note* (int32_t)> freeNote;
        // The stored position of a note freeNote gives, by its id; when
        // empty, found from the note's address (a pass over the chunks).
        std::function<std::size_t (int32_t)> freePosition;
        std::function<bool (int32_t)> namesOtherNote;
        const ClipNoteSources* clipNotes = nullptr;
        // Whether a stored note carries projection fields (fromClipId set);
        // when empty, the stored notes are read to find out.
        std::function<bool()> anyStoredFromClip;
        // The stored notes' starts, brought up to date when asked (only
        // groups whose members start within the tolerance of each other
        // ask); when empty, the stored notes are read.
        std::function<const StoredNoteStarts&()> storedStarts;
        // Filled with the solve's sums when it solves groups of free notes
        // alone, each is a tree and no link of theirs names a missing note
        // (the timeline then holds the members in the sums' order); else
        // left as it is.
        ForestSums* keepSums = nullptr;
    };

    // The solve of only the linked groups that hold `seeds`, giving the same
    // answers as the whole-project solve for every note of those groups, at
    // the cost of the groups alone. A group that reaches clip notes projects
    // only the clip notes it holds, in every pass they sound in; members
    // that start within the timeline's start tolerance of each other but
    // not together are ordered as the whole timeline's runs order them,
    // from the starts just before them (with source.clipNotes; without it,
    // such groups are declined); a link that names a projected note by its
    // timeline id is carried onto the instance the whole projection finds
    // by that id, and a seed that is a repeat's id stands for every
    // instance with it. Empty when that cannot be known without projecting
    // the whole timeline: a group reaches clip notes without
    // source.clipNotes, a stored note projected from a clip (by its source
    // or its id), a stored note or a clip note with a negative id; a seed
    // or a source that is neither a note nor a link end and lies above
    // every id the groups use.
    // Ask it only about the seeds and the notes of their groups (covers():
    // every note the groups hold, by its id, and the repeat ids of seeds
    // and link ends).
    static std::optional<SolvedProject> solveGroupsOf (const std::vector<int32_t>& seeds,
                                                       NoteListView storedNotes,
                                                       const std::vector<Track>& tracks, const LinkStore& links,
                                                       const PartSource& source);

    // True when the solve answers for the note: always for a whole-project solve.
    bool covers (int noteId) const;

    // Solved frequency of a stored, clip or projected note; the 12-TET
    // frequency of its key when the solver gives none; 440 Hz for an id that
    // names nothing.
    float frequencyOf (int noteId) const;
    // The solved frequency only, when the solver gives one.
    std::optional<float> solvedFrequencyOf (int noteId) const;

    // The first projected note with the id, or null.
    const Note* timelineNote (int noteId) const;
    const std::vector<Note>& timeline() const noexcept { return timelineNotes; }

private:
    SolvedProject (NoteListView storedNotes, const std::vector<Track>& tracks);

    static std::optional<SolvedProject> solveFreeGroupsOf (const std::vector<int32_t>& seeds,
                                                           NoteListView storedNotes,
                                                           const std::vector<Track>& tracks, const LinkStore& links,
                                                           const PartSource& source);
    static std::optional<SolvedProject> solveClipGroupsOf (const std::vector<int32_t>& seeds,
                                                           NoteListView storedNotes,
                                                           const std::vector<Track>& tracks, const LinkStore& links,
                                                           const PartSource& source);

    bool partial = false;
    std::vector<Note> timelineNotes;
    std::unordered_map<int32_t, std::size_t> timelineIndex;
    ProjectedHarmonicGraph graph;
    FrequencyMap frequencies;
    NoteListView stored; // the store adds or erases no note while this lives
    const std::vector<Track>& trackList;
};
} // namespace Sonvale::harmony
