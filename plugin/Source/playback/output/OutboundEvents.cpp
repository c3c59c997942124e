/*
 * Turns a block's MIDI and tuning records into ZODA events in three passes: collect and match,
 * sort by time, then push. A MIDI event finds its record by key and channel, which yields the
 * tuning or the expression id. The list of sounding notes, kept from block to block, links those
 * ids to the note ids given out at note-on, so later note-offs and tuning updates can name their
 * note. That list stays in order of age, which the lookups for the oldest and the newest note rely
 * on.
 */
#include "playback/output/OutboundEvents.h"

#include <algorithm>
#include <cmath>

namespace zibro::output
{
namespace
{
std::atomic<int32_t> globalNoteIdCounter { 1 };
constexpr int32_t maxNoteId = 1000000;

// A null list or callback makes this a no-op, while convert still empties the queue and keeps its
// sounding notes up to date.
void push (const zoda_output_events* out, const zoda_event_header& e) noexcept
{
    if (out != nullptr && out->try_push != nullptr)
        out->try_push (out, &e);
}
} // namespace

int32_t nextZodaNoteId() noexcept
{
    int32_t current = globalNoteIdCounter.load (std::memory_order_relaxed);
    for (;;)
    {
        // Returns the value before the step: at 1000000 the caller gets 1000000 and the counter
        // becomes 1. A plain atomic add could not wrap like this. When another thread gets in
        // first, the failed exchange reloads current and the loop tries again, so two callers
        // never take the same step.
        const int32_t next = current >= maxNoteId ? 1 : current + 1;
        if (globalNoteIdCounter.compare_exchange_weak (current, next, std::memory_order_relaxed))
            return current;
    }
}

void setNextZodaNoteIdForTesting (int32_t id) noexcept { globalNoteIdCounter.store (id); }

void OutboundEventConverter::addSounding (const SoundingNote& n) noexcept
{
    if (soundingCount == maxSounding) // notes whose note-off never came: forget the oldest
    {
        // Entry 0 is the oldest because notes are appended at the end. Shifting the rest down
        // frees the last slot and keeps the age order.
        std::move (sounding.begin() + 1, sounding.end(), sounding.begin());
        --soundingCount;
    }
    sounding[(size_t) soundingCount++] = n;
}

int32_t OutboundEventConverter::endSounding (int16_t channel, int16_t key, int32_t expressionId) noexcept
{
    // Two notes may share a channel and key: the one the emitter named ends.
    int at = -1;
    for (int i = 0; i < soundingCount; ++i)
    {
        const auto& n = sounding[(size_t) i];
        if (n.channel != channel || n.key != key)
            continue;
        // With ids 7 and 9 on the same channel and key, a note-off naming 9 ends the second note.
        // An id of -1 names nothing and falls through to the oldest match.
        if (expressionId >= 0 && n.expressionId == expressionId)
        {
            at = i;
            break;
        }
        if (at < 0)
            at = i;
    }
    if (at < 0)
        return -1;
    const int32_t id = sounding[(size_t) at].noteId;
    // Closes the gap by shifting, not by swapping in the last entry, so the list stays in order of
    // age.
    std::move (sounding.begin() + at + 1, sounding.begin() + soundingCount, sounding.begin() + at);
    --soundingCount;
    return id;
}

int32_t OutboundEventConverter::soundingNoteFor (const NoteExpressionEvent& r) const noexcept
{
    int32_t newest = -1;
    for (int i = 0; i < soundingCount; ++i)
    {
        const auto& n = sounding[(size_t) i];
        if (n.channel != r.channel || n.key != r.key)
            continue;
        if (n.expressionId >= 0 && n.expressionId == r.expressionId)
            return n.noteId;
        // Overwritten by each later match, so the last one left is the newest; -1 remains when no
        // note matches.
        newest = n.noteId;
    }
    return newest;
}

void OutboundEventConverter::convert (const zoda_output_events* out, const juce::MidiBuffer& midi, int sampleOffset,
                                      TuningQueue& queue) noexcept
{
    // Later passes look only at the first numTaken entries; anything beyond them in taken and
    // consumed is left from earlier blocks.
    const int numTaken = queue.takeAll (taken.data(), (int) taken.size());
    std::fill (consumed.begin(), consumed.begin() + numTaken, false);

    // Finds the tuning for a note-on. A record on another channel is only remembered as a fallback
    // while the search goes on for one on the note's own channel. Marking it consumed stops a
    // second note-on of the same key from taking the same tuning.
    const auto takeTuning = [&] (OutputEvent& e) noexcept {
        int fallback = -1;
        for (int i = 0; i < numTaken; ++i)
        {
            const auto& r = taken[(size_t) i];
            if (! r.atNoteOn || consumed[(size_t) i] || r.key != e.key)
                continue;
            if (r.channel == e.channel)
            {
                fallback = i;
                break;
            }
            if (fallback < 0)
                fallback = i;
        }
        // Without a record the event keeps tuning 0 and expression id -1, so no tuning event
        // follows the note-on.
        if (fallback < 0)
            return;
        consumed[(size_t) fallback] = true;
        e.tuning = taken[(size_t) fallback].semitones;
        e.expressionId = taken[(size_t) fallback].expressionId;
    };

    // Finds the record for a note-off. Unlike a note-on, it accepts no other channel, since the
    // wrong id could end another note.
    const auto takeEnd = [&] (OutputEvent& e) noexcept {
        int found = -1;
        for (int i = 0; i < numTaken; ++i)
        {
            const auto& r = taken[(size_t) i];
            if (! r.atNoteOff || consumed[(size_t) i] || r.key != e.key || r.channel != e.channel)
                continue;
            // Both sides include the block's sampleOffset: a record at 10 in a block placed at 128
            // matches a note-off at 138.
            if (static_cast<uint32_t> (sampleOffset + r.sampleOffset) == e.time)
            {
                found = i;
                break;
            }
            if (found < 0)
                found = i;
        }
        if (found < 0)
            return;
        consumed[(size_t) found] = true;
        e.expressionId = taken[(size_t) found].expressionId;
    };

    int n = 0;
    for (const auto meta : midi)
    {
        if (n >= maxEvents)
            break;
        const auto m = meta.getMessage();
        OutputEvent e;
        e.time = static_cast<uint32_t> (sampleOffset + meta.samplePosition);
        // JUCE numbers channels from 1 and gives 0 for messages without one; the resulting -1 is
        // never stored, because such messages reach the continue below.
        e.channel = static_cast<int16_t> (m.getChannel() - 1);
        if (m.isNoteOn())
        {
            e.kind = 0;
            e.key = static_cast<int16_t> (m.getNoteNumber());
            e.velocity = m.getVelocity() / 127.0;
            takeTuning (e);
        }
        else if (m.isNoteOff()) // includes note-on with velocity 0
        {
            e.kind = 1;
            e.key = static_cast<int16_t> (m.getNoteNumber());
            takeEnd (e);
        }
        else if (m.isPitchWheel())
        {
            e.kind = 2;
            e.pitchWheel = m.getPitchWheelValue();
        }
        else if (m.isController())
        {
            e.kind = 3;
            e.controller = m.getControllerNumber();
            e.value = m.getControllerValue();
        }
        else
            continue;
        events[(size_t) n++] = e;
    }

    // Stable insertion sort: the buffer is already in time order, so this is
    // linear in practice and keeps equal-time events in their MIDI order.
    for (int i = 1; i < n; ++i)
    {
        // Copied out first, because the shift below overwrites slot i.
        const OutputEvent e = events[(size_t) i];
        int j = i - 1;
        while (j >= 0 && events[(size_t) j].time > e.time)
        {
            events[(size_t) (j + 1)] = events[(size_t) j];
            --j;
        }
        events[(size_t) (j + 1)] = e;
    }

    // Runs in time order, so a note-off can find a note that began earlier in the same block.
    for (int i = 0; i < n; ++i)
    {
        const auto& e = events[(size_t) i];
        switch (e.kind)
        {
            case 0:
            {
                const int32_t noteId = nextZodaNoteId();
                addSounding ({ e.channel, e.key, e.expressionId, noteId });
                const auto on = zoda::makeNote (ZODA_EVENT_NOTE_ON, e.time, noteId, e.channel, e.key, e.velocity);
                push (out, on.header);
                // Measured in semitones, so a detune of up to a tenth of a cent sends no tuning
                // event.
                if (std::abs (e.tuning) > 0.001)
                {
                    const auto t = zoda::makeTuning (e.time, e.channel, e.key, e.tuning, noteId);
                    push (out, t.header);
                }
                break;
            }
            case 1:
            {
                // When no sounding note matches, the note-off still goes out, with note id -1 and
                // its channel and key.
                const int32_t noteId = endSounding (e.channel, e.key, e.expressionId);
                const auto off = zoda::makeNote (ZODA_EVENT_NOTE_OFF, e.time, noteId, e.channel, e.key, 0.0);
                push (out, off.header);
                break;
            }
            case 2:
            {
                // Splits the 14-bit wheel into two 7-bit bytes, low one first: 10240 becomes 0 and
                // 80.
                const auto pw = zoda::makeMidi (e.time, static_cast<uint8_t> (0xE0 | (e.channel & 0x0F)),
                                                static_cast<uint8_t> (e.pitchWheel & 0x7F),
                                                static_cast<uint8_t> ((e.pitchWheel >> 7) & 0x7F));
                push (out, pw.header);
                break;
            }
            default:
            {
                // The receiver ends these notes itself, so they are forgotten here and cannot be
                // matched later. Running downwards means that a removal shifts only entries
                // already checked.
                if (e.controller == 120 || e.controller == 123) // all sound / notes off
                    for (int k = soundingCount - 1; k >= 0; --k)
                        if (sounding[(size_t) k].channel == e.channel)
                        {
                            std::move (sounding.begin() + k + 1, sounding.begin() + soundingCount, sounding.begin() + k);
                            --soundingCount;
                        }
                const auto cc = zoda::makeMidi (e.time, static_cast<uint8_t> (0xB0 | (e.channel & 0x0F)),
                                                static_cast<uint8_t> (e.controller), static_cast<uint8_t> (e.value));
                push (out, cc.header);
                break;
            }
        }
    }

    // Updates wait until the events are done, so one for a note that started in this block already
    // finds its note id. Start and end records that no MIDI event took are discarded here.
    for (int i = 0; i < numTaken; ++i)
    {
        const auto& r = taken[(size_t) i];
        if (r.atNoteOn || r.atNoteOff)
            continue;
        const auto t = zoda::makeTuning (static_cast<uint32_t> (sampleOffset + r.sampleOffset), r.channel, r.key,
                                         r.semitones, soundingNoteFor (r));
        push (out, t.header);
    }
}
} // namespace zibro::output
