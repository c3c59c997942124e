#pragma once

// MIDI clip operations: wrapping free notes into clips, cutting, splitting,
// trimming, merging and dissolving clips, placement and loop settings, and
// the editable projections of looped clip passes. Message thread.
//
// Works on the notes model through the notes and links area; asks the rest
// of the program through ClipEditingHooks (no processor: tests give it a
// model, the notes area and plain hooks).

#include "processor/ClipProjectionEdits.h"
#include "editing/ClipDivergence.h"
#include "model/Clip.h"

#include <juce_core/juce_core.h>

#include <map>
#include <set>
#include <vector>

class ClipEditingHooks;
class NoteEdit;
class NotesAndLinks;
namespace Sonvale::editing
{
struct ProjectNotes;
}

class ClipEditing
{
    Sonvale::editing::ProjectNotes& model;
    NotesAndLinks& notesAndLinks;
    ClipEditingHooks& hooks;

public:
    // All three outlive the area (ProcessorClipPlacement.cpp).
    ClipEditing (Sonvale::editing::ProjectNotes& notes, NotesAndLinks& notesArea, ClipEditingHooks& program) noexcept;
    ClipEditing (const ClipEditing&) = delete;
    ClipEditing& operator= (const ClipEditing&) = delete;

    // --- clip wrap and cut ---
    // (wrapping free notes into clips, deleting a track's free notes, cutting); message thread
    // (ProcessorClipWrap.cpp). Each success is one undo step, taken after every
    // refusal; a refusal changes nothing and sets the out ids to -1.
    // Every stored note of the track into one new clip named "Clip" under
    // fresh ids; the notes' links follow them. False for an unknown track or
    // one without stored notes.
    bool wrapTrackMidiInClip (int trackId, int* outClipId = nullptr);
    // Deletes the track's stored notes and every link touching them; false
    // when there was none (or no such track). Clips are left alone.
    bool deleteTrackFreeformMidi (int trackId);
    // The track's stored notes overlapping [rangeStart, rangeEnd) into a left
    // clip ending at cutBeat and a right clip starting there; a note across
    // the cut is split and its right piece takes a new id. The track's
    // controller points inside the two clips move into them as clip CC events.
    // False when the track is unknown, the range empty, no note overlaps it or
    // cutBeat is not strictly inside the notes' span.
    bool cutTrackMidiToClips (int trackId, float cutBeat, float rangeStart, float rangeEnd,
                              int* outLeftClipId = nullptr, int* outRightClipId = nullptr);
    // The same over the whole timeline.
    bool cutTrackMidiToClips (int trackId, float cutBeat, int* outLeftClipId = nullptr, int* outRightClipId = nullptr);
    // --- end clip wrap and cut ---

    // --- clips made by the timeline views (ProcessorClipCreation.cpp); message thread ---
    // Appends the clips, in order, to the tracks their trackId names, each
    // under the next free clip id; their notes take fresh ids (the loop
    // patterns follow), so no two clips share a note. One undo step named
    // `undoLabel`. False, nothing changed and no undo step, for an empty list
    // or a clip whose track is missing. The out list gets the new ids.
    bool addClips (std::vector<Sonvale::Clip> clips, const juce::String& undoLabel, std::vector<int>* outClipIds = nullptr);
    // The span of a clip being drawn: start max(start, 0), length as given,
    // loop count 1. No undo step (the clip's creation took it). False for an
    // unknown track or clip.
    bool setDrawnClipSpan (int trackId, int clipId, float start, float length);

    // --- audio clips from files (ProcessorAudioClipAdd.cpp); message thread ---
    // An audio clip playing the file from its start at max(startBeat, 0),
    // under the next free clip id and named after the file; as long as the
    // file's duration (read from the file when sourceDurationSec is 0 or
    // less) at the program's tempo. No undo step: the caller takes one. -1,
    // nothing changed, for an unknown track, a path that is not absolute, a
    // missing file or one no audio format reads.
    int addAudioClipFromFile (const juce::String& path, int trackId, float startBeat, double sourceDurationSec,
                              double sampleRate);
    // --- media offsets of the timeline trims (ProcessorClipMediaOffsets.cpp); message thread ---
    // An audio or video clip's audio offset and, for a video clip, its video
    // in-point (seconds into the media, each at least 0), under the note lock,
    // with the change generation advanced so playback takes them. No undo step:
    // the trim takes one first. False for an unknown track or clip or a MIDI clip.
    bool setClipMediaOffsets (int trackId, int clipId, float audioOffsetSec, float videoInPointSec);

