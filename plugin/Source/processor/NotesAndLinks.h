#pragma once

// The notes and harmonic links of the project: adding, deleting and moving
// notes, creating, deleting and re-rationing links, note loops. Message
// thread unless said. Its first two layers have headers of their own: the
// stores' access with the note lock (NoteStoreAccess.h) and the solved
// frequencies and geometry (NoteFrequencies.h); a caller that needs only
// those includes only those.

#include "editing/NoteCut.h"
#include "editing/NoteMove.h"
#include "editing/NoteResize.h"
#include "processor/NoteEdit.h"
#include "processor/NoteFrequencies.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Sonvale
{
struct ProjectedTimeline;
struct TimelineNoteAddress;
namespace editing
{
class KeptLoopNotes;
class SamePitchNoteIndex;
struct ProjectNotes;
struct GrooveGrid;
}
namespace harmony
{
class ClipNoteSources;
class KeptTreeSolve;
class SolvedProject;
}
}

#include <juce_core/juce_core.h>

class NotesAndLinksHooks;
class SonvaleProcessor;
struct TransformStateSnapshot;
namespace PerChord
{
class Session;
}

class NotesAndLinks final : public NoteFrequencies
{
public:
    // Both outlive the area.
    NotesAndLinks (Sonvale::editing::ProjectNotes& notes, NotesAndLinksHooks& program);
    ~NotesAndLinks();
    NotesAndLinks (const NotesAndLinks&) = delete;
    NotesAndLinks& operator= (const NotesAndLinks&) = delete;

    // --- edits (ProcessorNoteEdit.cpp); message thread ---
    // The one way views and commands write: see NoteEdit.h. `label` names
    // the undo step.
    [[nodiscard]] NoteEdit beginEdit (const juce::String& label,
                                      NoteEdit::Cancelling cancelling = NoteEdit::Cancelling::fromUndoEntry);
    // A transform session's preview put back: the notes model as the
    // snapshot holds it, the change marked; no undo step (the session's apply
    // takes one). Message thread.
    void returnToSnapshot (const TransformStateSnapshot& snapshot);
    // An edit of what the session's fields do not hold (effect chains, hosted
    // plug-ins, graph nodes), its undo step restored from the serialized session.
    [[nodiscard]] NoteEdit beginSessionEdit (const juce::String& label);
    // An edit that writes into the undo step an operation of this area has
    // just taken for itself (a projection made with its own step): its commit
    // keeps that step; it cannot be cancelled.
    [[nodiscard]] NoteEdit continueLastStep();

    // --- note moves (ProcessorNoteMove.cpp); message thread, inside an edit ---
    // The notes as they stand now, as the press of a move.
    Sonvale::editing::NoteMovePress noteMovePress (const std::set<int>& noteIds) const;
    // One step of a move, again from its press (editing/NoteMove.h).
    Sonvale::editing::NoteMoveStep moveNotes (NoteEdit& edit, const Sonvale::editing::NoteMove& move);
    // --- note cuts (ProcessorNoteCut.cpp); message thread, inside an edit ---
    // Each of the stored notes among `targets` that spans the beat cut in two
    // there; the right parts' sample offsets at this tempo. Nothing when none spans it.
    Sonvale::editing::NoteCutResult cutNotes (NoteEdit& edit, const std::vector<int>& targets, float cutBeat,
                                              double secondsPerBeat);

    // --- note resizes (ProcessorNoteResize.cpp); message thread, inside an edit ---
    // One step of a resize, again from its press (editing/NoteResize.h).
    Sonvale::editing::NoteResizeStep resizeNotes (NoteEdit& edit, const Sonvale::editing::NoteResize& resize);
    // The end of a move or resize: each edited note's same-pitch overlaps
    // resolved, one after another, the edited notes spared.
    void resolveEditedOverlaps (NoteEdit& edit, const std::set<int>& noteIds);

    // --- note store (ProcessorNotes.cpp); message thread ---
    void appendStoredNote (Sonvale::Note note);
    const Sonvale::editing::KeptLoopNotes& getKeptLoopNotes() const noexcept { return keptLoopNotes; }

