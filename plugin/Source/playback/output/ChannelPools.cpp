/*
 * Hands out MIDI channels 2 to 16 and tunable keys to notes. MpeChannelPool keeps one set of
 * channels in an atomic bit mask, while HostedRouteState keeps channel flags, a message stream, an
 * MPE flag and key tunings for each track. For tunings, addMtsRetuneIfNeeded() records the
 * frequency it last wrote for a key, and holdMtsKey() compares against that record to decide
 * whether a note may share a key, counting holders until releaseMtsKey().
 */
#include "playback/output/ChannelPools.h"

#include "playback/output/TuningMessages.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace zibro::output
{
// The lowest free bit, claimed by compare-and-swap: a thread that loses the
// race looks again at what the other left.
int MpeChannelPool::take (int whenFull) noexcept
{
    auto bits = inUse.load (std::memory_order_relaxed);
    for (;;)
    {
        // Bits 0 to 14 stand for channels 2 to 16; the mask keeps the higher bits from looking
        // free.
        const auto free = ~bits & 0x7fffu;
        if (free == 0)
            return whenFull;
        // Isolates the lowest set bit. With channels 2 and 3 taken, free is 0x7ffc and bit is 4,
        // whose two trailing zeros give channel 4.
        const auto bit = free & (0u - free);
        if (inUse.compare_exchange_weak (bits, bits | bit, std::memory_order_acq_rel, std::memory_order_relaxed))
            return std::countr_zero (bit) + 2;
    }
}

// With all fifteen channels taken this still returns channel 2, which the note then shares with
// its current holder.
int MpeChannelPool::allocate() noexcept { return take (2); }

// Unlike allocate(), never shares: a full pool gives 0, which is no channel, and the refusal is
// counted. Passing that 0 to release() does nothing.
int MpeChannelPool::allocateFree() noexcept
{
    const int channel = take (0);
    if (channel == 0)
        refused.add();
    return channel;
}

void MpeChannelPool::release (int channel) noexcept
{
    if (channel < 2 || channel > 16)
        return;
    inUse.fetch_and (~(1u << (channel - 2)), std::memory_order_acq_rel);
}

void MpeChannelPool::clear() noexcept { inUse.store (0, std::memory_order_release); }

bool MpeChannelPool::isInUse (int channel) const noexcept
{
    if (channel < 2 || channel > 16)
        return false;
    return (inUse.load (std::memory_order_acquire) & (1u << (channel - 2))) != 0;
}

HostedTuningReach HostedRouteState::tuningReach (int trackIndex) const noexcept
{
    if (reachTable == nullptr || trackIndex < 0 || trackIndex >= maxTrackCount)
        return HostedTuningReach::unknown;
    // A stored byte above the value of neither reads as unknown instead of being cast to the enum.
    const auto r = reachTable[trackIndex].load (std::memory_order_acquire);
    return r <= (std::uint8_t) HostedTuningReach::neither ? (HostedTuningReach) r : HostedTuningReach::unknown;
}

void HostedRouteState::reserveAllTracks()
{
    // Only storage is sized here; count stays as it is until ensureTrackCount() sets it. A
    // repeated call returns at once.
    if ((int) streams.size() >= maxTrackCount)
        return;
    streams.resize ((size_t) maxTrackCount);
    for (auto& s : streams)
        s.ensureSize (2048); // room for an MPE configuration and a block of notes
    channelInUse.resize ((size_t) maxTrackCount);
    mpeConfigured.resize ((size_t) maxTrackCount);
    mtsLastSentHz.resize ((size_t) maxTrackCount);
    mtsKeyNotes.resize ((size_t) maxTrackCount);
}

// Any change of count, up or down, resets every track in the new range, including those that were
// there before; an equal count touches nothing. Shrinking keeps the storage, so growing back
// within it does not resize the arrays.
void HostedRouteState::ensureTrackCount (int newCount)
{
    newCount = std::max (0, newCount);
    if (newCount == count)
        return;
    if ((int) streams.size() < newCount)
    {
        // Beyond the reserved storage (never the case once reserved): grow.
        const auto old = streams.size();
        streams.resize ((size_t) newCount);
        for (size_t i = old; i < streams.size(); ++i)
            streams[i].ensureSize (2048);
        channelInUse.resize ((size_t) newCount);
        mpeConfigured.resize ((size_t) newCount);
        mtsLastSentHz.resize ((size_t) newCount);
        mtsKeyNotes.resize ((size_t) newCount);
    }
    count = newCount;
    for (int i = 0; i < count; ++i)
    {
        streams[(size_t) i].clear();
        channelInUse[(size_t) i].fill (false);
        mpeConfigured[(size_t) i] = false;
        // Zero means nothing sent yet, so the next retune of each key goes out whatever its pitch.
        mtsLastSentHz[(size_t) i].fill (0.0);
        mtsKeyNotes[(size_t) i].fill (0);
    }
}

void HostedRouteState::clearStreams() noexcept
{
    for (int i = 0; i < count; ++i)
        streams[(size_t) i].clear();
}

juce::MidiBuffer* HostedRouteState::stream (int trackIndex) noexcept
{
    return valid (trackIndex) ? &streams[(size_t) trackIndex] : nullptr;
}

// When the track is full or not valid, the answer is channel 2 and no flag changes, so the caller
// cannot tell a shared channel from a free one. allocateFreeChannel() returns 0 instead.
int HostedRouteState::allocateChannel (int trackIndex) noexcept
{
    if (! valid (trackIndex))
        return 2;
    auto& flags = channelInUse[(size_t) trackIndex];
    for (int i = 0; i < memberChannels; ++i)
        if (! flags[(size_t) i])
        {
            flags[(size_t) i] = true;
            return i + 2;
        }
    return 2;
}

int HostedRouteState::allocateFreeChannel (int trackIndex) noexcept
{
    if (! valid (trackIndex))
        return 0;
    auto& flags = channelInUse[(size_t) trackIndex];
    for (int i = 0; i < memberChannels; ++i)
        if (! flags[(size_t) i])
        {
            flags[(size_t) i] = true;
            return i + 2;
        }
    channelsRefused.add();
    return 0;
}

void HostedRouteState::releaseChannel (int trackIndex, int channel) noexcept
{
    if (valid (trackIndex) && channel >= 2 && channel <= 16)
        channelInUse[(size_t) trackIndex][(size_t) (channel - 2)] = false;
}

void HostedRouteState::releaseAllChannels (int trackIndex) noexcept
{
    if (valid (trackIndex))
        channelInUse[(size_t) trackIndex].fill (false);
}

bool HostedRouteState::isChannelInUse (int trackIndex, int channel) const noexcept
{
    return valid (trackIndex) && channel >= 2 && channel <= 16 && channelInUse[(size_t) trackIndex][(size_t) (channel - 2)];
}

bool HostedRouteState::isMpeConfigured (int trackIndex) const noexcept
{
    return valid (trackIndex) && mpeConfigured[(size_t) trackIndex];
}

// Writes the configuration on every call without looking at the flag; isMpeConfigured() lets a
// caller avoid repeats.
void HostedRouteState::sendMpeConfiguration (int trackIndex, int bendRangeSemitones)
{
    if (! valid (trackIndex))
        return;
    writeMpeConfiguration (streams[(size_t) trackIndex], bendRangeSemitones);
    mpeConfigured[(size_t) trackIndex] = true;
}

void HostedRouteState::clearMpeConfigured (int trackIndex) noexcept
{
    if (valid (trackIndex))
        mpeConfigured[(size_t) trackIndex] = false;
}

// Returns true only when a message was added to the track's stream. The target is the key's
// equal-tempered frequency shifted by the offset, so an offset of 12 doubles it.
bool HostedRouteState::addMtsRetuneIfNeeded (int trackIndex, int key, double semitoneOffset, int sampleOffset)
{
    if (! valid (trackIndex))
        return false;
    const int k = std::clamp (key, 0, 127);
    const double target = static_cast<double> (equalTemperedHz (k)) * std::pow (2.0, semitoneOffset / 12.0);
    double& last = mtsLastSentHz[(size_t) trackIndex][(size_t) k];
    // Differences under 0.1 cent are not sent again: from 440 Hz, a target of 440.01 (about 0.04
    // cent) is skipped and 440.05 (about 0.2 cent) is sent.
    if (last > 0.0 && std::abs (1200.0 * std::log2 (target / last)) < 0.1)
        return false;
    bool clamped = false;
    addRawMessage (streams[(size_t) trackIndex], mtsSingleNoteTuningBytes (k, target, &clamped), std::max (sampleOffset, 0));
    if (clamped)
        mtsClampedRetunes.fetch_add (1, std::memory_order_relaxed);
    // The requested frequency is kept even when the message had to be clamped, so the same request
    // is not sent and counted again.
    last = target;
    return true;
}

double HostedRouteState::lastSentHz (int trackIndex, int key) const noexcept
{
    if (! valid (trackIndex) || key < 0 || key > 127)
        return 0.0;
    return mtsLastSentHz[(size_t) trackIndex][(size_t) key];
}
// Picks a key where a note of hz can sound without retuning a held one, and counts the hold. The
// wanted key is used when it is free or its last sent tuning is within 0.1 cent of hz. This sends
// no tuning itself, and an invalid track gets the clamped key uncounted.
int HostedRouteState::holdMtsKey (int trackIndex, int key, double hz) noexcept
{
    const int k = std::clamp (key, 0, 127);
    if (! valid (trackIndex))
        return k;
    auto& notes = mtsKeyNotes[(size_t) trackIndex];
    const auto& sent = mtsLastSentHz[(size_t) trackIndex];
    const auto tunedAlike = [&] (int j) {
        return sent[(size_t) j] > 0.0 && hz > 0.0 && std::abs (1200.0 * std::log2 (hz / sent[(size_t) j])) < 0.1;
    };
    int chosen = k;
    if (notes[(size_t) k] > 0 && ! tunedAlike (k))
    {
        chosen = -1;
        // Searches outwards for the nearest key without holders, the upper one first: for key 60
        // it tries 61, 59, 62, 58 and so on, skipping keys outside 0 to 127.
        for (int d = 1; d < 128; ++d)
        {
            if (k + d <= 127 && notes[(size_t) (k + d)] == 0)
            {
                chosen = k + d;
                break;
            }
            if (k - d >= 0 && notes[(size_t) (k - d)] == 0)
            {
                chosen = k - d;
                break;
            }
        }
        // Every key sounds with another tuning: sharing one would retune it.
        if (chosen < 0)
        {
            mtsKeysRefused.add();
            return -1;
        }
    }
    // The count stops at its ceiling rather than wrapping to 0, which would make a held key look
    // free.
    if (notes[(size_t) chosen] < 0xFFFF)
        ++notes[(size_t) chosen];
    return chosen;
}

// Needs the key that holdMtsKey() returned, which can differ from the one asked for; a refused -1
// is ignored. An extra release leaves the count at 0.
void HostedRouteState::releaseMtsKey (int trackIndex, int key) noexcept
{
    if (! valid (trackIndex) || key < 0 || key > 127)
        return;
    auto& n = mtsKeyNotes[(size_t) trackIndex][(size_t) key];
    if (n > 0)
        --n;
}
} // namespace zibro::output
