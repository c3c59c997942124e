#pragma once

// The preview transport's block emitter: once per audio block while the
// program's own transport plays, it moves the playhead (forward at the shuttle
// speed, backward, or around a loop), ends the notes whose time is up, starts
// the notes that begin in the block or already sound at a jump target, hands
// root-path notes on to their continuation, and plays the ghost notes the
// playhead passes.
//
// It decides which notes sound when and at which sample offset; how a note
// start, retune or end is written to the MIDI output, a hosted instrument or a
// legacy instance belongs to the sink (the playback generator).
//
// Threads: audio thread only. runBlock runs with the note-off lists held by
// the caller and only tries the ghost-note spin lock inside it (a busy one
// puts the ghost work off a block); the sink may take the short voice and
// tuning locks. No allocation once constructed (the
// working sets have a fixed capacity; the transport note list grows only
// past the capacity its owner reserved).
// Lifecycle: owned by the playback generator for the processor's life.

#include "model/FlatIdMap.h"
#include "model/NoteIndex.h"
#include "model/RenderNote.h"
#include "playback/preview/PreviewTypes.h"
#include "playback/preview/TransportLogic.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <span>
#include <unordered_map>
#include <vector>

namespace Sonvale
{
class IdGroups;
}

namespace Sonvale::preview
{
// What the emitter needs from the generator and the processor. Every call is
// made on the audio thread inside runBlock.
class PreviewTransportSink
{
public:
    virtual ~PreviewTransportSink() = default;

    // --- processor state ---
    virtual bool trackExists (int trackId) noexcept = 0;
    // Track of the stored free note with that id, else `fallback`.
    virtual int storedNoteTrackId (int noteId, int fallback) noexcept = 0;
    virtual bool mpeFamilyActive() noexcept = 0;
    virtual bool isZodaInstance() noexcept { return false; }
    virtual int pitchBendRange() noexcept = 0;
    virtual int trackMidiChannel (int trackId) noexcept = 0;
    virtual int allocateChannel() noexcept = 0;
    virtual void releaseChannel (int channel) noexcept = 0;
    // Sends the MPE configuration once per processor life.
    virtual void ensureMpeConfiguration() noexcept {}
    virtual void publishBlockPosition (double /*beat*/, double /*bpm*/) noexcept {}
    // The CC lanes resend their values after a reset.
    virtual void resetControllerMemory() noexcept {}

    // --- the block's MIDI output ---
    virtual void noteOn (int channel, int key, int velocity, int offset) noexcept = 0;
    virtual void noteOff (int channel, int key, int offset) noexcept = 0;
    virtual void pitchWheel (int channel, int value, int offset) noexcept = 0;
    virtual void queueTuningExpression (int offset, int key, int channelIndex, double semitones, bool atNoteOn) noexcept = 0;
    virtual void startInternalVoice (int noteId, double hz, int trackId, int offset) noexcept = 0;
    virtual void stopInternalVoice (int noteId) noexcept = 0;
    // What sounds under one note id goes on under another (a note's id moved).
    virtual void renameInternalVoice (int /*fromId*/, int /*toId*/) noexcept {}

    // --- timeline note routes (the generator's note output rules) ---
    // Starts `note` at `offset` on every route of its track and fills `entry`;
    // false when the note is not started (its track is gone).
    virtual bool startTimelineNote (const RenderNote& note, const BlockPlan& plan, int offset,
                                    PreviewGeneratedNote& entry) noexcept = 0;
    // The hosted-instrument or legacy-instance end of a hosted entry.
    virtual void endHostedRoutes (const PreviewGeneratedNote& entry, int offset) noexcept = 0;
    // The root-path continuation of `note` at `endBeat`, or null.
    virtual RenderNoteFound findContinuation (const RenderNote& /*note*/, float /*endBeat*/) noexcept { return nullptr; }
    // Hands the sounding entry to `next` without a new note-on; updates `entry`.
    virtual void handOver (PreviewGeneratedNote& /*entry*/, const RenderNote& /*next*/, int /*offset*/) noexcept {}
    // Bend curve and retune of a sounding timeline note.
    virtual void updateSoundingNote (PreviewGeneratedNote& /*entry*/, const RenderNote& /*note*/, const BlockPlan& /*plan*/,
                                     bool /*rebuilt*/) noexcept {}
};

// Lock-free views of the render snapshot the block plays.
struct TimelineView
{
    RenderNoteView notes;
    Sonvale::NoteStartOrderView notesByStart;                  // start order; empty = scan `notes`
    const Sonvale::NoteIndexMap* noteIndex = nullptr; // null = scan `notes`
    double longestNoteLength = -1.0; // longest note length; negative = unknown, restarts walk from the first start
    const Sonvale::IdGroups* noteGroups = nullptr; // null: sounding clip notes are not followed across swaps