    // --- clip split and merge ---
    // (splitting, trimming, consolidating and dissolving clips); message thread.
    // Links of the notes these replace follow them to the new ids.
    // ProcessorClipSplit.cpp: splits a clip in two at a timeline beat strictly
    // inside it (one undo step); loop repetitions of a MIDI clip become plain
    // notes with new ids. Outputs -1 on entry, the halves' ids on success.
    bool splitMidiClipAtBeat (int trackId, int clipId, float splitBeat, int* outLeftClipId = nullptr,
                              int* outRightClipId = nullptr);
    // Rewrites a clip to [max(newStart, 0), + max(newLength, 0.1)); the content
    // comes from the given notes and events (null: the clip's own), as a drag
    // gesture passes what it captured at its start. No undo step: the gesture
    // takes one first. False only for an unknown track or clip.
    // sourceStartBeat: where the given notes' clip started (a drag's earlier
    // steps have moved the clip since); below 0, the clip's current start.
    bool trimClipEdges (int trackId, int clipId, float newStart, float newLength,
                        const std::vector<Sonvale::ClipNote>* sourceNotes,
                        const std::vector<Sonvale::ClipCCAutomationEvent>* sourceEvents, bool keepLoopLayout,
                        float sourceStartBeat = -1.0f);
    // ProcessorClipMerge.cpp: merges two or more MIDI clips of a track into one
    // new clip spanning them (one undo step).
    bool consolidateMidiClips (int trackId, const std::vector<int>& clipIds, int* outClipId = nullptr);
    // Turns MIDI clips (empty list: all of the track's) into stored notes, one
    // per clip note and pass, with their links, and their controller events
    // into the track's lanes (one undo step). False when nothing was dissolved.
    bool dissolveTrackMidiClips (int trackId, const std::vector<int>& clipIds);
    // --- end clip split and merge ---

    // --- notes copied in place (ProcessorDuplicateInPlace.cpp); message thread, inside an edit ---
    struct DuplicatedNotes
    {
        std::vector<int> copies;       // in the order of the sources
        std::map<int, int> copyOf;     // source id, and the id links name it by, -> its copy
        std::map<int, int> endpointOf; // source id -> the id links name it by
        std::vector<LinkedClipProjectionEdit> projections; // copies in a clip, standing as scratch notes
    };
    // Each note copied where it stands, with the links among them; with
    // linkToSources each copy is tied to its source (copyIncomingLinks: to
    // the outside masters of the source's links first).
    DuplicatedNotes duplicateInPlace (NoteEdit& edit, const std::set<int>& sourceIds, bool linkToSources,
                                      bool copyIncomingLinks);

    // --- clip placement and projections ---
    // (clip placement, copies, loop settings, diverged loop passes, editable projections); message thread
    // Each finds the track and the clip by id and refuses (false, nothing
    // changed, no undo entry) when either is missing.
    bool moveClip (int trackId, int clipId, float newStart, bool saveUndo);
    bool moveClipToTrack (int fromTrackId, int clipId, int toTrackId, float newStart);
    bool renameClip (int trackId, int clipId, const juce::String& name);
    bool deleteClip (int trackId, int clipId);
    bool duplicateClip (int trackId, int clipId, int* outClipId);
    bool setClipLoopCount (int trackId, int clipId, int count);
    bool setClipLengthForTest (int trackId, int clipId, float length);
    // True when the loop settings changed.
    bool activateClipLoopAtCurrentLength (int trackId, int clipId, float regionStart, float regionLength);
    // No undo step: the gestures and menus take one first, the command only
    // when links would go. Links to the copies the new region drops go with
    // them; the boundary links follow the new passes.
    bool setClipLoopRegion (int trackId, int clipId, float regionStart, float regionLength);
    // Whether that setClipLoopRegion call would take links with the copies it drops.
    bool loopRegionDropsLinks (int trackId, int clipId, float regionStart, float regionLength) const;
    bool setClipLoopEventMode (int trackId, int clipId, Sonvale::Clip::LoopEventMode mode);

