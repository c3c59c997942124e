#include "sampler/SoundfontSynth.h"

#include <algorithm>
#include <cstring>

// Audio thread. Renders in pieces of kScratchFrames so the fixed scratch
// buffers serve any block length without allocating.
void SoundfontSynth::render (float* out, int frames, int channels) noexcept
{
    if (out == nullptr || frames <= 0 || channels <= 0)
        return;
    std::memset (out, 0, sizeof (float) * (std::size_t) frames * (std::size_t) channels);
    const juce::SpinLock::ScopedTryLockType sl (lock);
    if (! sl.isLocked())
        return; // a bank is loading: silence for this block, never a wait
    applyPendingReleasesLocked();
    float* scratch = mixScratch.data();

    auto addScratch = [&] (int offset, int n) {
        if (channels == 2)
        {
            float* o = out + 2 * offset;
            for (int i = 0; i < 2 * n; ++i)
                o[i] += scratch[i];
        }
        else
        {
            float* o = out + offset;
            for (int f = 0; f < n; ++f)
                o[f] += (scratch[2 * f] + scratch[2 * f + 1]) * 0.5f;
        }
    };

    for (int done = 0; done < frames;)
    {
        const int n = std::min (kScratchFrames, frames - done);
        for (auto& b : sf2Banks)
        {
            b.second.player->render (scratch, n, false);
            addScratch (done, n);
        }
        if (sfizz != nullptr && sfizz->hasAnyLoaded())
        {
            std::fill (scratch, scratch + 2 * n, 0.0f);
            sfizz->renderBlock (scratch, n);
            addScratch (done, n);
        }
        done += n;
    }
    const std::size_t total = (std::size_t) frames * (std::size_t) channels;
    for (std::size_t i = 0; i < total; ++i)
        out[i] *= outputGain;
    cleanupReleasingVoicesLocked();
    endRenderLocked();
}

namespace
{
// Where a voice of the track plays in the block, and the part of it still
// fading in: `fadeCount` frames rising from `done` / `total`.
struct VoiceSpan
{
    int offset = 0, length = 0, total = 1, done = 0, fadeCount = 0;
};

// A voice on a channel whose note starts in this block starts at the note's
// offset and fades in; older voices left on the channel play the whole block.
VoiceSpan trackVoiceSpan (const SoundfontSynth::VoiceState* slot, std::uint32_t playIndex, int frames) noexcept
{
    VoiceSpan span;
    span.length = frames;
    if (slot == nullptr)
        return span;
    span.offset = std::clamp (slot->startOffsetSamples, 0, frames - 1);
    if (playIndex >= slot->firstVoiceOrder)
    {
        span.length = frames - span.offset;
        span.total = std::max (1, slot->fadeInTotalSamples);
        const int remaining = std::clamp (slot->fadeInSamplesRemaining, 0, span.total);
        span.done = span.total - remaining;
        span.fadeCount = std::min (span.length, remaining);
    }
    else
    {
        span.offset = 0;
    }
    return span;
}

// One voice through the scratch buffer, its fade-in shaped here.
void renderFadingVoice (sf2::Player& player, int vi, const VoiceSpan& span, float* scratch, float* out) noexcept
{
    for (int pos = 0; pos < span.length;)
    {
        const int n = std::min (SoundfontSynth::kScratchFrames, span.length - pos);
        std::fill (scratch, scratch + 2 * n, 0.0f);
        player.renderVoice (vi, scratch, n);
        float* o = out + 2 * (span.offset + pos);
        for (int i = 0; i < n; ++i)
        {
            const int k = pos + i;
            const float g = k < span.fadeCount ? (float) (span.done + k) / (float) span.total : 1.0f;
            o[2 * i] += scratch[2 * i] * g;
            o[2 * i + 1] += scratch[2 * i + 1] * g;
        }
        pos += n;
    }
}
} // namespace

// The bank's channels that play for the track: those its slots hold, and
// those no slot holds any more whose last holder was the track (their voices
// play out with it, so they end instead of waiting for a new note). Slots
// fading in are recorded per channel with the frames this block renders of them.
SoundfontSynth::ChannelMask SoundfontSynth::trackChannelsLocked (const std::string& name, const Sf2Bank& bank, int trackId, int frames,
                                                   ChannelSlots& recorded, SlotFlags& recordedSlots,
                                                   SlotFrames& renderedFrames) const noexcept
{
    ChannelMask marked, owned;
    std::fill (recorded.begin(), recorded.begin() + bank.channelsUsed, -1);
    for (int s = 0; s < kNumVoiceSlots; ++s)
    {
        const VoiceState& v = voices[(std::size_t) s];
        if (! v.inUse() || v.engine != SynthEngineType::Sf2 || v.channel < 0 || v.channel >= kChannelsPerBank
            || v.bankName != name)
            continue;
        owned.set ((std::size_t) v.channel);
        if (v.trackId != trackId)
            continue;
        marked.set ((std::size_t) v.channel);
        if (v.active && v.fadeInSamplesRemaining > 0)
        {
            recorded[(std::size_t) v.channel] = s;
            recordedSlots[(std::size_t) s] = true;
            renderedFrames[(std::size_t) s] =
                v.startOffsetSamples < 0 ? frames : frames - std::clamp (v.startOffsetSamples, 0, frames - 1);
        }
    }
    for (int c = 0; c < bank.channelsUsed; ++c)
        if (! owned.test ((std::size_t) c) && bank.channelTrack[(std::size_t) c] == trackId)
            marked.set ((std::size_t) c);
    return marked;
}

