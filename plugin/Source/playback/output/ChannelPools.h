#pragma once

// Member-channel pools and the per-track state of the hosted-instrument
// route.
//
// MpeChannelPool: the processor output's MPE member channels 2..16, shared by
// the audio thread and the message thread (note previews): one atomic word of
// in-use bits, so no call waits for the other thread.
//
// HostedRouteState: per track index the hosted instrument's MIDI stream for
// the block, its member channels, whether its MPE configuration was sent and
// the frequency each key was last retuned to by MTS. Audio thread only, no
// lock; ensureTrackCount allocates and runs only when the track count
// changes (which resets everything).

#include "playback/output/NotSentCount.h"
#include "playback/output/OutputModes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zibro::output
{
class MpeChannelPool
{
public:
    // Lowest free channel 2..16, marked in use; 2 (unmarked) when all are taken.
    int allocate() noexcept;
    // Lowest free channel 2..16, marked in use; 0 when all are taken: the
    // caller then sends the note nowhere on this output, and it is counted.
    int allocateFree() noexcept;
    // Channels outside 2..16 are ignored.
    void release (int channel) noexcept;
    void clear() noexcept;
    bool isInUse (int channel) const noexcept;
    // Notes allocateFree found no channel for.
    std::uint64_t notSent() const noexcept { return refused.get(); }

private:
    int take (int whenFull) noexcept;

    std::atomic<std::uint32_t> inUse { 0 }; // bit i: channel i + 2
    NotSentCount refused;
};

class HostedRouteState
{
public:
    static constexpr int memberChannels = 15;

    static constexpr int maxTrackCount = 256;

    // Storage for every possible track, made once (message thread, before
    // blocks run); later count changes reuse it.
    void reserveAllTracks();
    // No-op when already that count; otherwise every track's state starts
    // afresh. Within the reserved storage this allocates nothing.
    void ensureTrackCount (int count);
    int trackCount() const noexcept { return count; }
    // Start of every block.
    void clearStreams() noexcept;

    juce::MidiBuffer* stream (int trackIndex) noexcept;

    int allocateChannel (int trackIndex) noexcept;
    // The same, but 0 when all are taken (counted: the note is not sent on
    // this stream) or the index is invalid.
    int allocateFreeChannel (int trackIndex) noexcept;
    void releaseChannel (int trackIndex, int channel) noexcept;
    void releaseAllChannels (int trackIndex) noexcept;
    bool isChannelInUse (int trackIndex, int channel) const noexcept;

    bool isMpeConfigured (int trackIndex) const noexcept;
    // MPE configuration into the track's stream; sets the configured bit.
    void sendMpeConfiguration (int trackIndex, int bendRangeSemitones);
    void clearMpeConfigured (int trackIndex) noexcept;

    // MTS single-note retune of `key` to its equal-tempered pitch moved by
    // `semitoneOffset`, unless the key was last sent a frequency within
    // 0.1 cent of it. True when a message was written.
    // A target above the highest pitch MTS encodes is sent as that pitch and counted.
    bool addMtsRetuneIfNeeded (int trackIndex, int key, double semitoneOffset, int sampleOffset);
    double lastSentHz (int trackIndex, int key) const noexcept;
    // Retunes sent clamped to the highest encodable pitch, over all tracks. Any thread.
    int getMtsClampedRetunes() const noexcept { return mtsClampedRetunes.load (std::memory_order_relaxed); }

    // The key an MTS-retuned note of `hz` sounds on: its own key unless that
    // key already sounds with another tuning (a retune would move the other
    // note too), then the nearest key that sounds nothing. The key is held
    // until releaseMtsKey. -1 when every key sounds with another tuning
    // (counted: the note is not sent on this stream).
    int holdMtsKey (int trackIndex, int key, double hz) noexcept;
    void releaseMtsKey (int trackIndex, int key) noexcept;

    // Notes that found no member channel, and no MTS key, on any track.
    std::uint64_t notSentForChannels() const noexcept { return channelsRefused.get(); }
    std::uint64_t notSentForMtsKeys() const noexcept { return mtsKeysRefused.get(); }
    // Where each track's loaded instrument takes per-note tuning: a table
    // of maxTrackCount entries by track index, kept by whoever loads the
    // instruments (set once, before blocks run). Without one every track
    // reads as unknown.
    void setTuningReachSource (const std::atomic<std::uint8_t>* table) noexcept { reachTable = table; }
    HostedTuningReach tuningReach (int trackIndex) const noexcept;
    // The track's tuning flags for the instrument loaded on it.
    HostedTuningFlags tuningFlags (int trackIndex, const Sonvale::Track* track) const noexcept
    {
        return hostedTuningFlags (track, tuningReach (trackIndex));
    }

private:
    bool valid (int trackIndex) const noexcept { return trackIndex >= 0 && trackIndex < count; }

    int count = 0;
    const std::atomic<std::uint8_t>* reachTable = nullptr;

    std::vector<juce::MidiBuffer> streams;
    std::vector<std::array<bool, memberChannels>> channelInUse;
    std::vector<bool> mpeConfigured;
    std::vector<std::array<double, 128>> mtsLastSentHz;
    std::vector<std::array<uint16_t, 128>> mtsKeyNotes; // notes sounding on each key
    std::atomic<int> mtsClampedRetunes { 0 };
    NotSentCount channelsRefused, mtsKeysRefused;
};
} // namespace zibro::output
