#pragma once

// The project's notes and links with the tables kept beside them: the tracks
// (their clips carry clip notes), the stored notes, the links, the note loops
// and the change generation every edit advances. The editing algorithms work
// on this object; the processor owns one and plays from it.
//
// Threads: written on the message thread under the note store's lock (the
// note lock); the generation is read from any thread.

#include "editing/ClipNoteIdIndex.h"
#include "editing/ClipNoteLocator.h"
#include "editing/ClipSampleNames.h"
#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "harmony/StoredNoteStarts.h"
#include "model/NoteLoop.h"
#include "model/Track.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Sonvale::editing
{
struct ProjectNotes
{
    ProjectNotes() = default;
    ProjectNotes (const ProjectNotes&) = delete;
    ProjectNotes& operator= (const ProjectNotes&) = delete;

    std::vector<Sonvale::Track> tracks;
    // Starts at 1 while the render snapshot starts at 0, so the first block builds one.
    std::atomic<std::uint64_t> noteLinkGeneration { 1 };
    NoteStore noteStore { noteLinkGeneration };
    Sonvale::harmony::LinkStore linkStore; // guarded by noteLock
    // Ids clip notes may carry, kept between link edits; guarded by noteLock.
    mutable ClipNoteIdIndex clipNoteIdIndex;
    // Where each clip note sits, kept per revision of a clip's notes; guarded by noteLock.
    mutable ClipNoteLocator clipNoteLocator { &clipNoteIdIndex };
    mutable Sonvale::harmony::StoredNoteStarts storedNoteStarts; // the partial link solves' starts of stored notes
    // Whether a clip note names a sample, kept per revision of a clip's notes; guarded by noteLock.
    ClipSampleNames clipSampleNames { &clipNoteIdIndex };
    std::vector<Sonvale::NoteLoop> noteLoops; // guarded by noteLock
    std::atomic<int> nextLoopId { 1 };
};
} // namespace Sonvale::editing