    // One pass of a looping MIDI clip made its own clip (before and after it
    // the rest of the passes as up to two clips); fresh note ids, links follow.
    // Indexes are clamped to the passes; the out values are reset first.
    bool divergeMidiClipLoopInstance (int trackId, int clipId, int repeatIndex,
                                      const std::vector<Sonvale::ClipNote>& notes, int* outClipId);
    // As above, the pass's notes standing as scratch notes until they are
    // written back; pass 0 or below edits the clip itself. Without
    // discardExisting the scratch notes of earlier projections stay standing.
    bool divergeMidiClipLoopInstanceToEditableProjection (int trackId, int clipId, int repeatIndex,
                                                          std::vector<int>* outScratchNoteIds, int* outClipId,
                                                          std::map<int, int>* outClipNoteToScratch,
                                                          bool discardExisting = true);
    // The pass's notes become stored notes, its controller events the track's lanes.
    bool divergeAndDissolveClipRepeat (int trackId, int clipId, int repeatIndex, std::vector<int>* outNoteIds);

    // A clip note projected into one pass, edited as a scratch note.
    using LinkedClipProjectionEdit = ::LinkedClipProjectionEdit;
    bool createLinkedMidiClipNoteEditableProjection (int trackId, int clipId, int clipNoteId, int repeatIndex,
                                                     int* outScratchNoteId, bool discardExisting, bool takeUndo);
    // True when some clip note changed (and for an empty list).
    bool syncLinkedMidiClipNoteEditableProjections (const std::vector<LinkedClipProjectionEdit>& edits);
    // True when some clip note or link changed (and for an empty list).
    bool commitLinkedMidiClipNoteEditableProjections (const std::vector<LinkedClipProjectionEdit>& edits);
    // A free note a gesture added beside the scratch notes (the right part of
    // a cut instance), which the commit puts into the clip.
    using LinkedClipProjectionAddition = ::LinkedClipProjectionAddition;
    bool commitLinkedMidiClipNoteEditableProjections (const std::vector<LinkedClipProjectionEdit>& edits,
                                                      const std::vector<LinkedClipProjectionAddition>& additions);
    // Without discardOthers the scratch notes of the other standing projections stay.
    bool commitEditableProjectionToMidiClip (int trackId, int clipId, const std::vector<int>& noteIds,
                                             bool discardOthers = true);
    // Removes every scratch note; a clip whose content stands as scratch notes gets them back first.
    void discardEditableClipProjectionScratchNotes();

private:
    // After a clip edit: the change generation, and the samples the timeline now needs.
    // With preloadSamples, the timeline is projected to load the samples its
    // notes use (a whole-project cost, paid only when the edit touched one).
    void clipPlacementChanged (bool preloadSamples);
    void clipNotesChanged (bool preloadSamples);
    struct DivergedClips
    {
        Sonvale::Clip diverged;
        std::vector<Sonvale::Clip> remainder;                      // earlier passes, then later ones
        std::vector<Sonvale::editing::DivergedClipNoteIdRemap> remaps; // of the remainder, same order
    };
    DivergedClips splitClipAtPass (const Sonvale::Clip& source, int index, std::vector<Sonvale::ClipNote> notes);
    void reassignRemainderClips (DivergedClips& split, const Sonvale::Clip& source, int index, int& nextNoteId);
    // noteLock held. False, nothing changed, when the clip or every listed note is missing.
    bool writeNotesBackIntoClip (int trackId, int clipId, const std::vector<int>& noteIds);
    // Clips whose notes stand as scratch notes, with those notes' ids.
    struct PendingClipContentEdit
    {
        int trackId = -1, clipId = -1;
        std::vector<int> scratchNoteIds;
    };
    std::vector<PendingClipContentEdit> pendingClipContentEdits;

public:
    // --- end clip placement and projections ---
};
