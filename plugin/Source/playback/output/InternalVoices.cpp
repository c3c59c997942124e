/*
 * Turns note requests into sounding voices in a fixed set of slots, and hands each slot to the
 * sample player, an FM engine or a virtual-analog engine. A public call enters the lock through a
 * Guard and runs its Held counterpart; on the block's thread, a busy table turns the call into a
 * record that makeKept replays in order once the table is held. beginBlock and endBlock bracket
 * this: between them the block's thread can own the lock across calls, and holder tells enter that
 * it does. A slot is found by note id for stops, fades and retunes, and by track id for pedal and
 * track-wide releases. The Held methods assume the lock is already owned and must not be reached
 * without it.
 */
#include "playback/output/InternalVoices.h"

#include "harmony/HarmonicGraphSolver.h"

#include <algorithm>
#include <cmath>

namespace zibro::output
{
namespace
{
// Fractional MIDI key of a frequency: 440 Hz gives 69.0 and 450 Hz about 69.39. The fraction is
// kept because bends are measured as its distance from a whole key.
double exactKey (float hz) noexcept { return 12.0 * std::log2 (static_cast<double> (hz) / 440.0) + 69.0; }

// Writes all three flags each time, so a slot re-struck with another kind does not keep the flag
// of its former engine.
void applyKind (InternalSynthVoice& v, VoiceEngineKind kind) noexcept
{
    v.isFm = kind == VoiceEngineKind::fm;
    v.isVa = kind == VoiceEngineKind::virtualAnalog;
    v.isSoundFont = kind == VoiceEngineKind::samplePlayer;
}
// The key an FM or virtual-analog engine knows a new voice by. The engines
// address voices by key (bend, retune, note-off), so when another sounding
// voice of the same engine holds the note's key (two tunings of one key), the
// new voice takes the nearest key none holds; its pitch still comes from its
// exact frequency, as a bend from that key.
int engineKeyFor (const std::array<InternalSynthVoice, InternalVoiceTable::numSlots>& voices, int key,
                  VoiceEngineKind kind, int trackIndex) noexcept
{
    // Sample voices are addressed by slot, so two of them may share a key.
    if (kind == VoiceEngineKind::samplePlayer)
        return key;
    std::array<bool, 128> held {};
    for (const auto& v : voices)
    {
        // FM and virtual-analog engines are per track, so a key taken on another track or in the
        // other engine kind does not count.
        const bool sameEngine = kind == VoiceEngineKind::fm ? v.isFm && v.fmEngineIndex == trackIndex
                                                             : v.isVa && v.vaEngineIndex == trackIndex;
        if (v.active && sameEngine && v.midiNote >= 0 && v.midiNote < 128)
            held[(size_t) v.midiNote] = true;
    }
    // The clamp only keeps the table lookup in range; a free key is returned as it came.
    const int k = std::clamp (key, 0, 127);
    if (! held[(size_t) k])
        return key;
    // Searches outwards, upper neighbour first: with 60 held it tries 61, 59, 62, 58. With 127
    // held, 128 is out of range and 126 is next. A note at 261.63 Hz placed on 61 then needs a
    // bend of about -100 cents.
    for (int d = 1; d < 128; ++d)
    {
        if (k + d <= 127 && ! held[(size_t) (k + d)])
            return k + d;
        if (k - d >= 0 && ! held[(size_t) (k - d)])
            return k - d;
    }
    return key; // every key sounding: nothing better is left
}
} // namespace

void InternalVoiceTable::beginBlock (VoiceEngines& engines) noexcept
{
    // Only the outermost block takes the hold; nested ones just count, and keep the outer block's
    // engines.
    if (blockDepth++ > 0)
        return;
    blockEngines = &engines;
    const auto self = juce::Thread::getCurrentThreadId();
    // Set before the first try, so that if the lock is busy now, enter still recognises this
    // thread and tries again instead of waiting.
    blockThread.store (self, std::memory_order_relaxed);
    if (tableLock.tryEnter())
        holdFor (self);
}

void InternalVoiceTable::endBlock() noexcept
{
    // An unmatched end is ignored, and an inner end leaves the hold to the outer block.
    if (blockDepth == 0 || --blockDepth > 0)
        return;
    blockThread.store (nullptr, std::memory_order_relaxed);
    // A start names its bank by a pointer into this block's copies, which may
    // be gone by the next: one not made within its block is dropped, as a full
    // table drops one (its stop then finds no voice).
    int left = 0;
    // Compacts in place and keeps the order. left never passes i, so no record is overwritten
    // before it has been read. Stops and other calls stay for the next block.
    for (int i = 0; i < numKept; ++i)
        if (! (kept[(size_t) i].kind == Kept::Kind::start && kept[(size_t) i].request.bankName != nullptr))
            kept[(size_t) left++] = kept[(size_t) i];
    numKept = left;
    if (holder.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId())
    {
        // Cleared before the lock is let go: a stale id here would make enter report held to this
        // thread when it no longer owns the lock.
        holder.store (nullptr, std::memory_order_relaxed);
        tableLock.exit();
    }
}

// With the lock just taken by the block's thread: the hold, then what it kept.
void InternalVoiceTable::holdFor (juce::Thread::ThreadID self) noexcept
{
    // holder is set before the replay because a kept callback may call back into the table. enter
    // then answers held, where a second attempt on the non-reentrant spin lock would fail.
    holder.store (self, std::memory_order_relaxed);
    makeKept();
}

// Decides how a call gets the table. The block's thread gets held or busy and never waits,
// whatever wait says; other threads get locked, or busy when wait is false. The Guard passes the
// result to leave.
InternalVoiceTable::Entry InternalVoiceTable::enter (bool wait) noexcept
{
    const auto self = juce::Thread::getCurrentThreadId();
    // Relaxed order is enough: a thread can only read its own id here if it stored it itself, and
    // it clears it before unlocking.
    if (holder.load (std::memory_order_relaxed) == self)
        return Entry::held;
    if (blockThread.load (std::memory_order_relaxed) == self)
    {
        if (! tableLock.tryEnter())
            return Entry::busy;
        // Earlier kept calls are made here, before the call now entering, so a kept note-on still
        // comes before its later note-off.
        holdFor (self);
        return Entry::held;
    }
    if (! wait)
        return tableLock.tryEnter() ? Entry::locked : Entry::busy;
    tableLock.enter();
    return Entry::locked;
}

void InternalVoiceTable::leave (Entry entry) noexcept
{
    // A held entry stays locked until endBlock, and a busy one never had the lock.
    if (entry == Entry::locked)
        tableLock.exit();
}

void InternalVoiceTable::keep (const Kept& k) noexcept
{
    // When the room is used up, only a lost start is counted, as that counter stands for dropped
    // notes.
    if (numKept < keptCapacity)
        kept[(size_t) numKept++] = k;
    else if (k.kind == Kept::Kind::start)
        refused.add();
}

void InternalVoiceTable::makeKept() noexcept
{
    if (numKept == 0 || blockEngines == nullptr)
        return;
    // Replay uses the engines given to the latest outermost beginBlock, not those passed with the
    // original call, which are not stored.
    auto& engines = *blockEngines;
    for (int i = 0; i < numKept; ++i)
    {
        const auto& k = kept[(size_t) i];
        switch (k.kind)
        {
            case Kept::Kind::start: startHeld (k.request, engines); break;
            case Kept::Kind::stop: stopHeld (k.a, engines); break;
            case Kept::Kind::releaseSustained: releaseSustainedHeld (k.a, engines); break;
            case Kept::Kind::releaseTrack: releaseTrackVoicesHeld (k.a, engines); break;
            case Kept::Kind::releaseAll: releaseAllHeld (engines); break;
            case Kept::Kind::freeAll: freeAllHeld(); break;
            case Kept::Kind::freeTrack: freeTrackHeld (k.a); break;
            case Kept::Kind::rename: renameNoteHeld (k.a, k.b); break;
            case Kept::Kind::fade: setFadeLevelHeld (k.a, k.b, engines); break;
            case Kept::Kind::call: k.call (k.context, k.args); break;
        }
    }
    // Reset only after the loop. Callbacks that re-enter meanwhile find the table held and run at
    // once, so they append nothing to the list being walked.
    numKept = 0;
}

// args are copied, but context is kept as a bare pointer. What it points to must stay alive until
// the call is made, which may be in a later block.
void InternalVoiceTable::callOrKeep (Call call, void* context, const CallArgs& args) noexcept
{
    const Guard guard (*this);
    if (guard.busy())
    {
        Kept k;
        k.kind = Kept::Kind::call;
        k.call = call;
        k.context = context;
        k.args = args;
        keep (k);
        return;
    }
    call (context, args);
}

void InternalVoiceTable::start (const VoiceStartRequest& r, VoiceEngines& engines) noexcept
{
    const Guard guard (*this);
    if (guard.busy())
    {
        Kept k;
        k.kind = Kept::Kind::start;
        // Copies the request, but bankName still points at the caller's string, which is why
        // endBlock drops such starts.
        k.request = r;
        keep (k);
        return;
    }
    startHeld (r, engines);
}

// Looks for the note id first and for a free slot second; the other way round, a repeated id would
// take a second slot and its stop would reach only one of them. A match that is not released is
// retuned, a releasing one is struck again, and otherwise the first free slot is used.
void InternalVoiceTable::startHeld (const VoiceStartRequest& r, VoiceEngines& engines) noexcept
{

    const auto [key, cents] = Sonvale::harmony::frequencyToMidiAndCents (r.frequencyHz);
    juce::ignoreUnused (cents);
    const float normVelocity = std::clamp (r.velocity / 127.0f, 0.0f, 1.0f);
    // Velocity 127 gives 0.3 and velocity 64 about 0.15; values outside 0 to 127 are clamped
    // first.
    const float gain = 0.3f * normVelocity;
    const int offset = std::max (0, r.startOffset);

    for (int i = 0; i < numSlots; ++i)
    {
        auto& v = voices[(size_t) i];
        if (! v.active || v.noteId != r.noteId)
            continue;

        if (! v.released)
        {
            // Retune in place: the key stays, the offset is measured from it.
            v.targetGain = gain;
            v.frequencyHz = r.frequencyHz;
            // Cents from the key the voice was started with, not from the previous pitch, so
            // repeated retunes do not add up. A voice on key 60 moved to 440 Hz gets (69 - 60) *
            // 100 = 900.
            const float bend = static_cast<float> ((exactKey (r.frequencyHz) - v.midiNote) * 100.0);
            if (r.kind == VoiceEngineKind::fm)
            {
                if (engines.fmReady (r.trackIndex))
                    engines.fmSetPitchBend (r.trackIndex, v.midiNote, bend);
            }
            else if (r.kind == VoiceEngineKind::virtualAnalog)
            {
                if (engines.vaReady (r.trackIndex))
                    engines.vaRetune (r.trackIndex, v.midiNote, r.frequencyHz);
            }
            else if (engines.sampleLoaded())
                engines.sampleSetPitch (i, bend);
            return;
        }

        // Re-strike the releasing slot with the new key.
        v.frequencyHz = r.frequencyHz;
        v.midiNote = key;
        v.trackId = r.trackId;
        v.released = false;
        v.startOffset = offset;
        v.sustained = false;
        v.phase = 0.0;
        applyKind (v, r.kind);
        v.targetGain = gain;
        startEngineVoice (i, r, true, engines);
        return;
    }

    for (int i = 0; i < numSlots; ++i)
    {
        auto& v = voices[(size_t) i];
        if (v.active)
            continue;
        // Chosen while this slot is still inactive, so it cannot count as a holder of the key. The
        // result may differ from the note's own key, and later engine calls must use v.midiNote.
        const int engineKey = engineKeyFor (voices, key, r.kind, r.trackIndex);
        // Clears what the previous note left, such as envelope, phase and engine indexes.
        v = InternalSynthVoice {};
        v.active = true;
        v.frequencyHz = r.frequencyHz;
        v.noteId = r.noteId;
        v.midiNote = engineKey;
        v.trackId = r.trackId;
        v.startOffset = offset;
        applyKind (v, r.kind);
        v.targetGain = gain;
        // Comes last, since it reads midiNote and startOffset from the slot.
        startEngineVoice (i, r, false, engines);
        return;
    }
    // Table full: dropped, nothing stolen.
    refused.add();
}

// Hands a filled slot to the engine of the request's kind and records the engine index that
// releaseSlot and setFadeLevelHeld use later. The index of the other engine kind is set to -1, so
// that a slot refers to one engine at most.
void InternalVoiceTable::startEngineVoice (int slot, const VoiceStartRequest& r, bool restrike,
                                           VoiceEngines& engines) noexcept
{
    auto& v = voices[(size_t) slot];
    switch (r.kind)
    {
        case VoiceEngineKind::fm:
            v.fmEngineIndex = r.trackIndex;
            v.vaEngineIndex = -1;
            if (engines.fmReady (r.trackIndex))
            {
                if (restrike)
                    engines.fmNoteOff (r.trackIndex, static_cast<int> (std::lround (exactKey (r.frequencyHz))));
                engines.fmNoteOn (r.trackIndex, v.midiNote, r.velocity);
                // The note-on carries only a whole key; the bend adds the rest. 450 Hz on key 69
                // gives about 39 cents.
                engines.fmSetPitchBend (r.trackIndex, v.midiNote,
                                        static_cast<float> ((exactKey (r.frequencyHz) - v.midiNote) * 100.0));
            }
            return;
        case VoiceEngineKind::virtualAnalog:
            v.fmEngineIndex = -1;
            v.vaEngineIndex = r.trackIndex;
            if (engines.vaReady (r.trackIndex))
            {
                if (restrike)
                    engines.vaNoteOff (r.trackIndex, v.midiNote);
                // This engine takes the exact frequency with the note-on, so no bend follows, even
                // when engineKeyFor moved the key.
                engines.vaNoteOn (r.trackIndex, v.midiNote, r.velocity, static_cast<double> (r.frequencyHz), v.startOffset);
            }
            return;
        case VoiceEngineKind::samplePlayer:
            break;
    }

    v.fmEngineIndex = -1;
    v.vaEngineIndex = -1;
    if (! engines.sampleLoaded())
        return; // sounds as the sine fallback

    // The player gets the note's own key and its cents, worked out again from the frequency.
    const auto [key, cents] = Sonvale::harmony::frequencyToMidiAndCents (r.frequencyHz);
    const float normVelocity = std::clamp (r.velocity / 127.0f, 0.0f, 1.0f);
    // Expression scales velocity: velocity 100 with expression 64 gives 0.79 * 0.50, about 0.40.
    const float velocity = static_cast<float> (r.expression) / 127.0f * normVelocity;
    if (engines.sampleNoteOn (slot, r, key, velocity, cents))
    {
        engines.sampleSetTrackId (slot, r.trackId);
        // 64 is the centre, so controller 10 is sent only for a note placed off centre.
        if (r.pan != 64)
            engines.sampleVoiceCC (slot, 10, r.pan);
        return;
    }
    // The player refused the note. The slot is freed in both cases, so it is not left active
    // without a voice, and a later stop for the id finds nothing here.
    if (restrike)
    {
        v.active = false;
        v.released = false;
        v.sustained = false;
        v.noteId = -1;
    }
    else
        v = InternalSynthVoice {};
}

// Ends one slot's note without looking at the pedal. FM and virtual-analog slots become free at
// once, along with their key for engineKeyFor. Other slots stay active but released, so a start
// with the same id can strike them again.
void InternalVoiceTable::releaseSlot (int slot, VoiceEngines& engines) noexcept
{
    auto& v = voices[(size_t) slot];
    v.released = true;
    v.sustained = false;
    v.targetGain = 0.0f;
    if (v.isFm)
    {
        if (v.fmEngineIndex >= 0 && engines.fmExists (v.fmEngineIndex))
            engines.fmNoteOff (v.fmEngineIndex, v.midiNote);
        v.active = false;
    }
    else if (v.isVa)
    {
        if (v.vaEngineIndex >= 0 && engines.vaExists (v.vaEngineIndex))
            engines.vaNoteOff (v.vaEngineIndex, v.midiNote);
        v.active = false;
    }
    else if (engines.sampleLoaded())
        engines.sampleNoteOff (slot);
}

void InternalVoiceTable::stop (int noteId, VoiceEngines& engines) noexcept
{
    // The lambda runs inside this call or not at all; a kept stop is replayed from its kind and
    // id, so the captured references never outlive their scope.
    heldOrKept (Kept::Kind::stop, noteId, 0, [&] { stopHeld (noteId, engines); });
}

void InternalVoiceTable::stopHeld (int noteId, VoiceEngines& engines) noexcept
{
    for (int i = 0; i < numSlots; ++i)
    {
        auto& v = voices[(size_t) i];
        if (! v.active || v.noteId != noteId)
            continue;
        // Pedals are stored by track position, so the id is looked up at the time of the stop. An
        // unknown track gives -1, which counts as pedal up, and the note is released.
        const int index = engines.trackIndexForId (v.trackId);
        if (isSustainHeld (index))
        {
            // Only marked: the voice keeps sounding until releaseSustainedHeld finds the mark.
            v.sustained = true;
            return;
        }
        releaseSlot (i, engines);
        return;
    }
}

void InternalVoiceTable::releaseSustained (int trackId, VoiceEngines& engines) noexcept
{
    heldOrKept (Kept::Kind::releaseSustained, trackId, 0, [&] { releaseSustainedHeld (trackId, engines); });
}

// Leaves the pedal flag alone. The caller clears it through setSustainHeld; otherwise later stops
// on the track would go on being held.
void InternalVoiceTable::releaseSustainedHeld (int trackId, VoiceEngines& engines) noexcept
{
    for (int i = 0; i < numSlots; ++i)
    {
        const auto& v = voices[(size_t) i];
        if (v.active && v.sustained && v.trackId == trackId)
            releaseSlot (i, engines);
    }
}

void InternalVoiceTable::releaseTrackVoices (int trackId, VoiceEngines& engines) noexcept
{
    heldOrKept (Kept::Kind::releaseTrack, trackId, 0, [&] { releaseTrackVoicesHeld (trackId, engines); });
}

void InternalVoiceTable::releaseTrackVoicesHeld (int trackId, VoiceEngines& engines) noexcept
{
    const bool loaded = engines.sampleLoaded();
    for (int i = 0; i < numSlots; ++i)
    {
        auto& v = voices[(size_t) i];
        if (! v.active || v.released || v.trackId != trackId)
            continue;
        v.released = true;
        v.targetGain = 0.0f;
        if (loaded)
            engines.sampleNoteOff (i);
    }
}

void InternalVoiceTable::releaseAll (VoiceEngines& engines) noexcept
{
    heldOrKept (Kept::Kind::releaseAll, 0, 0, [&] { releaseAllHeld (engines); });
}

void InternalVoiceTable::releaseAllHeld (VoiceEngines& engines) noexcept
{
    {
        const bool loaded = engines.sampleLoaded();
        for (int i = 0; i < numSlots; ++i)
        {
            auto& v = voices[(size_t) i];
            if (! v.active)
                continue;
            v.released = true;
            v.targetGain = 0.0f;
            v.sustained = false;
            if (loaded)
                engines.sampleNoteOff (i);
        }
    }
    // Without this, a pedal still down would hold the stops of notes started afterwards.
    clearSustain();
}

void InternalVoiceTable::freeAll() noexcept
{
    const Guard guard (*this);
    if (guard.busy())
    {
        Kept k;
        k.kind = Kept::Kind::freeAll;
        keep (k);
        return;
    }
    freeAllHeld();
}

// Only the table forgets its notes; the engines get no note-off from here.
void InternalVoiceTable::freeAllHeld() noexcept
{
    for (auto& v : voices)
        v = InternalSynthVoice {};
}

void InternalVoiceTable::freeTrack (int trackId) noexcept
{
    heldOrKept (Kept::Kind::freeTrack, trackId, 0, [&] { freeTrackHeld (trackId); });
}

void InternalVoiceTable::freeTrackHeld (int trackId) noexcept
{
    for (auto& v : voices)
        if (v.active && v.trackId == trackId)
            v = InternalSynthVoice {};
}

void InternalVoiceTable::renameNote (int fromId, int toId) noexcept
{
    heldOrKept (Kept::Kind::rename, fromId, toId, [&] { renameNoteHeld (fromId, toId); });
}

// Changes each active slot with the id, released ones included. From then on stops and fades must
// use toId, as fromId no longer matches.
void InternalVoiceTable::renameNoteHeld (int fromId, int toId) noexcept
{
    for (auto& v : voices)
        if (v.active && v.noteId == fromId)
            v.noteId = toId;
}

void InternalVoiceTable::setFadeLevel (int noteId, int value, VoiceEngines& engines) noexcept
{
    heldOrKept (Kept::Kind::fade, noteId, value, [&] { setFadeLevelHeld (noteId, value, engines); });
}

void InternalVoiceTable::setFadeLevelHeld (int noteId, int value, VoiceEngines& engines) noexcept
{
    for (int i = 0; i < numSlots; ++i)
    {
        const auto& v = voices[(size_t) i];
        // Released slots are passed over, so a dying voice does not take the level meant for a
        // sounding one with the same id.
        if (! v.active || v.released || v.noteId != noteId)
            continue;
        if (v.isSoundFont)
            engines.sampleVoiceCC (i, 11, value);
        else if (v.isFm && v.fmEngineIndex >= 0 && engines.fmExists (v.fmEngineIndex))
            engines.fmSetController (v.fmEngineIndex, 11, value);
        return;
    }
}

void InternalVoiceTable::setSustainHeld (int trackIndex, bool held) noexcept
{
    if (trackIndex >= 0 && trackIndex < maxTracks)
        sustainHeld[(size_t) trackIndex] = held;
}

bool InternalVoiceTable::isSustainHeld (int trackIndex) const noexcept
{
    // The range check comes first, so -1 from a failed track lookup reads as pedal up.
    return trackIndex >= 0 && trackIndex < maxTracks && sustainHeld[(size_t) trackIndex];
}

int InternalVoiceTable::activeCount() const noexcept
{
    // A check: inside a block that finds the table busy it sees none.
    const Guard guard (const_cast<InternalVoiceTable&> (*this));
    if (guard.busy())
        return 0;
    // Counts releasing slots too, as long as they are active. On the block's thread, taking the
    // table may first make kept calls, and the count then includes their effect.
    return (int) std::count_if (voices.begin(), voices.end(), [] (const auto& v) { return v.active; });
}
} // namespace zibro::output
