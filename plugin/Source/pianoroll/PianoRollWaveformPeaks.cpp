/*
 * Finds the loudest sample in a range by reading a pyramid of block maxima instead of the audio,
 * and keeps those pyramids between paints. Pool samples are cached by address with a weak
 * reference, and their audio is read in place. Rendered phrases are copied out under the track's
 * mutex and rebuilt when their keys differ from the stored ones. A caller hands peak the same
 * samples the levels were built from, since the ends of a range are read from the audio itself.
 */
#include "pianoroll/PianoRollWaveformPeaks.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace pianoroll
{
// With blocks of 16, 40 samples give 3 maxima, then 2, then 1, where the loop stops. An empty
// input leaves no levels.
void PeakLevels::build (const float* samples, int n)
{
    count = std::max (0, n);
    levels.clear();
    if (count == 0 || samples == nullptr)
        return;
    std::vector<float> first ((size_t) ((count + baseBlock - 1) / baseBlock), 0.0f);
    for (int i = 0; i < count; ++i)
    {
        auto& m = first[(size_t) (i / baseBlock)];
        m = std::max (m, std::abs (samples[i]));
    }
    levels.push_back (std::move (first));
    while (levels.back().size() > 1)
    {
        const auto& below = levels.back();
        std::vector<float> next ((below.size() + 1) / 2);
        // With an odd number of blocks the last one has no partner and moves up alone.
        for (size_t b = 0; b < next.size(); ++b)
            next[b] = 2 * b + 1 < below.size() ? std::max (below[2 * b], below[2 * b + 1]) : below[2 * b];
        levels.push_back (std::move (next));
    }
}

// The range is half-open. For 10..70 in a longer sample, the loops scan samples 10 to 15 and 64 to
// 69, leaving blocks 1 to 3. Block 1 is read at the lowest level, then blocks 2 and 3 as one entry
// of the next level.
float PeakLevels::peak (const float* samples, int i0, int i1) const noexcept
{
    i0 = std::max (i0, 0);
    i1 = std::min (i1, count);
    float m = 0.0f;
    while (i0 < i1 && i0 % baseBlock != 0)
        m = std::max (m, std::abs (samples[i0++]));
    while (i1 > i0 && i1 % baseBlock != 0)
        m = std::max (m, std::abs (samples[--i1]));
    // Whole blocks from here on, merged upwards as in a segment tree.
    size_t b0 = (size_t) (i0 / baseBlock), b1 = (size_t) (i1 / baseBlock);
    for (size_t k = 0; b0 < b1 && k < levels.size(); ++k)
    {
        const auto& level = levels[k];
        if ((b0 & 1) != 0)
            m = std::max (m, level[b0++]);
        if ((b1 & 1) != 0)
            m = std::max (m, level[--b1]);
        b0 >>= 1;
        b1 >>= 1;
    }
    return m;
}
} // namespace pianoroll

const pianoroll::PeakLevels& PianoRollComponent::WaveformPeakCache::forSample (const SamplePtr& sample)
{
    auto& entry = samples[sample.get()];
    // The key is a bare address, which a new sample can reuse after an old one is freed. Locking
    // the weak reference tells the two apart, and a fresh entry fails the test too, so it gets
    // built.
    if (entry.sample.lock() != sample || entry.levels.size() != sample->numFrames())
    {
        entry.sample = sample;
        entry.levels.build (sample->audio.getNumChannels() > 0 ? sample->audio.getReadPointer (0) : nullptr,
                            sample->audio.getNumChannels() > 0 ? sample->numFrames() : 0);
        ++levelBuilds;
        // Samples the pool let go of take their levels with them.
        if (samples.size() > 64)
            for (auto it = samples.begin(); it != samples.end();)
                it = it->second.sample.expired() ? samples.erase (it) : std::next (it);
    }
    // The sweep cannot have dropped this entry, because the caller's shared pointer keeps the
    // sample alive.
    return samples[sample.get()].levels;
}

const std::vector<PianoRollComponent::WaveformPeakCache::Phrase>&
    PianoRollComponent::WaveformPeakCache::forTrackPhrases (const VocalTrackSlots& pipeline, int trackIndex)
{
    auto& kept = tracks[trackIndex];
    auto* state = pipeline.trackStateAt (trackIndex);
    if (state == nullptr)
    {
        kept = {};
        return kept.phrases;
    }
    // Held through both the comparison and the copy, since the key pointers refer to audio the
    // track state owns. Once the lock is released, the kept pointers are compared but not read.
    const std::lock_guard<std::mutex> guard (state->mutex);
    std::vector<PhraseKey> keys;
    keys.reserve (state->phrases.size());
    for (const auto& phrase : state->phrases)
    {
        PhraseKey key;
        key.start = phrase.startSeconds;
        key.length = phrase.durationSeconds;
        key.rate = phrase.sampleRate;
        key.count = phrase.audio.getNumChannels() > 0 ? phrase.audio.getNumSamples() : 0;
        key.data = key.count > 0 ? phrase.audio.getReadPointer (0) : nullptr;
        key.noteIds = phrase.noteIds;
        // Samples spread over the phrase are summed, so audio rewritten at the same address can
        // still change the key. 320 samples give a step of 10 and 32 reads.
        for (int i = 0; i < key.count; i += std::max (1, key.count / 32))
            key.checksum += key.data[i];
        keys.push_back (std::move (key));
    }
    // The map is keyed by track index alone, so the pipeline must match as well.
    if (kept.pipeline == &pipeline && keys == kept.keys)
        return kept.phrases;

    kept.pipeline = &pipeline;
    kept.phrases.clear();
    for (size_t i = 0; i < keys.size(); ++i)
    {
        // A phrase without audio stays in the keys but gets no output, so positions in the two
        // lists can differ.
        if (keys[i].count < 1)
            continue;
        Phrase out;
        out.audio.assign (keys[i].data, keys[i].data + keys[i].count);
        out.startSeconds = keys[i].start;
        out.lengthSeconds = keys[i].length;
        out.sampleRate = keys[i].rate < 1 ? 44100 : keys[i].rate;
        out.levels.build (out.audio.data(), (int) out.audio.size());
        ++levelBuilds;
        kept.phrases.push_back (std::move (out));
    }
    kept.keys = std::move (keys);
    return kept.phrases;
}

PianoRollComponent::WaveformPeakCache& PianoRollComponent::getWaveformPeaks()
{
    // Made on first use, here where the cache type is complete.
    if (waveformPeaks == nullptr)
        waveformPeaks = std::make_shared<WaveformPeakCache>();
    return *waveformPeaks;
}
