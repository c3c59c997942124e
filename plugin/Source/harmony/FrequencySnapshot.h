#pragma once

// A snapshot of note frequencies as the audio thread reads it: the projected
// notes, their links, the note groups, an id index and the solved
// frequencies. Immutable once published (see RealtimeFrequencyCache.h).

#include "harmony/HarmonicGraphSolver.h"
#include "model/HarmonicLink.h"
#include "model/IdGroups.h"
#include "model/Note.h"
#include "model/NoteIndex.h"
#include "model/RenderNote.h"
#include "model/SharedLinkList.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Sonvale
{
struct ProjectedHarmonicGraph;
struct ProjectedRenderGraph;
} // namespace Sonvale

namespace Sonvale::harmony
{
// The indexes of projected notes that only the notes' places and ids decide,
// so an edit that leaves every note where it was keeps them.
struct NoteIndexes
{
    IdGroups noteGroups;   // note id -> projected ids standing for it
    NoteIndexMap noteIndex; // note id -> position in notes
    NoteStartOrder notesByStart; // positions in notes, by start beat, then id
};

// The projected notes and their indexes. A link edit leaves them as they
// are, so snapshots share one until the notes or clips change.
struct ProjectedNotes
{
    RenderNoteList notes; // render records; the few whole notes beside them
    std::shared_ptr<const NoteIndexes> indexes = std::make_shared<const NoteIndexes>(); // never null
    // Positions in notes.wholeNotes() of the notes that carry a sample
    // (samplePath set), in list order, so a block finds them without walking
    // every note.
    std::vector<size_t> sampleNotes;
    bool sampleNotesIndexed = false; // false: walk every whole note
};

struct FrequencySnapshot
{
    // Empty projected notes by default (a snapshot made by hand passes its own).
    explicit FrequencySnapshot (std::shared_ptr<const ProjectedNotes> shared = std::make_shared<const ProjectedNotes>());
    FrequencySnapshot (const FrequencySnapshot&) = delete;
    FrequencySnapshot& operator= (const FrequencySnapshot&) = delete;

    // Never null. Released only where the snapshot is freed (the message thread).
    const std::shared_ptr<const ProjectedNotes> projected;
    // Readers' names for the projected parts.
    const RenderNoteRecords& notes;
    const std::vector<Note>& wholeNotes; // what records with `whole` set point to
    const IdGroups& noteGroups;
    const NoteIndexMap& noteIndex;
    const NoteStartOrder& notesByStart;
    const std::vector<size_t>& sampleNotes;
    const bool& sampleNotesIndexed;

    SharedLinkList links; // shared with the snapshots whose links are the same
    FrequencyMap frequencies;
    // The answer for each note group the solve decides (its instances agree,
    // or they disagree and the group's first note's key stands), worked out
    // once here so a query for a clip note is one lookup, not one per pass.
    FrequencyMap groupFrequencies;
    bool groupsResolved = false; // false (a snapshot made by hand): work each group out per query
    uint64_t generation = 0;
    // The longest note length among notes, set before publishing so
    // a block finds what sounds near the playhead without a walk over every
    // note; negative: not worked out.
    double longestNoteLength = -1.0;
    // Every note is a free note solved under its own id (no clip note, no
    // free note naming a clip), as the builder that made it knows; false:
    // not known. Then a note's record and answer are found by its id alone.
    bool freeNotesAlone = false;

    mutable const FrequencySnapshot* nextRetired = nullptr;
};

// The index parts of projected notes: their indexes (with these groups) and sampleNotes.
void indexProjectedNotes (ProjectedNotes& projected, IdGroups noteGroups);
// sampleNotes alone.
void indexSampleNotes (ProjectedNotes& projected);

// The group answers of a solved snapshot, for the given group keys (all
// groups when keys is null); keys whose id the solve answers are skipped.
void resolveGroupFrequencies (FrequencySnapshot& snapshot, const std::vector<int32_t>* keys = nullptr);

// Moves the graph's notes, links and groups in, indexes and solves them.
// Any thread; allocates.
std::unique_ptr<FrequencySnapshot> buildFrequencySnapshot (ProjectedHarmonicGraph graph, uint64_t generation);
// The same from the graph on render records (buildProjectedRenderGraph).
std::unique_ptr<FrequencySnapshot> buildFrequencySnapshot (ProjectedRenderGraph graph, uint64_t generation);

// solveHarmonicGraphFrequencies on the notes the records stand for, the same
// answers bit for bit, with the notes no link names (a group of one each)
// answered from one solve per distinct pitch and cents.
FrequencyMap solveProjectedNotes (RenderNoteView notes, const std::vector<HarmonicLink>& links);
} // namespace Sonvale::harmony