// The bank's voices on the marked channels, added into `out`. Voices that add
// straight into the output go to the player a few at a time, so it can render
// them side by side; the group is flushed before a voice that is shaped here,
// keeping the voice order.
void SoundfontSynth::renderTrackVoicesLocked (sf2::Player& player, const ChannelMask& marked, const ChannelSlots& recorded,
                                              float* out, int frames) noexcept
{
    float* scratch = voiceScratch.data();
    int group[sf2::Voice::kLanes], groupOffsets[sf2::Voice::kLanes], groupLengths[sf2::Voice::kLanes];
    int grouped = 0;
    auto flush = [&] {
        player.renderVoices (group, groupOffsets, groupLengths, grouped, out);
        grouped = 0;
    };
    for (int vi = 0; vi < player.voiceCount(); ++vi)
    {
        if (! player.voicePlaying (vi))
            continue;
        const int c = player.voiceChannel (vi);
        if (! marked.test ((std::size_t) c))
            continue;
        const int s = recorded[(std::size_t) c];
        const auto span = trackVoiceSpan (s >= 0 ? &voices[(std::size_t) s] : nullptr, player.voicePlayIndex (vi), frames);
        if (span.fadeCount == 0)
        {
            // Nothing to shape: the voice adds straight into the output.
            group[grouped] = vi;
            groupOffsets[grouped] = span.offset;
            groupLengths[grouped] = span.length;
            if (++grouped == sf2::Voice::kLanes)
                flush();
            continue;
        }
        flush();
        renderFadingVoice (player, vi, span, scratch, out);
    }
    flush();
}

// Every SFZ instrument a slot of the track plays, added into `out`. The
// note's gain already went to the instrument with its note-on; it is not
// applied a second time here.
void SoundfontSynth::renderTrackSfzLocked (int trackId, float* out, int frames) noexcept
{
    for (const auto& [name, type] : engineTypes)
    {
        if (type != SynthEngineType::Sfz)
            continue;
        const VoiceState* first = nullptr;
        for (const auto& v : voices)
            if (v.inUse() && v.trackId == trackId && v.engine == SynthEngineType::Sfz && v.bankName == name)
            {
                first = &v;
                break;
            }
        if (first == nullptr)
            continue;
        for (int pos = 0; pos < frames;)
        {
            const int n = std::min (kScratchFrames, frames - pos);
            float* scratchSfz = sfzScratch.data();
            std::fill (scratchSfz, scratchSfz + 2 * n, 0.0f);
            sfizz->renderBlock (name, scratchSfz, n);
            float* o = out + 2 * pos;
            for (int i = 0; i < 2 * n; ++i)
                o[i] += scratchSfz[i];
            pos += n;
        }
    }
}

// Audio thread.
bool SoundfontSynth::renderTrackStereoInterleaved (int trackId, float* out, int frames) noexcept
{
    if (out == nullptr || frames < 1)
        return false;
    std::memset (out, 0, sizeof (float) * 2 * (std::size_t) frames);
    const juce::SpinLock::ScopedTryLockType sl (lock);
    if (! sl.isLocked())
        return false; // a bank is loading: silence for this block, never a wait
    applyPendingReleasesLocked();

    SlotFlags recordedSlots {};
    SlotFrames renderedFrames {};
    for (auto& [name, bank] : sf2Banks)
    {
        ChannelSlots recorded;
        const ChannelMask marked = trackChannelsLocked (name, bank, trackId, frames, recorded, recordedSlots, renderedFrames);
        if (marked.any())
            renderTrackVoicesLocked (*bank.player, marked, recorded, out, frames);
    }

    for (int s = 0; s < kNumVoiceSlots; ++s)
        if (recordedSlots[(std::size_t) s])
        {
            VoiceState& slot = voices[(std::size_t) s];
            slot.fadeInSamplesRemaining = std::max (0, slot.fadeInSamplesRemaining - renderedFrames[(std::size_t) s]);
            slot.startOffsetSamples = 0;
        }

    if (sfizz != nullptr)
        renderTrackSfzLocked (trackId, out, frames);

    for (int i = 0; i < 2 * frames; ++i)
        out[i] *= outputGain;
    endRenderLocked();
    return true;
}
