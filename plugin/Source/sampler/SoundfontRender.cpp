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

    std::array<bool, kNumVoiceSlots> recordedSlots {};
    std::array<int, kNumVoiceSlots> renderedFrames {};
    float* scratch = voiceScratch.data();

    for (auto& [name, bank] : sf2Banks)
    {
        std::uint64_t marked = 0, owned = 0;
        std::array<int, kChannelsPerBank> recorded;
        recorded.fill (-1);
        for (int s = 0; s < kNumVoiceSlots; ++s)
        {
            const VoiceState& v = voices[(std::size_t) s];
            if (! v.inUse() || v.engine != SynthEngineType::Sf2 || v.channel < 0 || v.channel >= kChannelsPerBank
                || v.bankName != name)
                continue;
            owned |= std::uint64_t { 1 } << v.channel;
            if (v.trackId != trackId)
                continue;
            marked |= std::uint64_t { 1 } << v.channel;
            if (v.active && v.fadeInSamplesRemaining > 0)
            {
                recorded[(std::size_t) v.channel] = s;
                recordedSlots[(std::size_t) s] = true;
                renderedFrames[(std::size_t) s] =
                    v.startOffsetSamples < 0 ? frames : frames - std::clamp (v.startOffsetSamples, 0, frames - 1);
            }
        }
        // Voices on channels no slot holds any more play out with the track
        // that held them last, so they end instead of waiting for a new note.
        for (int c = 0; c < kChannelsPerBank; ++c)
            if (((owned >> c) & 1u) == 0 && bank.channelTrack[(std::size_t) c] == trackId)
                marked |= std::uint64_t { 1 } << c;
        if (marked == 0)
            continue;

        sf2::Player& player = *bank.player;
        // Voices that add straight into the output go to the player a few at
        // a time, so it can render them side by side; the group is flushed
        // before a voice that is shaped here, keeping the voice order.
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
            if (((marked >> c) & 1u) == 0)
                continue;
            int offset = 0, length = frames, total = 1, done = 0, fadeCount = 0;
            const int s = recorded[(std::size_t) c];
            if (s >= 0)
            {
                const VoiceState& slot = voices[(std::size_t) s];
                offset = std::clamp (slot.startOffsetSamples, 0, frames - 1);
                if (player.voicePlayIndex (vi) >= slot.firstVoiceOrder)
                {
                    length = frames - offset;
                    total = std::max (1, slot.fadeInTotalSamples);
                    const int remaining = std::clamp (slot.fadeInSamplesRemaining, 0, total);
                    done = total - remaining;
                    fadeCount = std::min (length, remaining);
                }
                else
                {
                    offset = 0;
                }
            }
            if (fadeCount == 0)
            {
                // Nothing to shape: the voice adds straight into the output.
                group[grouped] = vi;
                groupOffsets[grouped] = offset;
                groupLengths[grouped] = length;
                if (++grouped == sf2::Voice::kLanes)
                    flush();
                continue;
            }
            flush();
            for (int pos = 0; pos < length;)
            {
                const int n = std::min (kScratchFrames, length - pos);
                std::fill (scratch, scratch + 2 * n, 0.0f);
                player.renderVoice (vi, scratch, n);
                float* o = out + 2 * (offset + pos);
                for (int i = 0; i < n; ++i)
                {
                    const int k = pos + i;
                    const float g = k < fadeCount ? (float) (done + k) / (float) total : 1.0f;
                    o[2 * i] += scratch[2 * i] * g;
                    o[2 * i + 1] += scratch[2 * i + 1] * g;
                }
                pos += n;
            }
        }
        flush();
    }

    for (int s = 0; s < kNumVoiceSlots; ++s)
        if (recordedSlots[(std::size_t) s])
        {
            VoiceState& slot = voices[(std::size_t) s];
            slot.fadeInSamplesRemaining = std::max (0, slot.fadeInSamplesRemaining - renderedFrames[(std::size_t) s]);
            slot.startOffsetSamples = 0;
        }

    if (sfizz != nullptr)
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
            // The note's gain already reached the instrument as controller 114
            // at note-on; it is not applied a second time here.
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

    for (int i = 0; i < 2 * frames; ++i)
        out[i] *= outputGain;
    endRenderLocked();
    return true;
}
