#pragma once

// What a block plays of a render snapshot, without a processor: DAW
// playback's pass over the snapshot's notes (the notes ending, starting and
// already sounding in the block, their frequencies, channels and tuning) into
// the MIDI output, the internal voices it starts with their frequencies, and
// the MTS-ESP tuning it publishes, recorded as the output tests' host does.
// Two players fed two snapshots of one project play the same block, bit for
// bit, when the snapshots are the same to every reader.

#include "../playback_output/OutputTestSupport.h"
#include "SnapshotDifferential.h"
#include "harmony/FullSnapshotBuild.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "model/Track.h"

#include <bit>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace snapshotdiff
{
class SnapshotPlayer
{
public:
    SnapshotPlayer()
    {
        output.block.numSamples = 256;
        output.out.ensureSize (1 << 16);
    }

    // Plays `blocks` consecutive blocks of the host's transport from ppq on
    // the snapshot (the one before it still sounding what it started).
    void play (std::unique_ptr<Sonvale::harmony::FrequencySnapshot> next, const std::vector<Sonvale::Track>& tracks, double ppq, int blocks)
    {
        held = std::move (next);
        host.snapshot = held.get();
        output.hosted.ensureTrackCount (static_cast<int> (tracks.size()));
        output.rebuilt = true;
        played.clear();
        host.voices.clear();
        host.mts.clear();
        const auto& b = output.block;
        const zibro::output::RenderNotesView view { &held->notes, &held->noteIndex, &held->notesByStart, held->longestNoteLength };
        for (int k = 0; k < blocks; ++k, ppq += b.numSamples / b.sampleRate * b.bpm / 60.0)
        {
            output.playBlock (view, tracks, host, ppq, true);
            for (auto& m : outtest::flatten (output.out))
                played.push_back (std::move (m));
        }
    }

    // What differs between two players' last blocks (empty: nothing).
    static std::string difference (const SnapshotPlayer& a, const SnapshotPlayer& b)
    {
        if (! (a.played == b.played))
            return "MIDI out differs (" + std::to_string (a.played.size()) + " and " + std::to_string (b.played.size()) + " messages)";
        if (a.host.voices.size() != b.host.voices.size())
            return "voice calls " + std::to_string (a.host.voices.size()) + " != " + std::to_string (b.host.voices.size());
        for (size_t i = 0; i < a.host.voices.size(); ++i)
        {
            const auto& x = a.host.voices[i];
            const auto& y = b.host.voices[i];
            if (x.kind != y.kind || x.noteId != y.noteId || std::bit_cast<uint32_t> (x.hz) != std::bit_cast<uint32_t> (y.hz)
                || x.trackId != y.trackId || x.offset != y.offset)
                return "voice call " + std::to_string (i) + " (note " + std::to_string (y.noteId) + ") differs";
        }
        return a.host.mts == b.host.mts ? std::string() : "MTS-ESP tuning differs";
    }

    size_t messages() const noexcept { return played.size(); }

private:
    // Frequencies as the processor's host answers them: the snapshot's query.
    struct Host : outtest::FakeHost
    {
        const Sonvale::harmony::FrequencySnapshot* snapshot = nullptr;
        float noteFrequency (int noteId) noexcept override { return Sonvale::harmony::frequencyIn (*snapshot, noteId); }
    };

    std::unique_ptr<Sonvale::harmony::FrequencySnapshot> held;
    Host host;
    outtest::DawOutput output;
    std::vector<outtest::Msg> played;
};

} // namespace snapshotdiff