    // --- note editing (ProcessorNoteEditing.cpp); message thread ---
    // None takes an undo snapshot except unbounceNote: callers do, first.
    struct TimelineNoteInsertResult
    {
        int noteId = -1;
        bool wroteToClip = false;
        int trackId = 0;
        int clipId = -1;
        int repeatIndex = 0;
    };
    void addNote (int midiNote, float startBeat);
    int addNoteWithParams (int midiNote, float startBeat, float lengthBeats, int velocity, int trackId);
    int addFreeformTimelineNote (const Sonvale::Note& note, float startBeat, int trackId);
    TimelineNoteInsertResult addTimelineNoteTargetingClipByStart (const Sonvale::Note& note, float startBeat, int trackId);
    TimelineNoteInsertResult addNoteWithParamsTargetingClipByStart (int midiNote, float startBeat, float lengthBeats,
                                                                    int velocity, int trackId);
    void resolveNoteOverlaps (int noteId, const std::set<int>& protectedIds);
    // A batch of notes, each made as addNoteWithParams makes it, stored, then
    // resolved as resolveNoteOverlaps (id, {}) resolves it and marked a root
    // when asked, one after another, with the same result; each note costs
    // the notes of its track and key near it, not the whole project.
    struct NoteToAdd
    {
        int midiNote = 60;
        float startBeat = 0.0f;
        float lengthBeats = 1.0f;
        int velocity = 100;
        int trackId = 0;
        bool isRoot = false;
    };
    std::vector<int> addNotesResolvingOverlaps (const std::vector<NoteToAdd>& batch);
    // The stored notes among noteIds go to the track, as one undo step taken
    // here, under the note lock. Refused (-1, nothing changed, no undo step)
    // for a track that does not exist; 0 without ids. Else the notes moved.
    int moveNotesToTrack (const std::set<int>& noteIds, int trackId);
    // Every stored note re-placed from the old groove onto the new one, in
    // place under the note lock; a start or swing base is written only when
    // it moves by more than 1e-4 beats. Clip notes follow their clips. No
    // undo step (the caller takes one first). How many notes changed.
    int regrooveStoredNotes (const Sonvale::editing::GrooveGrid& oldGrid, const Sonvale::editing::GrooveGrid& newGrid);
    void deleteNoteById (int noteId);
    bool deleteTimelineNoteByAddress (const Sonvale::TimelineNoteAddress& address);
    void clearAllNotes();
    // Returns a bounced note to vocal rendering. Its rendered file is deleted
    // only inside the bounce folder and only when no undo snapshot needs it.
    bool unbounceNote (int noteId);
    static juce::File getBounceDirectory();
    void snapNoteToActiveGrid (int noteId);
    // The length new notes take after a note was drawn or resized to it.
    void setLastNoteLength (float beats) noexcept;
    void setNoteToEdoStep (int noteId, int step);
    void setNoteEdoMicroCents (int noteId, float microCents);

