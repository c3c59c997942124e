#include "playback/preview/PreviewTransportEmitter.h"

#include "model/IdentityFollowing.h"
#include "playback/preview/PreviewPitch.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace Sonvale::preview
{
RenderNoteFound TimelineView::find (int32_t id) const noexcept
{
    if (noteIndex != nullptr)
    {
        const auto it = noteIndex->find (id);
        if (it == noteIndex->end() || it->second >= notes.size())
            return nullptr;
        return RenderNoteFound (notes[it->second]);
    }
    // A repeated id resolves to its last occurrence, as the snapshot's index does.
    for (size_t i = notes.size(); i-- > 0;)
        if (notes.idAt (i) == id)
            return RenderNoteFound (notes[i]);
    return nullptr;
}

Sonvale::NoteStartOrder buildNotesByStart (RenderNoteView notes)
{
    return Sonvale::NoteStartOrder::of (notes);
}

namespace
{
// Through the start index: the notes from the first start at or after
// `from`, in start order, until `stop` says a note is past the range.
template <typename Stop, typename Visit>
void forIndexedNotesFrom (const TimelineView& view, double from, Stop&& stop, Visit&& visit) noexcept
{
    const auto begin = from == -std::numeric_limits<double>::infinity()
                           ? view.notesByStart.begin()
                           : std::lower_bound (view.notesByStart.begin(), view.notesByStart.end(), from,
                                               [&] (size_t index, double beat) {
                                                   return index < view.notes.size() && (double) view.notes[index].startBeat < beat;
                                               });
    for (auto it = begin; it != view.notesByStart.end(); ++it)
    {
        if (*it >= view.notes.size())
            continue;
        const auto& n = view.notes[*it];
        if (stop (n))
            break;
        visit (n);
    }
}

// The notes that may sound at `pos`, in start order: with the longest length
// known, those starting less than it before `pos` (the margin covers the
// rounding of start + length), else every note starting up to `pos`.
template <typename Visit>
void forNotesThatMaySoundAt (const TimelineView& view, double pos, Visit&& visit) noexcept
{
    if (! view.notesByStart.empty())
    {
        const double from = view.longestNoteLength >= 0.0 ? pos - view.longestNoteLength - 1.0e-3
                                                          : -std::numeric_limits<double>::infinity();
        forIndexedNotesFrom (view, from, [pos] (const RenderNote& n) { return (double) n.startBeat > pos; }, visit);
        return;
    }
    for (const auto& n : view.notes)
        if ((double) n.startBeat <= pos)
            visit (n);
}

// Start order without an index: the notes starting in [from, to) by a scan
// per call, kept small for the test-sized timelines that lack an index.
template <typename Visit>
void forNotesStartingIn (const TimelineView& view, double from, double to, Visit&& visit) noexcept
{
    if (! view.notesByStart.empty())
    {
        forIndexedNotesFrom (view, from, [to] (const RenderNote& n) { return (double) n.startBeat >= to; }, visit);
        return;
    }
    // Without an index: repeated minimum selection keeps start order without allocating.
    double lastStart = -std::numeric_limits<double>::infinity();
    int32_t lastId = std::numeric_limits<int32_t>::min();
    for (;;)
    {
        RenderNoteFound best;
        for (const auto& n : view.notes)
        {
            const double s = n.startBeat;
            if (s < from || s >= to)
                continue;
            const bool afterLast = s > lastStart || (s == lastStart && n.id > lastId);
            if (! afterLast)
                continue;
            if (best == nullptr || s < (double) best->startBeat || (s == (double) best->startBeat && n.id < best->id))
                best = RenderNoteFound (n);
        }
        if (best == nullptr)
            return;
        lastStart = best->startBeat;
        lastId = best->id;
        visit (*best);
    }
}

bool insertSorted (std::vector<int32_t>& set, int32_t id) noexcept
{
    const auto it = std::lower_bound (set.begin(), set.end(), id);
    if (it != set.end() && *it == id)
        return false;
    if (set.size() >= set.capacity())
        return false; // fixed capacity: never grow on the audio thread
    set.insert (it, id);
    return true;
}
} // namespace

PreviewTransportEmitter::PreviewTransportEmitter()
{
    sounding.reserve (workingSetCapacity);
    handled.reserve (workingSetCapacity);
}

bool PreviewTransportEmitter::wasHandled (int32_t id) const noexcept
{
    return std::binary_search (handled.begin(), handled.end(), id);
}

bool PreviewTransportEmitter::soundsAtBlockStart (int32_t id) const noexcept
{
    return std::find (sounding.begin(), sounding.end(), id) != sounding.end();
}

void PreviewTransportEmitter::markHandled (int32_t id) noexcept { insertSorted (handled, id); }

void PreviewTransportEmitter::endEntry (PreviewTransportSink& sink, const PreviewGeneratedNote& e, int offset,
                                        bool mpe) noexcept
{
    // Hosted and legacy routes get their note end as well, so nothing hangs
    // on an instrument the processor's output does not reach.
    if (e.isHosted && e.hostedTrackIndex >= 0)
        sink.endHostedRoutes (e, offset);
    sink.noteOff (e.channel, e.midiNote, offset);
    if (mpe)
    {
        sink.pitchWheel (e.channel, 8192, offset);
        sink.releaseChannel (e.channel);
    }
    sink.stopInternalVoice (e.noteId);
}

void PreviewTransportEmitter::endGhostEntry (PreviewTransportSink& sink, const PreviewGeneratedNote& e, bool mpe) noexcept
{
    if (sink.trackExists (e.trackId))
    {
        sink.noteOff (e.channel, e.midiNote, 0);
        if (mpe)
        {
            sink.pitchWheel (e.channel, 8192, 0);
            sink.releaseChannel (e.channel);
        }
        sink.stopInternalVoice (e.noteId);
    }
    markHandled (e.noteId);
}

void PreviewTransportEmitter::startNote (PreviewTransportSink& sink, const RenderNote& note, const BlockPlan& plan,
                                         int numSamples, double sampleRate,
                                         std::vector<PreviewGeneratedNote>& transportNotes) noexcept
{
    // At most the working set: the processor reserves that room, so the list
    // never grows here; beyond it a further note is not started.
    if (note.muted || wasHandled (note.id) || transportNotes.size() >= workingSetCapacity)
        return;
    for (const auto& e : transportNotes)
        if (e.noteId == note.id)
            return;

    const int offset = startOffsetInBlock (note.startBeat, plan.pos, plan.bpm, sampleRate, numSamples);
    PreviewGeneratedNote entry;
    entry.noteId = note.id;
    entry.identity = RenderNoteIdentity::of (note);
    entry.midiNote = note.midiNote;
    entry.endBeat = note.startBeat + note.lengthBeats;
    entry.trackId = note.trackId;
    entry.hasInternalVoice = true;
    if (sink.startTimelineNote (note, plan, offset, entry))
        transportNotes.push_back (entry);
}

namespace
{
// The block's plan from the transport and the host; a wrap moves the
// playhead and restarts the metronome. The sink learns the position.
BlockPlan planBlock (PreviewTransportSink& sink, const TransportControls& transport, const BlockContext& context) noexcept
{
    BlockInput in;
    in.playheadBeat = transport.playhead->load();
    in.shuttleRate = transport.shuttleRate->load();
    in.bpm = context.bpm;
    in.sampleRate = context.sampleRate;
    in.numSamples = context.numSamples;
    in.loop = chooseLoopRegion (transport.loopEnabled->load(), transport.loopStart->load(), transport.loopEnd->load(),
                                context.hostLooping, context.hostLoopStart, context.hostLoopEnd);
    in.lastBlockBeat = context.lastBlockBeat;
    in.lastBlockPlaying = context.lastBlockPlaying;
    in.resyncPending = transport.resyncPending->exchange (false);
    const auto plan = planPreviewBlock (in, context.rebuilt);

    if (plan.wrapped)
    {
        transport.playhead->store (plan.pos);
        transport.metronomeResetPending->store (true);
    }
    sink.publishBlockPosition (plan.pos, plan.bpm);
    return plan;
}

// The track an entry's note belongs to now (a stored note may have moved; a
// clip note's id is a graph id, no stored note's).
int ownerTrack (PreviewTransportSink& sink, const PreviewGeneratedNote& e) noexcept
{
    return e.noteId >= 0 && ! e.identity.movable() ? sink.storedNoteTrackId (e.noteId, e.trackId) : e.trackId;
}

// An entry whose track is gone: nothing to send a note-off to.
void dropEntry (PreviewTransportSink& sink, const PreviewGeneratedNote& e) noexcept
{
    sink.releaseChannel (e.channel);
    sink.stopInternalVoice (e.noteId);
}

// Whether and where a sounding entry ends in the block: `natural` when its
// note's end falls in the block, at once when the note is gone, muted or
// moved off the block start.
struct EntryEnd
{
    bool natural = false;
    bool endsNow = false;
    double endBeat = 0.0;
    RenderNoteFound note;
};

EntryEnd entryEndIn (const PreviewGeneratedNote& e, const TimelineView& timeline, const BlockPlan& plan) noexcept
{
    EntryEnd end;
    end.endBeat = e.endBeat;
    if (e.noteId < 0)
    {
        end.natural = plan.pos <= end.endBeat && end.endBeat <= plan.end;
        end.endsNow = end.natural;
        return end;
    }
    end.note = timeline.find (e.noteId);
    const auto& note = end.note;
    if (note == nullptr || note->muted || (double) note->startBeat + (double) note->lengthBeats <= plan.pos
        || (double) note->startBeat > plan.pos)
        end.endsNow = true;
    else
    {
        end.endBeat = (double) note->startBeat + (double) note->lengthBeats;
        end.natural = plan.pos <= end.endBeat && end.endBeat <= plan.end;
        end.endsNow = end.natural;
    }
    return end;
}
} // namespace

// A reset ends every entry at the block start.
void PreviewTransportEmitter::endAllEntries (PreviewTransportSink& sink,
                                             std::vector<PreviewGeneratedNote>& transportNotes, bool mpe) noexcept
{
    sink.resetControllerMemory();
    for (const auto& e : transportNotes)
    {
        if (sink.trackExists (ownerTrack (sink, e)))
            endEntry (sink, e, 0, mpe);
        else
            dropEntry (sink, e);
    }
    transportNotes.clear();
}

// The timeline and ghost notes sounding at `pos`, within the set's fixed room.
void PreviewTransportEmitter::collectSounding (const TimelineView& timeline, const GhostNoteSource& ghosts,
                                               double pos) noexcept
{
    forNotesThatMaySoundAt (timeline, pos, [&] (const RenderNote& note) {
        if (! note.muted && pos < (double) note.startBeat + (double) note.lengthBeats && sounding.size() < sounding.capacity())
            sounding.push_back (note.id);
    });
    // The ghost list is only tried: while a swap holds it, no ghost counts as
    // sounding at the block start, and the ghost pass still starts what
    // overlaps the block.
    if (ghosts.notes != nullptr && ghosts.lock != nullptr)
    {
        const juce::SpinLock::ScopedTryLockType ghostHeld (*ghosts.lock);
        for (size_t i = 0; ghostHeld.isLocked() && i < ghosts.notes->size(); ++i)
        {
            const auto& g = (*ghosts.notes)[i];
            if ((double) g.startBeat <= pos && pos < (double) g.startBeat + (double) g.lengthBeats
                && sounding.size() < sounding.capacity())
                sounding.push_back (ghostNoteId ((int) i));
        }
    }
}

// Note ends, keeping the survivors in order. A note ending where its
// continuation starts hands its voice over instead.
void PreviewTransportEmitter::endNotes (PreviewTransportSink& sink, const TimelineView& timeline, const BlockPlan& plan,
                                        std::vector<PreviewGeneratedNote>& transportNotes, bool mpe, double sampleRate,
                                        int numSamples) noexcept
{
    size_t kept = 0;
    for (size_t i = 0; i < transportNotes.size(); ++i)
    {
        auto e = transportNotes[i];
        const auto end = entryEndIn (e, timeline, plan);
        const auto& note = end.note;
        if (! end.endsNow)
        {
            transportNotes[kept++] = e;
            continue;
        }

        const int offset = end.natural ? endOffsetInBlock (end.endBeat, plan.pos, plan.bpm, sampleRate, numSamples) : 0;
        if (! sink.trackExists (ownerTrack (sink, e)))
        {
            dropEntry (sink, e);
            continue;
        }

        if (end.natural && note != nullptr && ! note->muted)
            if (const auto next = sink.findContinuation (*note, (float) end.endBeat))
            {
                const int oldId = e.noteId;
                sink.handOver (e, *next, offset);
                e.identity = RenderNoteIdentity::of (*next);
                markHandled (oldId);
                transportNotes[kept++] = e;
                continue;
            }

        endEntry (sink, e, offset, mpe);
        const bool startsAgain = note != nullptr && ! note->muted && (double) note->startBeat > plan.pos
                                 && (double) note->startBeat < plan.end;
        if (! startsAgain)
            markHandled (e.noteId);
    }
    transportNotes.resize (kept);
}

// A swap may have moved sounding clip notes' ids: each takes its own again,
// and one whose note is gone ends at the block start (a negative id would
// read as a ghost note's).
void PreviewTransportEmitter::followIdentities (PreviewTransportSink& sink, const TimelineView& timeline,
                                                std::vector<PreviewGeneratedNote>& transportNotes, bool mpe) noexcept
{
    if (timeline.noteIndex == nullptr || timeline.noteGroups == nullptr)
        return;
    Sonvale::followIdentities (
        transportNotes, timeline.notes, *timeline.noteIndex, *timeline.noteGroups,
        [] (const PreviewGeneratedNote&) { return true; },
        [&sink] (PreviewGeneratedNote& e, int32_t to) {
            if (e.hasInternalVoice)
                sink.renameInternalVoice (e.noteId, to);
            e.noteId = to;
        });
    size_t kept = 0;
    for (size_t i = 0; i < transportNotes.size(); ++i)
    {
        const auto e = transportNotes[i];
        if (! e.identity.movable() || e.noteId >= 0)
            transportNotes[kept++] = e;
        else if (sink.trackExists (e.trackId))
            endEntry (sink, e, 0, mpe);
        else
            dropEntry (sink, e);
    }
    transportNotes.resize (kept);
}

BlockPlan PreviewTransportEmitter::runBlock (PreviewTransportSink& sink, const TransportControls& transport,
                                             const TimelineView& timeline,
                                             std::vector<PreviewGeneratedNote>& transportNotes,
                                             const GhostNoteSource& ghosts, const BlockContext& context) noexcept
{
    if (! transport.playing->load())
        return {};

    sink.ensureMpeConfiguration();
    const auto plan = planBlock (sink, transport, context);
    sounding.clear();

    const bool mpe = sink.mpeFamilyActive();
    const int n = context.numSamples;
    const double sr = context.sampleRate;

    if (context.rebuilt)
        followIdentities (sink, timeline, transportNotes, mpe);

    if (plan.reset)
        endAllEntries (sink, transportNotes, mpe);
    if (plan.collectSounding)
        collectSounding (timeline, ghosts, plan.pos);

    handled.clear();
    endNotes (sink, timeline, plan, transportNotes, mpe, sr, n);

    // Starts: what already sounds at the block start, then what begins in it.
    for (const auto id : sounding)
        if (id >= 0)
            if (const auto note = timeline.find (id))
                startNote (sink, *note, plan, n, sr, transportNotes);
    forNotesStartingIn (timeline, plan.pos, plan.end, [&] (const RenderNote& note) {
        if (! soundsAtBlockStart (note.id))
            startNote (sink, note, plan, n, sr, transportNotes);
    });

    for (auto& e : transportNotes)
        if (e.noteId >= 0)
            if (const auto note = timeline.find (e.noteId))
                sink.updateSoundingNote (e, *note, plan, context.rebuilt);

    runGhostNotes (sink, transportNotes, ghosts, plan.pos, plan.end, plan.bpm, sr, n);

    // An editor that moved the playhead during the block keeps its position.
    double expected = plan.pos;
    transport.playhead->compare_exchange_strong (expected, plan.nextPlayhead);
    return plan;
}

void PreviewTransportEmitter::runGhostNotes (PreviewTransportSink& sink, std::vector<PreviewGeneratedNote>& transportNotes,
                                             const GhostNoteSource& ghosts, double startBeat, double endBeat, double bpm,
                                             double sampleRate, int numSamples) noexcept
{
    if (ghosts.notes == nullptr || ghosts.lock == nullptr)
        return;
    // Only tried: the other side holds the list for a swap. A busy list puts
    // the pass off to the next block, its change mark left for that block.
    const juce::SpinLock::ScopedTryLockType held (*ghosts.lock);
    if (! held.isLocked())
        return;
    const bool changed = ghosts.changed != nullptr && ghosts.changed->exchange (false);
    const bool empty = ghosts.notes->empty();

    const bool mpe = sink.mpeFamilyActive();
    if (changed || empty)
    {
        size_t kept = 0;
        for (size_t i = 0; i < transportNotes.size(); ++i)
        {
            const auto e = transportNotes[i];
            if (e.noteId < 0)
                endGhostEntry (sink, e, mpe);
            else
                transportNotes[kept++] = e;
        }
        transportNotes.resize (kept);
    }

    const int range = sink.pitchBendRange();
    for (size_t i = 0; i < ghosts.notes->size(); ++i)
    {
        const auto& g = (*ghosts.notes)[i];
        const int32_t id = ghostNoteId ((int) i);
        if (wasHandled (id))
            continue;
        const double gStart = g.startBeat;
        const double gEnd = (double) g.startBeat + (double) g.lengthBeats;
        const bool on = (gStart < endBeat && startBeat < gEnd) || soundsAtBlockStart (id);

        bool present = false;
        size_t kept = 0;
        for (size_t k = 0; k < transportNotes.size(); ++k)
        {
            const auto e = transportNotes[k];
            if (e.noteId == id)
            {
                present = true;
                if (! on)
                {
                    endGhostEntry (sink, e, mpe);
                    continue;
                }
            }
            transportNotes[kept++] = e;
        }
        transportNotes.resize (kept);
        if (present || ! on)
            continue;

        const auto pitch = ghostPitchForFrequency (g.frequencyHz, range);
        if (! pitch || ! sink.trackExists (g.trackId) || transportNotes.size() >= workingSetCapacity)
            continue;
        const int offset = startOffsetInBlock (gStart, startBeat, bpm, sampleRate, numSamples);
        int channel = sink.trackMidiChannel (g.trackId);
        if (! sink.isZodaInstance() && mpe)
            channel = sink.allocateChannel();
        if (mpe)
            sink.pitchWheel (channel, pitch->bend + 8192, offset);
        sink.noteOn (channel, pitch->key, g.velocity & 0xff, offset);
        // Every ghost queues its own exact record, so no note-on takes another's.
        sink.queueTuningExpression (offset, pitch->key, channel - 1, pitch->exactSemitones, true);
        sink.startInternalVoice (id, g.frequencyHz, g.trackId, offset);

        PreviewGeneratedNote entry;
        entry.noteId = id;
        entry.midiNote = pitch->key;
        entry.channel = channel;
        entry.endBeat = g.startBeat + g.lengthBeats;
        entry.trackId = g.trackId;
        entry.hasInternalVoice = true;
        transportNotes.push_back (entry);
    }
}
} // namespace Sonvale::preview
