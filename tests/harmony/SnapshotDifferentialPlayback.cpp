/*
 * Runs DAW playback over a snapshot against a recording host and compares what two such runs sent
 * out. play points the host and the note view at the snapshot, collects the MIDI of its blocks,
 * and leaves voice calls and tuning in the host for difference to read. The records start afresh
 * with each call, but the playback state stays, so notes begun under one snapshot can end under
 * the next.
 */
#include "SnapshotDifferentialPlayback.h"

#include "../playback_output/OutputTestSupport.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/FullSnapshotBuild.h"

#include <bit>
#include <utility>

namespace snapshotdiff
{
struct SnapshotPlayer::Parts
{
    // Frequencies as the processor's host answers them: the snapshot's query.
    struct Host : outtest::FakeHost
    {
        // Not owned: it points at held and must be set before playback asks for a frequency.
        const Sonvale::harmony::FrequencySnapshot* snapshot = nullptr;
        float noteFrequency (int noteId) noexcept override { return Sonvale::harmony::frequencyIn (*snapshot, noteId); }
    };
    std::unique_ptr<Sonvale::harmony::FrequencySnapshot> held;
    Host host;
    outtest::DawOutput output;
    std::vector<outtest::Msg> played;
};

SnapshotPlayer::SnapshotPlayer() : parts (std::make_unique<Parts>())
{
    parts->output.block.numSamples = 256;
    parts->output.out.ensureSize (1 << 16);
}

SnapshotPlayer::~SnapshotPlayer() = default;

void SnapshotPlayer::play (std::unique_ptr<Sonvale::harmony::FrequencySnapshot> next, const std::vector<Sonvale::Track>& tracks, double ppq, int blocks)
{
    auto& [held, host, output, played] = *parts;
    // This frees the previous snapshot, so the host's pointer is stale until the next line sets
    // it, and the view below must be built after both.
    held = std::move (next);
    host.snapshot = held.get();
    output.hosted.ensureTrackCount (static_cast<int> (tracks.size()));
    output.rebuilt = true;
    played.clear();
    host.voices.clear();
    host.mts.clear();
    const auto& b = output.block;
    const zibro::output::RenderNotesView view { &held->notes, &held->noteIndex, &held->notesByStart, held->longestNoteLength };
    // Each block moves ppq on by its own length in beats: 256 samples at 48000 Hz and 120 bpm are
    // about 0.0107 beats.
    for (int k = 0; k < blocks; ++k, ppq += b.numSamples / b.sampleRate * b.bpm / 60.0)
    {
        output.playBlock (view, tracks, host, ppq, true);
        for (auto& m : outtest::flatten (output.out))
            played.push_back (std::move (m));
    }
}

std::string SnapshotPlayer::difference (const SnapshotPlayer& first, const SnapshotPlayer& second)
{
    const auto& a = *first.parts;
    const auto& b = *second.parts;
    if (! (a.played == b.played))
        return "MIDI out differs (" + std::to_string (a.played.size()) + " and " + std::to_string (b.played.size()) + " messages)";
    if (a.host.voices.size() != b.host.voices.size())
        return "voice calls " + std::to_string (a.host.voices.size()) + " != " + std::to_string (b.host.voices.size());
    for (size_t i = 0; i < a.host.voices.size(); ++i)
    {
        const auto& x = a.host.voices[i];
        const auto& y = b.host.voices[i];
        // Frequencies are compared by their bits, so a difference in the last place counts, and so
        // does 0.0 against -0.0.
        if (x.kind != y.kind || x.noteId != y.noteId || std::bit_cast<uint32_t> (x.hz) != std::bit_cast<uint32_t> (y.hz)
            || x.trackId != y.trackId || x.offset != y.offset)
            return "voice call " + std::to_string (i) + " (note " + std::to_string (y.noteId) + ") differs";
    }
    return a.host.mts == b.host.mts ? std::string() : "MTS-ESP tuning differs";
}

size_t SnapshotPlayer::messages() const noexcept
{
    return parts->played.size();
}

void playAlong (EditRun& run, size_t* playbacks, size_t* messages)
{
    auto players = std::make_shared<std::pair<SnapshotPlayer, SnapshotPlayer>>();
    // This replaces a check already set, whereas soundAlong keeps one, so playAlong has to be
    // called first when both are wanted. The run and the counters are held by reference or pointer
    // and must outlive the check.
    run.alsoCheck = [players, &run, playbacks, messages] (auto& got, auto& want, size_t at) -> std::string {
        if (at % 100 != 0)
            return {};
        // Step 300 gives 3 * 37 = 111, so beat 111.125.
        const double ppq = static_cast<double> ((at / 100 * 37) % 256) + 0.125;
        players->first.play (std::move (got), run.tracks(), ppq, 3);
        players->second.play (std::move (want), run.tracks(), ppq, 3);
        if (playbacks != nullptr)
            ++*playbacks;
        if (messages != nullptr)
            *messages += players->first.messages();
        return SnapshotPlayer::difference (players->first, players->second);
    };
}
} // namespace snapshotdiff