    // --- links (ProcessorLinks.cpp, ProcessorClipLinkPatterns.cpp); message thread ---
    // Why createLink made no link.
    enum class LinkRefusal
    {
        none,
        twelveTetOnly,
        duplicate,
        cycle,
        missingNote,
        harmonicsOutOfRange,
        takenAsClipPattern // not a refusal: the clip's pattern now carries the ratio
    };
    struct LinkCreation
    {
        int linkId = -1; // -1 when no link was stored
        LinkRefusal reason = LinkRefusal::none;
    };
    LinkCreation createLink (int slaveNoteId, int masterNoteId);
    bool createLinkWithRatio (int slaveNoteId, int masterNoteId, int slaveHarmonic, int masterHarmonic, bool cascade,
                              bool notify);
    bool setLinkRatio (int linkId, int slaveHarmonic, int masterHarmonic, bool cascade);
    void setLinkSlaveHarmonic (int linkId, int value);
    void setLinkMasterHarmonic (int linkId, int value);
    // One harmonic of a link, clamped to 1..the harmonic limit of links.
    void setLinkHarmonic (int linkId, int32_t Sonvale::HarmonicLink::*harmonic, int value);
    void recalculateLinkRatio (int linkId);
    void resnapLinkedNotes (const std::set<int>& noteIds);
    void shiftLinkOctave (int linkId, int octaves, const std::set<int>* keep);
    // Link edits solve only the linked groups they touch where that gives the
    // whole-project answer; off, every edit solves the whole project (the
    // reference the equivalence tests compare against). Message thread.
    void setPartialLinkSolves (bool enabled) noexcept { partialLinkSolves = enabled; }
    void deleteLinkById (int linkId);
    void removeAllLinksForNote (int noteId);
    // noteLock held by the caller; these take no lock.
    void updateLinkHarmonic (int linkId);
    void updateLinkHarmonic (int linkId, int targetMidiNote);
    void repositionSlaveForCascade (int linkId);
    bool setTimelineNotePitchForLinkMutation (int noteId, int key, std::optional<float> cents = std::nullopt);
    // Takes noteLock itself.
    void materializeResolvedPitchForNotes (const std::set<int>& noteIds, int octaves);
    // Without noteLock held.
    void onHarmonicLinksChanged (const std::vector<int>& noteIds);
    bool autoRootMasters = false;
    // Cross-iteration link patterns of looped clips; noteLock held by the caller.
    // `projected`: the timeline of the notes as they are, else projected here.
    bool storeClipCrossIterationLinkPatternIfNeeded (int slaveNoteId, int masterNoteId, int slaveHarmonic,
                                                     int masterHarmonic, int octaveTranspose,
                                                     const Sonvale::ProjectedTimeline* projected = nullptr);
    int regenerateClipLoopBoundaryLinks (int trackId, int clipId);
    bool updateClipCrossIterationLinkPatternForGeneratedLink (const Sonvale::HarmonicLink& link, int slaveHarmonic,
                                                              int masterHarmonic);
    bool removeClipCrossIterationLinkPatternForGeneratedLink (const Sonvale::HarmonicLink& link);
    // After a full render build whose sums of linked trees stand: those sums
    // taken now, off the path of the first edit after a load, which would
    // otherwise copy them itself.
    void takePublishedTreeSums();

    // --- link ends and link copies (ProcessorLinkCopies.cpp); message thread ---
    // The ids a link may name the note by: its own, and for an instance of a
    // clip pass the clip note it plays.
    std::set<int> linkEndAliases (int noteId) const;
    // Whether the note, or a note standing for the same link end, is the slave of a link.
    bool hasIncomingLink (int noteId) const;
    // A link between the new pair with the link's harmonics and octave; its id, or -1.
    int copyLinkToPair (const Sonvale::HarmonicLink& link, int newSlaveId, int newMasterId);

    // --- note loops (ProcessorNoteLoops.cpp); message thread ---
    // -1 when the end is not after the start.
    int createNoteLoop (float startBeat, float endBeat, float topPitch, float bottomPitch, int trackId);
    Sonvale::NoteLoop* findLoopById (int loopId) noexcept;
    void addNoteToLoop (int noteId, int loopId);
    void detachNoteFromLoop (int noteId);
    void propagateSourceNoteChange (int noteId);
    void resizeNoteLoop (int loopId, float startBeat, float endBeat);
    void resizeNoteLoopVertical (int loopId, float topPitch, float bottomPitch);
    void setLoopVerticalReps (int loopId, int layersUp, int layersDown);
    void setLoopCrossfade (int loopId, float beats);
    void dissolveNoteLoop (int loopId);
    void setLoopRepetitions (int loopId, int repetitions);
    void regenerateLoopRepetitions (int loopId);
    void deleteNoteLoop (int loopId);
    void replicateCrossIterationLinks (int loopId);
    void updateCrossIterationPatternRatios (int loopId);
    void recalculateIntraLoopLinkRatios (int noteId);
    // Edits made on the notes of note loops carried back to the loops'
    // source notes (a copy gives its pitch, start, velocity, length, track,
    // cents and mute to its source), then those loops regenerated. Takes the
    // note lock only around field access.
    void syncLoopCopiesOfEditedNotes (const std::set<int>& editedIds);

    // Brings the kept clip note tables up to date after a load (ProcessorNotes.cpp).
    void keepClipNoteTablesAfterLoad();

