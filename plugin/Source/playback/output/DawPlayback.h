#pragma once

// DAW playback: plays the render snapshot's notes in step with the host's
// position and tempo. Once per block it ends the notes whose end falls in the
// block (or carries a split root-path note into its continuation without a
// new attack), starts the notes that begin in it (and, after a start, jump or
// edit, the ones already sounding at its start), follows bend curves, link
// retunes and fades, and silences everything when the host stops or jumps.
// Every start, update and end goes to the processor output, the hosted
// instrument route and the internal voices.
//
// Threads: generate() on the audio thread. The list of started notes is also
// read by other threads under notesLock(); generate() takes that short lock
// around each change it makes to the list. Steady-state blocks allocate
// nothing (the lists are reserved; MidiBuffers must be reserved by the owner).

#include "model/RenderNote.h"
#include "model/RenderNoteIdentity.h"
#include "model/Track.h"
#include "model/TrackListView.h"
#include "playback/output/OutputHost.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Sonvale
{
class IdGroups;
class NoteIndexMap;
class NoteStartOrder;
}

namespace zibro::output
{
struct GeneratedNote
{
    int32_t noteId = -1;
    int32_t midiNote = 60;
    int32_t channel = 1;
    float startBeat = 0.0f;
    float endBeat = 0.0f;
    bool active = false;
    double baseOffsetSemitones = 0.0;
    int32_t expressionId = 0;
    bool isFm = false, isVa = false, isSoundFont = false, isHosted = false;
    int32_t fmTrackIndex = -1, vaTrackIndex = -1, hostedTrackIndex = -1;
    int32_t hostedChannel = -1;
    int32_t hostedInstance = -1;
    double lastOffsetSemitones = 0.0;
    int32_t pitchBend = 0; // the wheel value last sent, for the active-note query
    int32_t hostedKey = -1; // key on the hosted stream when it differs from midiNote (MTS key moves)
    Sonvale::RenderNoteIdentity identity; // what noteId stands for, followed across snapshot swaps
};

// The render snapshot as DAW playback reads it.
struct RenderNotesView
{
    const Sonvale::RenderNoteRecords* notes = nullptr;
    const Sonvale::NoteIndexMap* index = nullptr;
    const Sonvale::NoteStartOrder* byStart = nullptr; // sorted by start, then id
    double longestNoteLength = -1.0;              // longest note length; negative: unknown
    const Sonvale::IdGroups* groups = nullptr;    // the snapshot's note groups; null: sounding clip notes are not followed

    Sonvale::RenderNoteFound find (int32_t id) const noexcept;
};

// Indices of notes sorted by start beat, equal starts by id. Allocates.
void buildNotesByStart (Sonvale::RenderNoteView notes, Sonvale::NoteStartOrder& out);

struct DawBlock
{
    double startBeat = 0.0; // S, quarter notes
    double endBeat = 0.0;   // E
    double bpm = 120.0;
    double sampleRate = 48000.0;
    int numSamples = 0;
    bool hostPlaying = false, justStarted = false, jumped = false, justStopped = false;
    double curveBeat = 0.0; // P
    bool snapshotRebuilt = false;

    bool previewPlaying = false;            // previewTransportPlaying now
    bool previewPlayedLastBlock = false;    // at the end of the previous block
    bool zodaInstance = false;
    bool mpeActive = false;
    int pitchBendRange = 48;
    bool internalSynthOn = true;
    bool mtsMasterPublishing = false;
    bool traceEnabled = false;
};

// Sample offset of beat x: trunc((x - S) / bpm * 60 * rate), clamped.
int startOffsetOf (const DawBlock& b, double beat) noexcept;
int endOffsetOf (const DawBlock& b, double beat) noexcept;

// The note a split root-path note continues into at end beat e, or null:
// the smallest id (the first in list order among equal ones) of the notes
// starting within epsilon of e. Walks every note.
Sonvale::RenderNoteFound findRootPathContinuation (Sonvale::RenderNoteView notes, const Sonvale::RenderNote& n,
                                               float e) noexcept;
// The same answer read from the notes' start order: O(log n) plus the notes
// starting near e, no allocation. Without a start order of the list (null,
// or of another size) or with e not finite, the walk above.
Sonvale::RenderNoteFound findRootPathContinuation (Sonvale::RenderNoteView notes, const Sonvale::NoteStartOrder* byStart,
                                               const Sonvale::RenderNote& n, float e) noexcept;

class DawPlayback
{
public:
    DawPlayback();