    RenderNoteFound find (int32_t id) const noexcept;
};

// Start order of `notes` (start beat, then id): the index a snapshot builder
// keeps beside its notes. Allocates: builder thread.
Sonvale::NoteStartOrder buildNotesByStart (RenderNoteView notes);

// The atomics of the transport the block reads and moves.
struct TransportControls
{
    std::atomic<bool>* playing = nullptr;
    std::atomic<double>* playhead = nullptr;
    std::atomic<double>* shuttleRate = nullptr;
    std::atomic<bool>* resyncPending = nullptr;
    std::atomic<bool>* metronomeResetPending = nullptr;
    std::atomic<bool>* loopEnabled = nullptr;
    std::atomic<double>* loopStart = nullptr;
    std::atomic<double>* loopEnd = nullptr;
};

struct BlockContext
{
    double bpm = 120.0;              // resolved tempo
    double sampleRate = 44100.0;
    int numSamples = 0;
    bool rebuilt = false;            // the snapshot was rebuilt this block
    bool hostLooping = false;
    double hostLoopStart = 0.0, hostLoopEnd = 0.0;
    double lastBlockBeat = -1.0;     // playhead at the end of the previous block
    bool lastBlockPlaying = false;
};

class PreviewTransportEmitter
{
public:
    static constexpr size_t workingSetCapacity = 4096;

    PreviewTransportEmitter();

    // Audio thread, with the note-off lock held by the caller: one block of
    // the playing transport. Does nothing while the transport is stopped.
    // Returns the block's plan (for tests and the generator's own
    // bookkeeping); a stopped transport returns a default plan.
    BlockPlan runBlock (PreviewTransportSink& sink, const TransportControls& transport, const TimelineView& timeline,
                        std::vector<PreviewGeneratedNote>& transportNotes, const GhostNoteSource& ghosts,
                        const BlockContext& context) noexcept;

    // Audio thread, with the note-off lock held by the caller: the ghost
    // notes between startBeat and endBeat. Called by runBlock and, while the
    // transport is stopped, by the generator (after clearHandledIds).
    void runGhostNotes (PreviewTransportSink& sink, std::vector<PreviewGeneratedNote>& transportNotes,
                        const GhostNoteSource& ghosts, double startBeat, double endBeat, double bpm, double sampleRate,
                        int numSamples) noexcept;

    void clearHandledIds() noexcept { handled.clear(); }
    bool wasHandled (int32_t id) const noexcept;
    bool soundsAtBlockStart (int32_t id) const noexcept;

private:
    void endEntry (PreviewTransportSink& sink, const PreviewGeneratedNote& e, int offset, bool mpe) noexcept;
    void endGhostEntry (PreviewTransportSink& sink, const PreviewGeneratedNote& e, bool mpe) noexcept;
    void markHandled (int32_t id) noexcept;
    void startNote (PreviewTransportSink& sink, const RenderNote& note, const BlockPlan& plan, int numSamples,
                    double sampleRate, std::vector<PreviewGeneratedNote>& transportNotes) noexcept;
    void endAllEntries (PreviewTransportSink& sink, std::vector<PreviewGeneratedNote>& transportNotes, bool mpe) noexcept;
    void collectSounding (const TimelineView& timeline, const GhostNoteSource& ghosts, double pos) noexcept;
    void followIdentities (PreviewTransportSink& sink, const TimelineView& timeline,
                           std::vector<PreviewGeneratedNote>& transportNotes, bool mpe) noexcept;
    void endNotes (PreviewTransportSink& sink, const TimelineView& timeline, const BlockPlan& plan,
                   std::vector<PreviewGeneratedNote>& transportNotes, bool mpe, double sampleRate,
                   int numSamples) noexcept;

    std::vector<int32_t> sounding; // ids sounding at the block start, collection order
    std::vector<int32_t> handled;  // sorted
};
} // namespace Sonvale::preview