    // --- the open per-chord transform session (processor/PerChordSession.h); message thread ---
    // Null while none is open. The commands and the roll's overlay share it.
    const std::shared_ptr<PerChord::Session>& getPerChordSession() const noexcept { return perChordSession; }
    void holdPerChordSession (std::shared_ptr<PerChord::Session> session) { perChordSession = std::move (session); }
    // The session ended: no longer the open one (whoever holds it keeps it alive).
    void letGoOfPerChordSession (const PerChord::Session* session) noexcept
    {
        if (perChordSession.get() == session)
            perChordSession.reset();
    }
private:
    friend class SonvaleProcessor;
    friend class NoteEdit;
    std::shared_ptr<PerChord::Session> perChordSession;
    // The clip notes by id and source, for solves of the link groups that reach them.
    // Held apart so that this header stays light; the references name them.
    struct Caches;
    const std::unique_ptr<Caches> caches;
    Sonvale::harmony::ClipNoteSources& clipNoteSources; // written from const lookups, as a cache
    Sonvale::editing::KeptLoopNotes& keptLoopNotes; // guarded by noteLock
    // The last group solve's sums, for edits that redo only what they change; guarded by noteLock.
    Sonvale::harmony::KeptTreeSolve& keptTrees; // written from const solves, as a cache
    int resolveAdderTrackId (int requestedTrackId) const;
    // The note addNoteWithParams stores, but for its id.
    Sonvale::Note makeParamNote (int midiNote, float startBeat, float lengthBeats, int velocity, int trackId) const;
    void storeNewStoredNote (Sonvale::Note note);
    void deleteStoredNote (int noteId);
    // One note's overlaps resolved through the index of its track and key
    // (the notes it covers cut or erased, its own length cut, protected notes
    // spared), the note added to the index when asked, the change marked.
    // True when an erasure may have moved other notes (linked or looped):
    // the caller reads the index again.
    bool resolveOverlapsThroughIndex (int noteId, Sonvale::editing::SamePitchNoteIndex& index,
                                      const std::set<int>* protectedIds, bool addToIndex);
    // noteLock held: deleteStoredNote's steps from the kept sums, when the
    // note lies in a kept tree of plain free notes; false (nothing done) when
    // they cannot answer. The pitches its group sounds at, written:
    bool materializeKeptGroupOf (int noteId);
    // its links taken out, its slaves moved to its master and their ratios
    // re-derived (those slaves in `rederived`), the note erased.
    bool eraseKeptStoredNote (int noteId, std::vector<int>& rederived);
    void deleteClipNote (int noteId);
    Sonvale::harmony::SolvedProject solveProject() const; // noteLock held
    // noteLock held: a solve that answers for the notes and their linked
    // groups; the whole project's when a part cannot answer exactly.
    Sonvale::harmony::SolvedProject solveAround (const std::vector<int>& noteIds) const;
    bool partialLinkSolves = true;
    // noteLock held: whether the kept sums answer for this generation, taken
    // from the render build's when they stand for the published snapshot
    // and these went stale (an edit they do not follow: a move, a velocity).
    bool keptTreesAnswer();
    // noteLock held: the kept sums answer for this generation, restamped when
    // only edits no solve reads came since; never a copy of the builder's.
    bool keptTreesAnswerAsTheyStand() const;
    std::optional<float> editedFrequency (int noteId) const override;
    // noteLock held: re-places the slaves of the given links and everything below them.
    void cascadeLinks (const std::vector<int>& linkIds, const std::vector<int>& visitedNotes, const char* jumpTag);
    // noteLock held: cascadeLinks from the kept sums; false (nothing done) when they cannot answer.
    bool cascadeKeptLinks (const std::vector<int>& linkIds, const std::vector<int>& visitedNotes, const char* jumpTag);
    // noteLock held: updateLinkHarmonic from the kept sums; false (nothing done) when they cannot answer.
    bool updateKeptLinkHarmonic (int linkId);
    bool setPitchForLinkMutation (int noteId, int key, std::optional<float> cents, const Sonvale::harmony::SolvedProject* solved);
    void sendTuningToBitwig() {}
};
