#pragma once

// The notes sounding on node-graph instrument tracks. A patch's note source
// reads its track's notes from the block's evaluation state, so note starts
// and stops on such tracks land here instead of in the voice table, and the
// render copies one track's notes out before it runs that track's patch.
//
// Threads: every call runs under the internal voice table (TunedOutput's
// withInternalVoices or the table's callOrKeep), whose hold a block takes
// without waiting: start, stop and the clears where notes start and stop
// (the audio thread, the message thread for a transport stop and at
// preparation), collect on the audio thread. Each is a fixed, short walk;
// the table has a fixed capacity and never allocates.

#include "graph/engine/EvalState.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <vector>

namespace zibro::graphinst
{
class SoundingNotes
{
public:
    static constexpr int capacity = 256;

    // A sounding id is retuned; a full table drops the note.
    void start (int noteId, int trackId, float frequencyHz, float velocity) noexcept
    {
        Slot* freeSlot = nullptr;
        for (auto& s : slots)
        {
            if (s.active && s.noteId == noteId && s.trackId == trackId)
            {
                s.frequency = frequencyHz;
                return;
            }
            if (! s.active && freeSlot == nullptr)
                freeSlot = &s;
        }
        if (freeSlot == nullptr)
            return;
        // The order of starts, so a patch's note source follows the latest note.
        *freeSlot = { true, noteId, trackId, frequencyHz, velocity, (double) ++sequence };
    }

    void stop (int noteId) noexcept
    {
        for (auto& s : slots)
            if (s.active && s.noteId == noteId)
                s.active = false;
    }

    void clear() noexcept
    {
        for (auto& s : slots)
            s.active = false;
    }

    // Replaces out's contents with the track's notes; out must have room for
    // `capacity` entries so nothing allocates.
    void collect (int trackId, std::vector<Sonvale::grid::NoteObs>& out) const noexcept
    {
        out.clear();
        for (const auto& s : slots)
        {
            if (! s.active || s.trackId != trackId || out.size() >= out.capacity())
                continue;
            Sonvale::grid::NoteObs n;
            n.trackId = s.trackId;
            n.midiNote = s.frequency > 0.0f ? (int) std::lround (69.0 + 12.0 * std::log2 (s.frequency / 440.0)) : 60;
            n.velocity = s.velocity;
            n.startBeat = s.order;
            n.frequency = s.frequency;
            out.push_back (n);
        }
    }

    int countForTrack (int trackId) const noexcept
    {
        int n = 0;
        for (const auto& s : slots)
            n += s.active && s.trackId == trackId ? 1 : 0;
        return n;
    }

private:
    struct Slot
    {
        bool active = false;
        int noteId = -1;
        int trackId = -1;
        float frequency = 0.0f;
        float velocity = 0.0f;
        double order = 0.0;
    };
    std::array<Slot, capacity> slots {};
    std::uint64_t sequence = 0;
};
} // namespace zibro::graphinst