    struct Result
    {
        bool resetSentCCValues = false; // the CC lanes resend every value
    };

    Result generate (const DawBlock& block, const RenderNotesView& render, Sonvale::TrackListView tracks,
                     OutputRoutes routes, OutputHost& host, juce::MidiBuffer& out) noexcept;

    // Ends every sounding note at `offset` (the panic controllers of incoming
    // MIDI): note-off and centred pitch wheel on its channel, channel back to
    // the pool, and its end on the hosted route or legacy copy; the lists are
    // emptied.
    void silenceAll (juce::MidiBuffer& out, int offset, OutputRoutes& routes, OutputHost& host) noexcept;
    // Ends the sounding notes routed to the hosted instrument at this track
    // position (not its legacy copies) when that instance failed: note-off
    // and centred pitch wheel on each note's output channel at offset 0, the
    // output channel back to the pool under MPE, the member channel and key
    // back to the hosted route; the notes count as ended from then on.
    void endHostedNotesOf (int trackIndex, juce::MidiBuffer& out, OutputRoutes routes, bool mpeActive) noexcept;

    // Other threads read the list under this lock.
    juce::SpinLock& notesLock() noexcept { return listLock; }
    const std::vector<GeneratedNote>& notes() const noexcept { return generated; }
    // The sounding note with the id, or null (audio thread, or notesLock held).
    const GeneratedNote* findActive (int32_t noteId) const noexcept;
    bool isPreviewStoppedWhileHostPlays() const noexcept { return previewStoppedWhileHostPlays; }
    // Note starts published as MTS-ESP master that found every key sounding
    // with another tuning, so they took their own key's table entry from the
    // note already on it. Any thread.
    int getMtsEspKeyCollisions() const noexcept { return mtsEspKeyCollisions.load (std::memory_order_relaxed); }

private:
    void fullStop (Sonvale::TrackListView tracks, OutputRoutes& routes, OutputHost& host,
                   juce::MidiBuffer& out) noexcept;
    // After a snapshot swap: sounding clip notes whose graph ids moved take their new ids, voices along.
    void followIdentities (const RenderNotesView& render, OutputHost& host) noexcept;
    void endNotes (const DawBlock& b, const RenderNotesView& render, Sonvale::TrackListView tracks,
                   OutputRoutes& routes, OutputHost& host, juce::MidiBuffer& out) noexcept;
    void startNote (const DawBlock& b, const Sonvale::RenderNote& n, Sonvale::TrackListView tracks,
                    OutputRoutes& routes, OutputHost& host, juce::MidiBuffer& out) noexcept;
    int mpeChannelFor (OutputRoutes& routes) noexcept;
    void releaseHeldToBlockEnd (OutputRoutes& routes) noexcept;
    int mtsEspKeyFor (int key, float hz) noexcept;
    void followSoundingNotes (const DawBlock& b, const RenderNotesView& render, Sonvale::TrackListView tracks,
                              OutputRoutes& routes, OutputHost& host, juce::MidiBuffer& out) noexcept;
    void traceNote (const char* label, const GeneratedNote& g, const Sonvale::RenderNote* n, int sample, const char* extra,
                    OutputHost& host) noexcept;
    bool isMidStart (int32_t id) const noexcept;
    static bool soundsMidStart (const Sonvale::RenderNote& n, double beat) noexcept;
    bool collectMidStartsNear (double beat, const RenderNotesView& render) noexcept;
    bool isEnded (int32_t id) const noexcept;

    juce::SpinLock listLock;
    std::vector<GeneratedNote> generated;
    // Channels and keys of the notes a block ends, given back once the
    // block's starts are placed: a note starting before that end in the block
    // must not take them (the end's centred wheel or retune would follow it).
    struct HeldToBlockEnd
    {
        int channel, hostedTrack, hostedChannel, hostedKey;
    };
    std::vector<HeldToBlockEnd> heldToBlockEnd;
    std::vector<int32_t> midStarts; // sorted
    std::vector<int32_t> endedIds;
    bool previewStoppedWhileHostPlays = false;
    bool tracing = false;
    std::atomic<int> mtsEspKeyCollisions { 0 };
};
} // namespace zibro::output
